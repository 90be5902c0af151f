#!/usr/bin/env bash
# scripts/run on a busy port: a port held by anything but a quorrin-service
# is named with what holds it, and the script stops before building or
# starting anything; a port that is no number is refused.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
holder_pid=
trap '[ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts a python3 listener from `code`, which prints its port once it
# listens; sets holder_pid and port.
hold() {
  rm -f "$work/port"
  python3 -c "$1" >"$work/port" 2>/dev/null &
  holder_pid=$!
  for _ in $(seq 1 600); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  port=$(head -n 1 "$work/port")
  [ -n "$port" ] || { echo "FAIL: the listener did not start"; exit 1; }
}
release() { kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null || true; holder_pid=; }

# Runs scripts/run with a display it never opens; sets status and said.
run() {
  set +e
  said=$(DISPLAY=:none timeout 60 "$root/scripts/run" "$@" 2>&1 </dev/null)
  status=$?
  set -e
}

expect_refused() {
  local what=$1 names=$2
  [ "$status" -eq 1 ] || fail "$what: exit status $status, not 1: $said"
  grep -q "port $port is held by python3 (pid $holder_pid)" <<<"$said" || fail "$what: no holder named: $said"
  grep -q "not by a quorrin-service" <<<"$said" || fail "$what: $said"
  [ -z "$names" ] || grep -qF "$names" <<<"$said" || fail "$what: '$names' not said: $said"
  ! grep -q "Building\|using it" <<<"$said" || fail "$what: went on: $said"
}

# A web server that is some other program.
hold 'import http.server
s = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
print(s.server_port, flush=True)
s.serve_forever()'
run --port "$port"
expect_refused "another web server" 'which answers as "SimpleHTTP/'
run "--port=$port"
expect_refused "another web server, --port=N" ''
release

# A listener that never answers.
hold 'import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
time.sleep(600)'
run --port "$port"
expect_refused "a silent listener" ''
release

for bad in 0 65536 http x8088; do
  run --port "$bad"
  [ "$status" -eq 2 ] || fail "--port $bad: exit status $status, not 2: $said"
done
run --port
[ "$status" -eq 2 ] || fail "--port without a number: exit status $status"

[ "$failures" -eq 0 ] && echo "tst_run: all passed"
exit $((failures > 0))
