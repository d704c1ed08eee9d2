"""Microsoft returns: the subscriber report (the account's sign-in name, PUID,
aliases and sign-in addresses) and the header-only messages
"*.eml_hdr.eml", read into one Microsoft profile with its e-mail evidence."""
