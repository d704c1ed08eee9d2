# Sourced by the command scripts that run the program against a stand-in back
# end, with the program as its first argument. The runner takes its script
# from "resources" beside the executable, so the program is copied into a
# folder of its own whose resources hold the system interpreter, linked in as
# the shipped one, and a backend_bridge.py that the script writes itself into
# "$work/app/resources/backend". Sets work, zarvo, failures and fail.
built="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZARVO_TEST_DATA_ROOT="$work/data" TMPDIR="$work/tmp" HOME="$work/home"
mkdir -p "$TMPDIR" "$HOME" "$work/app/resources/backend" "$work/app/resources/python/bin"
cp "$built" "$work/app/zarvo"
zarvo="$work/app/zarvo"
ln -s /usr/bin/python3 "$work/app/resources/python/bin/python3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
