"""A building's door-access report (PDF or CSV), read into one profile per credential."""
