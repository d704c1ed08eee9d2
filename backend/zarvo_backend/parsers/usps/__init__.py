"""USPS parcel-tracking reports and their search notes, read into one profile per report."""
