"""Licence-plate reader search exports (Flock, Leonardo) with their image
folders, read into plate and search profiles."""
