#!/usr/bin/env bash
# Drives `zarvo call` as outside scripts do and checks replies, errors, exit
# codes and the files written under the test data root.
source "$(dirname "$0")/common.sh"

printf 'abc' >"$work/three"
expect path_exists "{\"path\":\"$work/three\"}" 0 true ""
expect path_exists '{"path":""}' 0 false ""
expect path_size_bytes "{\"path\":\"$work/three\"}" 0 3 ""
expect Path_exists '{}' 1 "" "Command Path_exists not found"
expect " path_exists" '{}' 1 "" "Command  path_exists not found"
expect path_exists '{}' 1 "" "command path_exists missing required key path"
expect path_exists '{"path":5}' 1 "" 'invalid args `path` for command `path_exists`: invalid type: integer `5`, expected a string'
expect copy_file '{"destination":"x"}' 1 "" "command copy_file missing required key source"
expect copy_file "{\"source\":\"$work/three\",\"destination\":\"$work/out/copy\"}" 0 "\"$work/out/copy\"" ""
expect write_text_file "{\"path\":\"$work/out/t.txt\",\"content\":\"hi\"}" 0 "\"$work/out/t.txt\"" ""
expect write_data_url_file "{\"path\":\"$work/out/p.png\",\"dataUrl\":\"nocomma\"}" 1 "" "Screenshot payload was not a valid data URL."
expect append_error_log '{"source":"command","context":"c","message":"m1"}' 0 null ""
expect append_error_log '{"source":"render","context":"c","message":"m2"}' 0 null ""
expect append_error_log '{"source":"render","context":"c","message":"m2"}' 0 null ""
expect append_frontend_diagnostic '{"line":"{\"phase\":\"x\"}"}' 0 null ""
expect exit_app '{}' 0 "" ""

# --text prints a text reply raw; '-' reads the arguments from stdin.
raw="$(echo "{\"path\":\"$work/out/t.txt\"}" | "$zarvo" call --text read_text_file - 2>&1)"
[[ "$raw" == "hi" ]] || { echo "FAIL: --text/stdin gave '$raw'"; failures=$((failures + 1)); }

# The command log goes to stderr before the name is matched.
log="$(ZARVO_LOG_COMMANDS=1 "$zarvo" call nope_nope '{}' 2>&1)"
[[ "$log" =~ ^\[command\]\ [0-9]+\ nope_nope$'\n'"Command nope_nope not found"$ ]] ||
  { echo "FAIL: command log gave '$log'"; failures=$((failures + 1)); }

errors="$ZARVO_TEST_DATA_ROOT/logs/errors.log"
[[ "$(grep -c '"source":"command"' "$errors")" == 1 ]] || { echo "FAIL: command source"; failures=$((failures + 1)); }
# Each call is its own process, so repeats are only suppressed within one.
[[ "$(grep -c '"source":"window"' "$errors")" == 2 ]] || { echo "FAIL: window source"; failures=$((failures + 1)); }
grep -q '\] {"phase":"x"}$' "$ZARVO_TEST_DATA_ROOT/logs/diagnostics.log" || { echo "FAIL: diagnostics line"; failures=$((failures + 1)); }

echo "cli: $failures failed"
exit $((failures > 0))
