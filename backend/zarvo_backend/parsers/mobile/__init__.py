"""Phone extraction reports: a report.xml (in its ZIP or its extracted folder)
read into a Mobile Device Extraction profile."""
