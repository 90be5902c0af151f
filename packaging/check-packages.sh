#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds both Debian packages in a
# temporary folder and unpacks them into a scratch root, checking that every
# file lands where desktops, AppStream and systemd look for it.
# Usage: check-packages.sh BUILD-DIR CMAKE CPACK JEMALLOC
# The service's part of the check is server/packaging/check-package.sh.
# JEMALLOC is ON when the service's program links jemalloc (not in the
# sanitizer build), so that its package must depend on it.
set -euo pipefail

build=$1 cmake=$2 cpack=$3 jemalloc=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# dpkg wants ldconfig and friends on PATH, which a user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"

id=org.quorrin.Quorrin
sizes="16 32 48 64 128 256"
# shellcheck source=../server/packaging/check-package.sh
source "$(dirname "$0")/../server/packaging/check-package.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Width x height from the PNG's header chunk.
png_size() {
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}

# The files both packages put under PREFIX, relative to it.
expected_files() {
  service_expected_files
  printf '%s\n' bin/quorrin "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
    "share/icons/hicolor/scalable/apps/$id.svg"
  for s in $sizes; do echo "share/icons/hicolor/${s}x$s/apps/$id.png"; done
}

# Checks an installed tree: ROOT is where the file system starts (a DESTDIR or
# scratch root), PREFIX the install prefix the files were made for.
check_tree() {
  local root=$1 prefix=$2 top=$1$2
  [ -x "$top/bin/quorrin" ] || fail "$top/bin/quorrin is missing or not executable"
  desktop-file-validate "$top/share/applications/$id.desktop" || fail "installed desktop file is invalid"
  [ -s "$top/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "SVG icon missing"
  for s in $sizes; do
    local png=$top/share/icons/hicolor/${s}x$s/apps/$id.png
    [ -f "$png" ] || fail "$png missing"
    [ "$(png_size "$png")" = "${s}x$s" ] || fail "$png is $(png_size "$png"), not ${s}x$s"
  done
  # Checks the metainfo against the desktop file next to it.
  appstreamcli validate-tree --no-net "$root$(dirname "$prefix")" >"$tmp/tree.log" 2>&1 ||
    { cat "$tmp/tree.log"; fail "appstreamcli validate-tree failed on $top"; }
  check_service_tree "$top" "$prefix"
}

# 1. cmake --install into a prefix other than /usr.
prefix=$tmp/stage/usr
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install failed"; }
check_tree "" "$prefix"
diff <(expected_files | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) ||
  fail "cmake --install put other files than expected"

# 2. Both packages, built in a scratch folder.
"$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
client_deb=$(echo "$tmp"/cpack/quorrin_*_"$arch".deb)
service_deb=$(echo "$tmp"/cpack/quorrin-service_*_"$arch".deb)
[ -f "$client_deb" ] && [ -f "$service_deb" ] ||
  fail "expected one client and one service package, got: $(ls "$tmp/cpack")"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$client_deb" Package)" = quorrin ] || fail "client package name"
for deb in "$client_deb" "$service_deb"; do
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$deb architecture"
  [ -n "$(field "$deb" Maintainer)" ] || fail "$deb has no maintainer"
  [ -n "$(field "$deb" Description)" ] || fail "$deb has no description"
done
# The libraries the programs link, found by dpkg-shlibdeps, and the plugins they load.
client_depends=$(field "$client_deb" Depends)
for lib in libqt6widgets6 libqt6network6 libqt6sql6-sqlite qt6-translations-l10n libicu libc6; do
  [[ $client_depends == *"$lib"* ]] || fail "client does not depend on $lib: $client_depends"
done
check_service_deb "$service_deb" "$jemalloc" "$tmp"

# Contents: exactly the expected files under /usr, all owned by root.
dpkg-deb -c "$client_deb" >"$tmp/client.list"
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$tmp/client.list" "$tmp/service.list" ||
  fail "package entries not owned by root"
diff <(expected_files | sed 's|^|./usr/|' | sort) \
  <(cat "$tmp/client.list" "$tmp/service.list" | awk '$1 ~ /^-/ { print $6 }' | sort) ||
  fail "packages hold other files than expected"
grep -q ' \./usr/bin/quorrin$' "$tmp/client.list" || fail "client package lacks the client"

# 3. Unpack both into a scratch root with its own dpkg database. Dependencies
# are not in that database, and configuring would run the maintainer scripts
# chrooted into a root without a shell, so only unpack.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --force-depends --unpack "$client_deb" "$service_deb" >"$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log"; fail "dpkg --unpack into the scratch root failed"; }
# Each list is read whole before it is searched: under pipefail, a `grep -q`
# that stops at its match leaves the writer to die of SIGPIPE, which would
# fail the pipe now and then.
client_files=$(dpkg --root="$root" -L quorrin)
grep -qx /usr/bin/quorrin <<<"$client_files" || fail "dpkg does not list the client as quorrin's"
check_tree "$root" /usr
check_service_unpacked "$root" "$tmp"

# The unpacked (stripped) client still runs with this system's libraries.
if ldd "$root/usr/bin/quorrin" | grep 'not found'; then fail "client has unresolved libraries"; fi

echo "packages: $(basename "$client_deb") $(basename "$service_deb")"
