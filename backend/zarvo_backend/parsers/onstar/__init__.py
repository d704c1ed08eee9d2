"""OnStar GPS-fix exports: a vehicle's fixes, grouped into one trip per ignition cycle."""
