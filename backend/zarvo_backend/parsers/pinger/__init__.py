"""Pinger (Textfree, Sideline) productions: the call, message-log, message-content
and IP-log workbooks, each under a title row, and the subscriber letter."""
