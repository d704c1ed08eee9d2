#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers, and runs every test.
# Once the build is done, the stages that do not depend on each other run side
# by side, each lane logging to a file that is printed when the lane ends. Every
# stage prints its wall time, a summary closes the run, and any failed stage
# fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

export ZARVO_BUILD_DIR="${ZARVO_BUILD_DIR:-build-test}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="$(nproc)"
times="$(mktemp -d)"
trap 'rm -rf "$times"' EXIT

# child_cpu_ticks PID: processor time (user and system, in clock ticks) of the
# children PID has waited for, and of theirs.
child_cpu_ticks() {
  local stat fields
  stat="$(</proc/"$1"/stat)"
  read -ra fields <<<"${stat##*) }"
  echo $((fields[13] + fields[14]))
}
ticks_per_second="$(getconf CLK_TCK)"

# minutes SECONDS: the time as 12m05s.
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# stage NAME COMMAND...: runs the command, prints its wall time and its
# processor time (what it costs a machine with fewer cores) and records them
# with its exit status; the caller goes on either way.
stage() {
  local name="$1"
  shift
  echo "== $name"
  local me="$BASHPID" start cpu_start status=0
  start="$(date +%s%N)"
  cpu_start="$(child_cpu_ticks "$me")"
  "$@" || status=$?
  local secs=$((($(date +%s%N) - start) / 1000000000))
  local cpu=$((($(child_cpu_ticks "$me") - cpu_start) / ticks_per_second))
  echo "== $name: $(minutes "$secs"), processor $(minutes "$cpu"), exit $status"
  printf '%s\t%s\t%s\t%s\n' "$secs" "$cpu" "$status" "$name" >>"$times/stages"
  return 0
}

# lane NAME FUNCTION: runs the function in the background, its output in a log
# of its own (lanes running side by side would interleave their lines).
lane_pids=()
lane_names=()
lane() {
  "$2" >"$times/$1.log" 2>&1 &
  lane_pids+=("$!")
  lane_names+=("$1")
}
# The logs of lanes with a failed stage are printed last, so that the end of
# the output, which is what a short view of it keeps, shows the failure.
wait_lanes() {
  local i name failed_lanes=()
  for i in "${!lane_pids[@]}"; do
    wait "${lane_pids[$i]}" || true
  done
  for name in "${lane_names[@]}"; do
    if grep -qE '^== .*, exit [1-9][0-9]*$' "$times/$name.log"; then
      failed_lanes+=("$name")
      continue
    fi
    echo "---- $name"
    cat "$times/$name.log"
  done
  for name in "${failed_lanes[@]}"; do
    echo "---- $name (failed)"
    cat "$times/$name.log"
  done
  lane_pids=()
  lane_names=()
}

# The sanitizer build is compiled with Clang, which instruments the same code
# in about a third less processor time than GCC (the test programs in half);
# the release and its package stay GCC's.
flags=(-DZARVO_SANITIZE=ON -DZARVO_BUILD_TESTS=ON -DZARVO_BUILD_BENCH=ON
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
configure() { cmake -S . -B "$ZARVO_BUILD_DIR" -G Ninja "${flags[@]}" >/dev/null; }

native_tests() {
  stage "native tests" ctest --test-dir "$ZARVO_BUILD_DIR" --output-on-failure -j"$jobs"
}

# The build installed the front end's packages (npm ci) and built the program,
# so the front end's, the back end's and the browser tests need nothing more.
front_end_tests() {
  stage "front-end tests" bash -c 'cd frontend && npx vitest run'
}
# The program runs the back end on Debian's interpreter, whatever python3
# comes first on PATH; the tests do the same.
back_end_tests() {
  stage "back-end tests" /usr/bin/python3 -m pytest -q backend/tests
}
# The formatters', linters' and unused-code checks (scripts/lint.sh), on the
# front end's packages the build installed; under a minute.
lint() {
  stage "lint" scripts/lint.sh
  stage "Ruff runner's tests" node --test scripts/lint/ruff_test.mjs
}

# The browser tests wait on the page more than they compute, so they have a
# lane of their own, started as soon as the program is built: they are the
# longest stage, and the rest of the build fills the processor time they leave.
browser_tests() {
  stage "browser tests" tests/e2e/run.sh "$ZARVO_BUILD_DIR/zarvo"
}

fuzzing() {
  stage "fuzzing the ZIP reader (build, then 60 s)" scripts/fuzz-zip.sh 60
  stage "fuzzing the workbook readers (build, then 30 s)" scripts/fuzz-spreadsheet.sh 30
  stage "fuzzing the list export readers (build, then 30 s)" scripts/fuzz-share.sh 30
}

# The release's Debian package, installed as an update's installer would be;
# only in CI, where changing the system is wanted. The check is of the package
# and its installation, not of the optimiser, so its program is compiled
# without optimisation (the quickest build of the same sources), and embeds
# the front end the test build built from the same sources. Its build leaves
# the front end's packages as the test build installed them. The installation
# is the machine's, so two runs on one machine take turns at it.
packaging() {
  stage "package" scripts/package.sh -DCMAKE_BUILD_TYPE=None \
    -DZARVO_PREBUILT_FRONT_END="$(realpath "$ZARVO_BUILD_DIR")/frontend/embed/dist"
  stage "installed package" flock /tmp/zarvo-installed-package.lock \
    bash -c 'tests/package/install_test.sh build-package/Zarvo-Setup-*.deb'
}

# free_space: what is left on the disk of the tree and of the temporary
# folder, which the build and the tests fill with some gigabytes; a full disk
# fails stages in ways that do not say so.
free_space() { df -h --output=target,avail . "${TMPDIR:-/tmp}" | tail -n +2 | sort -u | xargs; }

run_start="$(date +%s)"
space_at_start="$(free_space)"
stage "setup" scripts/setup.sh
# Seconds, before anything is built: includes and imports that break the
# layers (docs/architecture.md), broken links of README.md and docs/, and
# the checks' own tests.
stage "layers" python3 scripts/check_layers.py
stage "layer check's tests" python3 scripts/check_layers_test.py
stage "links" python3 scripts/check_links.py
stage "link check's tests" python3 scripts/check_links_test.py
stage "configure" configure
# built NAME: whether the stage NAME succeeded.
built() { grep -q $'^[0-9]*\t[0-9]*\t0\t'"$1"'$' "$times/stages"; }
stage "build the program" ninja -C "$ZARVO_BUILD_DIR" -j"$jobs" zarvo
if built "build the program"; then
  lane browser browser_tests
  # The browser tests run one file after another, each waiting on the page
  # between short bursts of work, so their lane ends as soon as its bursts run
  # when they come; the rest of the run only needs its total processor time.
  # So everything started from here on yields to them (a higher nice value).
  renice -n 10 -p $$ >/dev/null 2>&1 || true
  stage "build the tests and benchmarks" ninja -C "$ZARVO_BUILD_DIR" -j"$jobs"
  if built "build the tests and benchmarks"; then
    lane native native_tests
    lane front-end front_end_tests
    lane back-end back_end_tests
    lane lint lint
    lane fuzz fuzzing
    [[ "${CI:-}" == true ]] && lane package packaging
  fi
  wait_lanes
fi

echo
echo "== stage times (wall and processor, $jobs cores)"
failed=0
while IFS=$'\t' read -r secs cpu status name; do
  mark=""
  if [[ "$status" != 0 ]]; then
    mark="  FAILED (exit $status)"
    failed=1
  fi
  printf '%7s %7s  %s%s\n' "$(minutes "$secs")" "$(minutes "$cpu")" "$name" "$mark"
done <"$times/stages"
total=$(($(date +%s) - run_start))
printf '%7s %7s  whole run\n' "$(minutes "$total")" "$(minutes $(($(child_cpu_ticks "$$") / ticks_per_second)))"
echo "== free disk space (mount, space): at the start $space_at_start; at the end $(free_space)"
exit "$failed"
