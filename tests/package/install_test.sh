#!/usr/bin/env bash
# Installs the release's Debian package with apt-get, as an update's installer
# would be installed, starts the installed program for one command and once
# without a display, and removes the package again. It changes the system, so
# it runs only where that is wanted (CI, or ZARVO_PACKAGE_INSTALL_TEST=1):
#   tests/package/install_test.sh build-package/Zarvo-Setup-VERSION.deb
set -uo pipefail
if [[ $# -ne 1 || ! -f "$1" ]]; then
  echo "usage: $0 path/to/Zarvo-Setup-VERSION.deb" >&2
  exit 2
fi
if [[ "${CI:-}" != true && "${ZARVO_PACKAGE_INSTALL_TEST:-}" != 1 ]]; then
  echo "$0: installs a package into the system; set ZARVO_PACKAGE_INSTALL_TEST=1 to run it here" >&2
  exit 77
fi
package="$(realpath "$1")"
as_root=()
[[ "$(id -u)" == 0 ]] || as_root=(sudo)
work="$(mktemp -d)"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
cleanup() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zarvo >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >"$work/apt.log" 2>&1 ||
  { fail "apt-get install"; cat "$work/apt.log"; exit 1; }

export HOME="$work/home" ZARVO_TEST_DATA_ROOT="$work/data" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"
out="$(/usr/bin/zarvo call path_exists "{\"path\":\"/usr/lib/zarvo/resources/backend\"}" 2>"$work/stderr")"
[[ $? == 0 && "$out" == true ]] || fail "the installed program answered '$out'" "$(cat "$work/stderr")"
[[ "$(readlink -f /usr/lib/zarvo/resources/python/bin/python3)" == "$(readlink -f /usr/bin/python3)" ]] ||
  fail "the back end's interpreter is not Debian's"
# Without a display the program loads its window module (bound in full as it
# loads) and then serves the automation transport instead.
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/zarvo >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
until grep -q '^Zarvo automation: ' "$work/serve.out" || ! kill -0 "$serve_pid" 2>/dev/null; do sleep 0.1; done
grep -q '^Zarvo automation: ' "$work/serve.out" || fail "the installed program without a display: $(cat "$work/serve.err")"
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null
for file in /usr/share/applications/com.vemo.zarvodesk.desktop /usr/share/icons/hicolor/scalable/apps/com.vemo.zarvodesk.svg \
  /usr/lib/zarvo/resources/backend/{backend_bridge.py,zarvo_backend/cli.py,schema/messages.sql} \
  /usr/lib/zarvo/resources/cellular/__init__.py; do
  [[ -f "$file" ]] || fail "$file is missing"
done
# The back end ships without its tests.
tests_shipped="$(dpkg -c "$package" | grep -E '/resources/backend/(.*/)?(tests/|conftest\.py)')"
[[ -z "$tests_shipped" ]] || fail "the package holds the back end's tests: $tests_shipped"
echo "package: $failures failed"
exit $((failures > 0))
