#!/bin/sh
# Runs a command against a throwaway PostgreSQL server on 127.0.0.1:
#   with-postgres.sh COMMAND [ARGS...]
# The command finds the server's address in QUORRIN_TEST_DB, and in
# QUORRIN_TEST_DB_RESTART a program that restarts the server (as an operator
# would: the server ends its sessions, stops and starts again). The cluster
# lives in a temp folder and is stopped and removed afterwards.
set -eu

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}
if [ ! -x "$PGBIN/initdb" ]; then
  echo "with-postgres: no PostgreSQL server programs in $PGBIN (install postgresql-15)" >&2
  exit 1
fi
[ $# -gt 0 ] || { echo "usage: with-postgres.sh COMMAND [ARGS...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/quorrin-pg.XXXXXX")

# The server programs refuse to run as root; run them as an unprivileged user.
as_owner() { "$@"; }
runner=
if [ "$(id -u)" = 0 ]; then
  owner=postgres
  if ! id "$owner" >/dev/null 2>&1; then
    owner=quorrin-pg
    id "$owner" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$owner"
  fi
  chown "$owner" "$dir"
  as_owner() { runuser -u "$owner" -- "$@"; }
  runner="runuser -u $owner --"
fi

cleanup() {
  as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

as_owner "$PGBIN/initdb" -D "$dir/data" -U quorrin --auth=trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 || {
  cat "$dir/initdb.log" >&2
  exit 1
}

# Ask the kernel for a free port by trying a few; a port taken between the
# check and the start makes pg_ctl fail, and the next one is tried.
started=
for attempt in 1 2 3 4 5 6 7 8; do
  port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000 ))
  if as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
       -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null 2>&1; then
    started=yes
    break
  fi
done
if [ -z "$started" ]; then
  echo "with-postgres: the server did not start" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
fi

QUORRIN_TEST_DB="postgresql://quorrin@127.0.0.1:$port/postgres"
QUORRIN_TEST_DB_RESTART=$dir/restart
cat >"$QUORRIN_TEST_DB_RESTART" <<EOF
#!/bin/sh
exec $runner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null
EOF
chmod 755 "$QUORRIN_TEST_DB_RESTART"
export QUORRIN_TEST_DB QUORRIN_TEST_DB_RESTART
status=0
"$@" || status=$?
exit $status
