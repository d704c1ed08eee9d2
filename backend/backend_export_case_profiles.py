"""Entry point of the case profile reports export; see zarvo_backend/exhibits/report_cli.py for its arguments."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from zarvo_backend.exhibits.report_cli import main_case  # noqa: E402

if __name__ == "__main__":
    sys.exit(main_case(sys.argv[1:]))
