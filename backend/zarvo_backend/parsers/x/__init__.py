"""X returns: a legal production (one signed text file per record kind of each
account, with media folders beside them) and the user's own archive
("data/*.js"), read into one X profile per account."""
