"""Entry point of the conversation export; see zarvo_backend/exhibits/cli.py for its arguments."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from zarvo_backend.exhibits.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
