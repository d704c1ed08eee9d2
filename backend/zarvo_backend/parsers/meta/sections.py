"""Which Meta record sections hold what, by their heading (compared in lower case)."""

REQUEST = {"request parameters", "request", "request details"}

# heading -> artifact type of the messages it holds
MESSAGES = {
    "unified messages": "message",
    "messages": "message",
    "threads": "message",
    "message log": "message",
    "disappearing messages": "disappearing_message",
    "reported messages": "reported_message",
    "reported conversations": "reported_message",
}
CALLS = {"call logs", "call log", "call records", "calls", "call history"}
COMMENTS = {"comments", "comment"}
# heading -> artifact type of the likes it holds
LIKES = {"likes": "like", "liked posts": "like", "post likes": "like", "comment likes": "comment_like"}

# heading -> kind of the IP-log rows it holds
IP_LOGS = {
    "ip addresses": "activity",
    "ip address": "activity",
    "logins": "login",
    "login activity": "login",
    "logouts": "logout",
    "active sessions": "session",
    "sessions": "session",
}

# heading -> relationship kind
RELATIONSHIPS = {
    "followers": "follower",
    "following": "following",
    "friends": "friend",
    "current friends": "friend",
    "removed friends": "removed_friend",
    "friend requests": "friend_request",
    "friend requests sent": "friend_request_sent",
    "friend requests received": "friend_request_received",
    "blocked users": "privacy_block",
    "blocked": "privacy_block",
    "privacy blocks": "privacy_block",
    "close friends": "close_friend",
    "family": "family",
}

# heading -> key of the activity list
ACTIVITY = {
    "searches": "searches",
    "account searches": "account_searches",
    "keyword searches": "keyword_searches",
    "videos": "videos",
    "live videos": "live_videos",
    "archived live videos": "archived_live_videos",
    "saved media": "saved_media",
    "archived stories": "archived_stories",
    "stories": "stories",
    "community notes": "community_notes",
    "photos": "photos",
}

# Activity lists whose records name media files, and the collection they go in.
MEDIA_COLLECTIONS = {
    "photos": "Photos",
    "videos": "Videos",
    "live videos": "Live Videos",
    "archived live videos": "Live Videos",
    "stories": "Stories",
    "archived stories": "Stories",
    "saved media": "Saved Media",
}

# WhatsApp's own sections.
ADDRESS_BOOK = {"address book info", "address book"}
GROUPS = {"groups info", "group info"}
WEB = {"web info"}
PUSH = {"push info"}

DEVICES = {"devices", "devices info", "device info", "mobile devices", "recognized devices"}
MACHINES = {"machines", "cookies"}
LAST_LOCATION = {"last location"}
CONNECTION = {"connection info", "connection information"}
NOTES = {"notes"}
LINKED_ACCOUNTS = {"linked accounts"}
PROFILE_PICTURE = {"profile picture", "profile pictures", "profile photo"}

# heading -> (change type, whether it is an identity change rather than an account action)
CHANGES = {
    "name changes": ("name", True),
    "vanity changes": ("vanity", True),
    "username changes": ("vanity", True),
    "email changes": ("email_change", False),
    "phone number changes": ("phone_change", False),
    "password changes": ("password_change", False),
    "account status history": ("account_status", False),
}

# Sections of single account facts.
FACTS = {
    "name",
    "names",
    "first",
    "vanity",
    "vanity name",
    "username",
    "emails",
    "email",
    "email addresses",
    "registered email addresses",
    "phone numbers",
    "phone number",
    "registration date",
    "registration ip",
    "date of birth",
    "birthday",
    "account end date",
    "account status",
    "account still active",
    "about me",
    "biography",
    "bio",
    "website",
    "gender",
    "current city",
    "hometown",
    "threads registration date",
    "account type",
    "generated",
    "location services",
}

# Labels of nested records that belong to their parent record.
NESTED_PARTS = {
    "attachments",
    "attachment",
    "share",
    "shares",
    "media",
    "linked media",
    "reactions",
    "photos",
    "videos",
    "receivers",
    "recipients",
    "events",
    "participants",
}
