#!/usr/bin/env bash
# Checks the service's installed systemd units: packaging/check-packages.sh
# runs it on every tree it installs or unpacks.
# Usage: check-units.sh UNIT-DIR PREFIX
# UNIT-DIR holds the installed units; PREFIX is the prefix they were made for.
set -euo pipefail

units=$1 prefix=$2
single=$units/quorrin-service.service
template=$units/quorrin-service@.service

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for unit in "$single" "$template"; do
  [ -f "$unit" ] || fail "$unit is missing"
  grep -qx 'DynamicUser=yes' "$unit" || fail "$unit does not run as its own user"
  exec_start=$(grep '^ExecStart=' "$unit") || fail "$unit has no ExecStart"
  [[ $exec_start == "ExecStart=$prefix/bin/quorrin-service serve "* ]] ||
    fail "$unit does not start $prefix/bin/quorrin-service: $exec_start"
  # A command line is every user's to read (ps): no password on it, neither
  # written out nor in a PostgreSQL address with one.
  if grep -Eq 'password|postgres(ql)?://[^/@ ]*:[^/@ ]*@' <<<"$exec_start"; then
    fail "$unit puts a password on the command line: $exec_start"
  fi
done

grep -qx "ExecStart=$prefix/bin/quorrin-service serve --listen 127.0.0.1:8088 --db /var/lib/quorrin-service/quorrin.sqlite" \
  "$single" || fail "$single does not start the service as expected: $(grep ExecStart "$single")"
grep -qx 'StateDirectory=quorrin-service' "$single" || fail "$single has no state folder under /var/lib"

# The template's instances reach PostgreSQL with a password from a file that
# systemd hands them, only theirs to read.
grep -qx 'LoadCredential=pgpass:/etc/quorrin-service/pgpass' "$template" ||
  fail "$template does not take the database's password file as a credential"
grep -qx 'Environment=PGPASSFILE=%d/pgpass' "$template" || fail "$template does not point libpq at its password file"
grep -q -- '--listen 127.0.0.1:%i ' "$template" || fail "$template does not listen on the instance's port"
