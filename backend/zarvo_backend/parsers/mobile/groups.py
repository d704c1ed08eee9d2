"""The phone-record groups of an extraction and how a model's fields fill their columns."""

from __future__ import annotations

import re

# Each group's column keys, in the order the profile shows them.
GROUP_COLUMNS: dict[str, tuple[str, ...]] = {
    "ufdr_web_history": ("time", "kind", "title", "url", "app", "visit_count"),
    "ufdr_searches": ("time", "kind", "query", "app", "latitude", "longitude"),
    "ufdr_social_activity": ("time", "kind", "app", "account", "author", "title", "text", "url", "channel", "status",
                             "privacy", "reactions", "comments", "shares", "tagged", "attachment_names",
                             "media_link", "latitude", "longitude", "log", "details"),
    "ufdr_file_transfers": ("time", "end", "kind", "name", "url", "path", "size", "file_type", "status", "account",
                            "app", "details"),
    "ufdr_credentials": ("time", "kind", "service", "server", "account", "label", "value", "value_encoding",
                         "expires", "access_group", "app"),
    "ufdr_payments": ("time", "record_type", "status", "amount", "currency", "counterparty", "description", "card",
                      "account_id", "app"),
    "ufdr_calendar": ("time", "end", "subject", "location", "calendar", "account", "repeat", "attendees", "details",
                      "app"),
    "ufdr_notes": ("time", "created", "title", "note_text", "folder", "account", "attachment_names", "app"),
    "ufdr_app_usage": ("time", "end", "app", "bundle_id", "action", "details", "log"),
    "ufdr_sessions": ("time", "end", "app", "account", "ip_address", "user_agent", "device_type", "details"),
    "ufdr_device_events": ("time", "end", "event_type", "value", "app", "bundle_id", "details", "log"),
    "ufdr_connected_devices": ("time", "end", "kind", "name", "device_type", "method", "status", "identifiers",
                               "details", "log"),
    "ufdr_notifications": ("time", "app", "bundle_id", "title", "text", "participants", "status",
                           "notification_type", "attachment_names", "log"),
    "ufdr_log_entries": ("time", "end", "app", "bundle_id", "text", "identifier", "severity", "details", "log"),
    "ufdr_installed_apps": ("time", "name", "bundle_id", "version", "categories", "app"),
    "ufdr_keyboard_words": ("time", "word", "frequency", "usage", "locale", "app"),
    "ufdr_health_activity": ("time", "end", "steps", "distance_meters", "flights", "energy_kilocalories",
                             "max_speed", "max_heart_rate", "sample_count", "details", "app"),
    "ufdr_cell_towers": ("time", "radio", "mcc", "mnc", "lac", "cid", "latitude", "longitude"),
    "ufdr_voice_memos": ("time", "title", "duration", "file_name", "path", "status", "app"),
    "ufdr_other_records": ("time", "record_type", "app", "details"),
}

# The model kinds each group reads.
GROUP_OF_KIND: dict[str, str] = {
    "VisitedPage": "ufdr_web_history", "WebBookmark": "ufdr_web_history", "SearchedItem": "ufdr_searches",
    "SocialMediaActivity": "ufdr_social_activity", "FileDownload": "ufdr_file_transfers",
    "FileUpload": "ufdr_file_transfers", "Password": "ufdr_credentials", "Token": "ufdr_credentials",
    "Credential": "ufdr_credentials", "FinancialTransaction": "ufdr_payments", "Payment": "ufdr_payments",
    "CalendarEntry": "ufdr_calendar", "Note": "ufdr_notes", "ApplicationUsage": "ufdr_app_usage",
    "AppsUsageLog": "ufdr_app_usage", "Session": "ufdr_sessions", "DeviceEvent": "ufdr_device_events",
    "PoweringEvent": "ufdr_device_events", "DeviceConnectivity": "ufdr_connected_devices",
    "ConnectedDevice": "ufdr_connected_devices", "Notification": "ufdr_notifications", "LogEntry": "ufdr_log_entries",
    "InstalledApplication": "ufdr_installed_apps", "DictionaryWord": "ufdr_keyboard_words",
    "ActivitySensorData": "ufdr_health_activity", "CellTower": "ufdr_cell_towers", "Recording": "ufdr_voice_memos",
}

# Fields a column is read from, first present wins; a column not listed reads
# the field of its own name in the report's spelling ("visit_count" from "VisitCount").
COLUMN_FIELDS: dict[str, tuple[str, ...]] = {
    "time": ("TimeStamp", "LastVisited", "StartTime", "StartDate", "Date", "TimeModified", "Modified",
             "TimeCreated", "Creation", "PurchaseDate", "DownloadTime", "CreationTime"),
    "end": ("EndTime", "EndDate", "TimeEnded"),
    "kind": ("Type", "Category", "Kind"),
    "record_type": ("Type", "Category"),
    "app": ("Source", "SourceApplication", "Application", "App"),
    "title": ("Title", "Name", "Subject"),
    "query": ("Value", "Query", "SearchString"),
    "text": ("Body", "Text", "Content", "Message"),
    "note_text": ("Body", "Summary", "Text", "Content"),
    "subject": ("Subject", "Title"),
    "name": ("Name", "Filename", "FileName"),
    "url": ("Url", "URL", "Link"),
    "path": ("TargetPath", "Path", "FilePath"),
    "account": ("Account", "UserName", "Username"),
    "bundle_id": ("Identifier", "BundleId", "AppId"),
    "created": ("Creation", "TimeCreated", "Created"),
    "word": ("Word", "Value"),
    "frequency": ("Frequency", "Count"),
    "latitude": ("Latitude",),
    "longitude": ("Longitude",),
    "value": ("Value", "Data"),
    "duration": ("Duration",),
    "file_name": ("Filename", "FileName", "Name"),
    "severity": ("Severity", "Level"),
    "status": ("Status", "State"),
}

TIME_COLUMNS = ("time", "end", "created", "expires")


def report_spelling(column: str) -> str:
    return re.sub(r"(?:^|_)([a-z])", lambda match: match.group(1).upper(), column)


def fields_of(column: str) -> tuple[str, ...]:
    return COLUMN_FIELDS.get(column, (report_spelling(column),))
