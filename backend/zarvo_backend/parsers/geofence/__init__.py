"""Google geofence productions: the step tables of fixes by Reverse Location
Obfuscated ID and their cover letters, read into one geofence profile."""
