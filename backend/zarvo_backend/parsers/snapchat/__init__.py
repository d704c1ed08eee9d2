"""Snapchat: law-enforcement productions (CSV files of legend sections, media
named by media id) and the user's own "My Data" download (JSON files)."""
