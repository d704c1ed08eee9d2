"""TikTok returns in both layouts of its productions: workbooks (IP data, video
metadata with the videos beside them, messages and comments) and PDF reports
(subscriber information, IP sessions, logins, video metadata), read into one
TikTok profile per production."""
