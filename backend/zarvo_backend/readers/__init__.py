"""Readers every provider's parser shares: CSV, HTML tables, workbooks, JSON
and PDF text, each streamed, and the check for password-protected documents."""
