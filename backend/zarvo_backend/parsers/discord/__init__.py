"""Discord returns: a legal production (channel CSVs, servers, attachments and
the account's activity records) and the user's own data package, read into
one Discord profile per return."""
