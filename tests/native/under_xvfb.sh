# Sourced first thing by the window tests, with the tools they need beyond
# xvfb-run in `xvfb_tools`. Outside X it starts the calling script again with
# the same arguments under xvfb-run, in a fresh work folder removed afterwards,
# and exits with its code: 77 (skipped) only when xvfb-run or a tool is
# missing. Inside X, `work` is that folder and the program's per-user folders
# are its own.
if [[ "${NATIVE_TEST_INSIDE_X:-}" != 1 ]]; then
  for tool in xvfb-run "${xvfb_tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
  done
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  export NATIVE_TEST_INSIDE_X=1 NATIVE_TEST_WORK="$work"
  # Xvfb has no graphics card: the program's own switch draws without one.
  export WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS="--disable-gpu"
  # WebKit's web process runs in a bubblewrap sandbox, which needs user
  # namespaces; CI containers running as root often forbid them. Only then,
  # and only for this test's own page, the sandbox is switched off.
  if ! bwrap --ro-bind / / --dev /dev --proc /proc --unshare-all --die-with-parent true >/dev/null 2>&1; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  fi
  xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
  exit $?
fi

work="$NATIVE_TEST_WORK"
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME ZARVO_TEST_DATA_ROOT ZARVO_TEST_PAGE_SCRIPT
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# run_page_script ZARVO SCRIPT PHASE: runs the program's window with SCRIPT as
# its page script until the page notes PHASE in the diagnostics log (or the
# program ends), lets it close, and sets `noted` (that line, or empty),
# `window_code` (the program's exit code) and `log` (the diagnostics log).
run_page_script() {
  local data="$work/data" pid _
  log="$data/logs/diagnostics.log"
  HOME="$work/home" ZARVO_TEST_DATA_ROOT="$data" ZARVO_TEST_PAGE_SCRIPT="$2" "$1" >"$work/window.out" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    grep -q "\"phase\":\"$3\"" "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  noted="$(grep "\"phase\":\"$3\"" "$log" 2>/dev/null)"
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill "$pid" 2>/dev/null
  wait "$pid"
  window_code=$?
}
