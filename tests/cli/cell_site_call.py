"""`zarvo call cell_site_db` as the command-line checks send it.

cell_site_caller(ZARVO) gives call(action, args), which answers (exit code,
reply, stderr, the job's "cell-site-db-progress" events in order), the reply
and stderr without the blanks around them.
"""

import json
import subprocess


def cell_site_caller(zarvo):
    def call(action, args):
        done = subprocess.run(
            [zarvo, "call", "cell_site_db", json.dumps({"action": action, "args": args})],
            capture_output=True,
            text=True,
        )
        events = [
            json.loads(line.split(" ", 2)[2])
            for line in done.stderr.splitlines()
            if line.startswith("event cell-site-db-progress ")
        ]
        return done.returncode, done.stdout.strip(), done.stderr.strip(), events

    return call
