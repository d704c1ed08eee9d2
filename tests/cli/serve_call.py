"""The commands of a running `zarvo --serve`, sent as its page sends them.

serve_caller(ADDRESS, timeout) takes the address of the program's start line
("http://127.0.0.1:PORT/#token=TOKEN") and gives call(name, body), which
answers (HTTP status, reply text).
"""

import re
import urllib.error
import urllib.request


def serve_caller(address, timeout=30):
    port, token = re.match(r"http://127\.0\.0\.1:(\d+)/#token=(\w+)$", address).groups()
    base = f"http://127.0.0.1:{port}"
    headers = {"X-Zarvo-Token": token, "Content-Type": "application/json", "Origin": base}

    def call(name, body):
        request = urllib.request.Request(f"{base}/ipc/{name}", data=body.encode(), headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, response.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    return call
