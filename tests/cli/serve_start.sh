# Sourced by the command scripts that start `zarvo --serve`.
# wait_for_serve_line OUT: waits (up to 30 s) for the program's start line in
# the file its standard output goes to, and prints that line.
wait_for_serve_line() {
  local _
  for _ in $(seq 1 300); do
    grep -q '^Zarvo automation: ' "$1" && break
    sleep 0.1
  done
  head -n 1 "$1"
}
