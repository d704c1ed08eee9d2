"""Vehicle infotainment reports: the vehicle, its attached phones, contacts, events, speeds, places and
routes, with the vehicle clock's zone established from GPS UTC readings."""
