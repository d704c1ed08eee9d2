# What vulture cannot see used (scripts/lint.sh passes this file with the
# tree): names called by name, attributes that libraries read, and what other
# programs call. Each line names one; the file is never run.
# ruff: noqa
_ = None

# Readers of record kinds, found with getattr(self, "_" + kind).
_._devices, _._contact_history, _._name_changes, _._rides, _._gps_logs
_._subscriber, _._ip_logs, _._ip_sessions, _._logins, _._videos, _._comments
_._screen_name_change, _._email_address_change, _._phone_number, _._ageinfo
_._account_creation_ip, _._ip_audit, _._device_token, _._following

# The io.RawIOBase methods that io.BufferedReader calls.
_.readable, _.readinto

# Settings that openpyxl, python-docx and ReportLab read from their objects.
_.alignment, _.freeze_panes, _.creator, _.hAlign, _.orientation, _.keep_with_next
_.space_after, _.space_before, _.left_indent, _.right_indent

# A dataclass field that callers pass; sqlite3's row factory; __exit__'s arguments.
header_line, _.row_factory, exc

# Run by name: the inserting process's entry (python -c), the pytest
# fixtures and unittest cases, the test HTTP server's handlers and settings,
# and the picture helpers the window tests import.
serve_inserts, cell_site_caller, serve_caller, CppLayers, FrontEndImports, PythonImportCircles
_.log_message, _.protocol_version, _.close_connection, _.daemon_threads, do_GET, do_HEAD, do_POST, do_PUT
read_png, css_colour, over, contrast_ratio, commonest_colour
