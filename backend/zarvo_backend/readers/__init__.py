"""Readers every provider's parser shares: text in any encoding and line end,
CSV, HTML tables, workbooks, JSON and PDF text, each streamed, and the check
for password-protected documents."""
