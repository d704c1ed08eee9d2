"""A data vendor's results for a batch of phone numbers, read by a saved column layout."""
