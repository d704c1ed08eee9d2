"""Kick returns: the production's account, chat-message, IP and device tables
(CSV, JSON or workbooks), each told by its header words, read into one Kick
profile per production."""
