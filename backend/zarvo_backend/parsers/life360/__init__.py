"""Life360 location-history exports: each member's located points, with their names, phones and e-mails."""
