"""Conversation exhibits written as PDF, Word and Excel documents."""
