"""Apple productions: the account, iCloud logs and content, and iCloud backups."""
