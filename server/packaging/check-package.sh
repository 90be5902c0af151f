# The service's part of the package check: packaging/check-packages.sh,
# which installs, packages and unpacks the whole project, sources this file
# and calls these functions. Each fails (through the caller's `fail`) on the
# first thing amiss.

service_unitdir=lib/systemd/system
service_unit=$service_unitdir/quorrin-service.service
service_template=$service_unitdir/quorrin-service@.service

# The files the service's package puts under the prefix, relative to it.
service_expected_files() {
  printf '%s\n' bin/quorrin-service "$service_unit" "$service_template"
}

# Checks the service in an installed tree: TOP is the prefix's folder there,
# PREFIX the install prefix the files were made for.
check_service_tree() {
  local top=$1 prefix=$2 unit exec_start
  [ -x "$top/bin/quorrin-service" ] || fail "$top/bin/quorrin-service is missing or not executable"
  for unit in "$top/$service_unit" "$top/$service_template"; do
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
  unit=$top/$service_unit
  grep -qx "ExecStart=$prefix/bin/quorrin-service serve --listen 127.0.0.1:8088 --db /var/lib/quorrin-service/quorrin.sqlite" \
    "$unit" || fail "$unit does not start the service as expected: $(grep ExecStart "$unit")"
  grep -qx 'StateDirectory=quorrin-service' "$unit" || fail "$unit has no state folder under /var/lib"
  # The template's instances reach PostgreSQL with a password from a file
  # that systemd hands them, only theirs to read.
  unit=$top/$service_template
  grep -qx 'LoadCredential=pgpass:/etc/quorrin-service/pgpass' "$unit" ||
    fail "$unit does not take the database's password file as a credential"
  grep -qx 'Environment=PGPASSFILE=%d/pgpass' "$unit" || fail "$unit does not point libpq at its password file"
  grep -q -- '--listen 127.0.0.1:%i ' "$unit" || fail "$unit does not listen on the instance's port"
  # systemd's own check of the units, where systemd is installed (it needs
  # the binary named by ExecStart to exist, which it does in an install).
  if [ -x "$prefix/bin/quorrin-service" ] && command -v systemd-analyze >/dev/null 2>&1; then
    systemd-analyze verify "$top/$service_unit" "$top/$service_template" || fail "systemd-analyze rejects the units"
  fi
}

# Checks the service's package DEB; JEMALLOC is ON when its program links
# jemalloc; SCRATCH is a folder for what the check unpacks.
check_service_deb() {
  local deb=$1 jemalloc=$2 scratch=$3 depends lib script
  [ "$(dpkg-deb -f "$deb" Package)" = quorrin-service ] || fail "service package name"
  # The libraries the program links, found by dpkg-shlibdeps; no Qt.
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libsqlite3 libpqxx libsodium libicu libc6; do
    [[ $depends == *"$lib"* ]] || fail "service does not depend on $lib: $depends"
  done
  [[ $depends != *libqt6* ]] || fail "service depends on Qt: $depends"
  if [ "$jemalloc" = ON ]; then
    [[ $depends == *libjemalloc2* ]] || fail "service does not depend on libjemalloc2: $depends"
  else
    [[ $depends != *libjemalloc* ]] || fail "service built without jemalloc depends on it: $depends"
  fi
  dpkg-deb -c "$deb" >"$scratch/service.list"
  grep -q " \./usr/$service_unit\$" "$scratch/service.list" || fail "service package lacks the unit"
  grep -q " \./usr/$service_template\$" "$scratch/service.list" || fail "service package lacks the template unit"
  # Maintainer scripts: present, executable and valid shell.
  dpkg-deb -e "$deb" "$scratch/control"
  for script in postinst prerm postrm; do
    [ -x "$scratch/control/$script" ] || fail "service package lacks an executable $script"
    sh -n "$scratch/control/$script" || fail "$script is not valid shell"
  done
}

# Checks the service unpacked into ROOT (a scratch root with its own dpkg
# database), beside check_service_tree on ROOT/usr; SCRATCH is a folder for
# its demo database.
check_service_unpacked() {
  local root=$1 scratch=$2 files
  # The list is read whole before it is searched: under pipefail, a `grep -q`
  # that stops at its match leaves the writer to die of SIGPIPE.
  files=$(dpkg --root="$root" -L quorrin-service)
  grep -qx "/usr/$service_unit" <<<"$files" || fail "dpkg does not list the unit as quorrin-service's"
  # The unpacked (stripped) program still runs with this system's libraries:
  # it stores its demo catalogue in SQLite.
  "$root/usr/bin/quorrin-service" demo --db "$scratch/data/quorrin.sqlite" >"$scratch/demo.log" 2>&1 ||
    { cat "$scratch/demo.log"; fail "unpacked service cannot store its demo catalogue"; }
  grep -q '^item 10001 stored' "$scratch/demo.log" || fail "unpacked service stored no demo item"
}
