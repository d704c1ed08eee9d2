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
