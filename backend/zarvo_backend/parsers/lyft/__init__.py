"""Lyft rider productions: the account, its contact and name history, rides with their GPS logs, and messages."""
