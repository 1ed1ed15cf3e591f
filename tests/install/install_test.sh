#!/usr/bin/env bash
# Installs Vuvi as a user would and runs what was installed, away from the
# build tree: `cmake --install` into a DESTDIR, and, with --deb, the package
# that `make package` makes, unpacked with dpkg -x. Each root must hold the
# programs, desktop entries, icons, manual pages, metainfo and examples, and
# the installed programs must work together.
#
#   install_test.sh BUILD_DIR VERSION [--deb]
set -euo pipefail

build=$1
version=$2
with_deb=${3:-}
scratch=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}

# What a root made by an install must hold, and the installed programs at work.
check_root() {
  local root=$1 what=$2
  local usr=$root/usr
  for file in bin/vuvi bin/vuvictl bin/kwelosim \
      share/applications/vuvi.desktop share/applications/kwelosim.desktop \
      share/icons/hicolor/32x32/apps/vuvi.png share/icons/hicolor/256x256/apps/vuvi.png \
      share/man/man1/vuvi.1.gz share/man/man1/vuvictl.1.gz share/man/man1/kwelosim.1.gz \
      share/doc/vuvi/examples/logo.bmp; do
    [ -e "$usr/$file" ] || fail "$what: /usr/$file is missing"
  done
  local metainfo
  metainfo=$(ls "$usr"/share/metainfo/*.metainfo.xml 2>/dev/null) || fail "$what: no metainfo"

  # One version, and no display needed to ask for it.
  for program in vuvi vuvictl kwelosim; do
    local said
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$program" --version) ||
      fail "$what: $program --version failed"
    [ "$said" = "$program $version" ] || fail "$what: $program --version says '$said', not '$program $version'"
  done

  # A shipped example, packed by the installed vuvictl.
  local first_line
  first_line=$("$usr/bin/vuvictl" pack "$usr/share/doc/vuvi/examples/logo.bmp" --format ascii | head -n 1)
  [ "$first_line" = "$(printf '#%.0s' $(seq 84))" ] || fail "$what: pack of logo.bmp starts '$first_line'"

  # The installed simulator, and the installed vuvictl talking to it.
  local link=$scratch/$what-tty
  "$usr/bin/kwelosim" --headless --link "$link" > "$scratch/$what-kwelosim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [ -L "$link" ] && break; sleep 0.1; done
  [ -L "$link" ] || fail "$what: kwelosim made no link: $(cat "$scratch/$what-kwelosim.out")"
  local traces
  traces=$("$usr/bin/vuvictl" --port "$link" reset) || fail "$what: vuvictl --port reset failed"
  [ "$traces" = $'Sende: 3 Byte: 02 52 50 \nEmpfangen: 3 Byte: 02 00 02 ' ] ||
    fail "$what: vuvictl against kwelosim printed: $traces"
  kill "$sim_pid"
  wait "$sim_pid" || fail "$what: kwelosim did not end cleanly on SIGTERM"
  sim_pid=""
  [ ! -e "$link" ] || fail "$what: kwelosim left its link behind"

  # What the desktop reads.
  for entry in "$usr"/share/applications/*.desktop; do
    if command -v desktop-file-validate > /dev/null; then
      desktop-file-validate "$entry" || fail "$what: $entry does not validate"
    fi
    local program icon
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$usr/bin/$program" ] || fail "$what: $entry starts '$program', which is not installed"
    [ -e "$usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$what: $entry names icon '$icon', not installed"
  done
  if command -v appstreamcli > /dev/null; then
    appstreamcli validate --no-net "$metainfo" > "$scratch/appstream.txt" 2>&1 ||
      fail "$what: $metainfo does not validate: $(cat "$scratch/appstream.txt")"
  fi
  if command -v man > /dev/null; then
    for page in "$usr"/share/man/man1/*.1.gz; do
      local warnings
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 > /dev/null)
      [ -z "$warnings" ] || fail "$what: $page: $warnings"
    done
  fi
}

DESTDIR=$scratch/destdir cmake --install "$build" --prefix /usr > /dev/null
check_root "$scratch/destdir" destdir
echo "install test: cmake --install into a DESTDIR: ok"

if [ "$with_deb" = --deb ]; then
  (cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.txt" 2>&1) ||
    fail "cpack failed: $(cat "$scratch/cpack.txt")"
  package=$(ls "$scratch"/package/*.deb)
  outside=$(dpkg-deb -c "$package" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
  [ -z "$outside" ] || fail "the package puts files outside /usr: $outside"
  depends=$(dpkg-deb -f "$package" Depends)
  [[ $depends == *libqt6widgets6* ]] || fail "the package does not depend on Qt's widgets: $depends"
  [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not $version"
  dpkg -x "$package" "$scratch/debroot"
  check_root "$scratch/debroot" package
  echo "install test: $(basename "$package") unpacked with dpkg -x: ok"
fi
