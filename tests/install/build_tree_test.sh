#!/usr/bin/env bash
# A project built against libkwelo straight from the build tree, before
# anything is installed: find_package(Kwelo) with the build tree's
# library/ folder on CMAKE_PREFIX_PATH, and pkg-config with it on
# PKG_CONFIG_PATH, each for the shared and the static library
# (library_users.sh), against the build tree's kwelosim.
#
#   build_tree_test.sh BUILD_DIR SOURCE_DIR VERSION KWELOSIM
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
version=$3
kwelosim=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=library_users.sh
. "$here/library_users.sh"
scratch=$(mktemp -d)
simulator=""
cleanup() {
  if [ -n "$simulator" ]; then
    kill "$simulator" 2>/dev/null || true
    wait "$simulator" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "build tree test: $*" >&2
  exit 1
}

library_dir=$build/library
link=$scratch/tty
"$kwelosim" --headless --link "$link" --log "$link.log" > "$link.out" 2>&1 &
simulator=$!
for _ in $(seq 100); do [ -L "$link" ] && break; sleep 0.1; done
[ -L "$link" ] || fail "kwelosim made no link: $(cat "$link.out")"

check_library_users build-tree "$build" "$library_dir" "$library_dir" "$library_dir" "$link" \
    "$source_dir/docs/examples/spheres.jpg" "$(ls "$source_dir"/docs/*.png | head -n 1)"

kill "$simulator"
wait "$simulator" || fail "kwelosim did not end cleanly on SIGTERM"
simulator=""
prints=$(grep -c ' RX .*50 48 61 6C 6C 6F' "$link.log" || true)
[ "$prints" = 4 ] || fail "kwelosim saw $prints print frames of 'Hallo', not 4: $(cat "$link.log")"
echo "build tree test: libkwelo from $library_dir, shared and static, with CMake and pkg-config: ok"
