"""TextNow productions: the subscriber, call, message and IP-log tables (CSV or workbooks)."""
