#!/usr/bin/env bash
# Installs Vuvi as a user would and runs what was installed, away from the
# build tree: `cmake --install` into a DESTDIR, and, with --deb, the packages
# that `make package` makes, each checked by lintian and unpacked with
# dpkg -x into one root. Each root must hold the programs, desktop entries,
# icons, manual pages, metainfo, shell completion, docs and examples, and the
# installed programs must work together. In the root that holds everything,
# a small C++ program is built against the installed libkwelo, shared and
# static, with find_package(Kwelo) and with pkg-config (library_users.sh),
# and a Python script runs with the installed module, each against the
# installed kwelosim. The packages must come without warnings from CPack or
# lintian.
#
#   install_test.sh BUILD_DIR VERSION [--deb]
set -euo pipefail

build=$1
version=$2
with_deb=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=library_users.sh
. "$here/library_users.sh"
scratch=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "install test: $*" >&2
  exit 1
}

# The installed simulator on a link in the scratch folder, logging frames;
# started in the background and remembered for the cleanup.
start_kwelosim() {
  local usr=$1 link=$2
  "$usr/bin/kwelosim" --headless --link "$link" --log "$link.log" > "$link.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -L "$link" ] && return 0; sleep 0.1; done
  fail "kwelosim made no link: $(cat "$link.out")"
}

stop_kwelosim() {
  local pid=${pids[-1]}
  kill "$pid"
  wait "$pid" || fail "kwelosim did not end cleanly on SIGTERM"
  unset 'pids[-1]'
}

# What a root made by an install must hold, and the installed programs at work.
check_root() {
  local root=$1 what=$2
  local usr=$root/usr
  for file in bin/vuvi bin/vuvictl bin/kwelosim \
      share/applications/vuvi.desktop share/applications/kwelosim.desktop \
      share/icons/hicolor/32x32/apps/vuvi.png share/icons/hicolor/256x256/apps/vuvi.png \
      share/man/man1/vuvi.1.gz share/man/man1/vuvictl.1.gz share/man/man1/kwelosim.1.gz \
      share/bash-completion/completions/vuvictl share/zsh/vendor-completions/_vuvictl \
      share/fish/vendor_completions.d/vuvictl.fish \
      share/doc/vuvi/README.md share/doc/vuvi/kwelosim.md share/doc/vuvi/scripting.md \
      share/doc/vuvi/pictures.md share/doc/vuvi/hardware.md share/doc/vuvi/library.md \
      share/doc/vuvi/examples/logo.bmp; do
    [ -e "$usr/$file" ] || fail "$what: /usr/$file is missing"
  done
  local metainfo
  metainfo=$(ls "$usr"/share/metainfo/*.metainfo.xml 2>/dev/null) || fail "$what: no metainfo"
  # The programs use libkwelo.so.0 from the same root, not yet where the
  # dynamic linker looks.
  local library
  library=$(find "$usr/lib" -name 'libkwelo.so.0' | head -n 1)
  [ -n "$library" ] || fail "$what: no libkwelo.so.0"
  export LD_LIBRARY_PATH=${library%/*}

  # Every example file the installed docs name is installed beside them.
  local doc example
  for doc in "$usr"/share/doc/vuvi/*.md; do
    for example in $(grep -o 'docs/examples/[A-Za-z0-9._-]*' "$doc" | sort -u); do
      [ -e "$usr/share/doc/vuvi/examples/${example#docs/examples/}" ] ||
        fail "$what: $(basename "$doc") uses $example, which is not in /usr/share/doc/vuvi/examples"
    done
  done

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
  start_kwelosim "$usr" "$link"
  local traces
  traces=$(timeout 60 "$usr/bin/vuvictl" --port "$link" reset) || fail "$what: vuvictl --port reset failed"
  [ "$traces" = $'Sende: 3 Byte: 02 52 50 \nEmpfangen: 3 Byte: 02 00 02 ' ] ||
    fail "$what: vuvictl against kwelosim printed: $traces"
  stop_kwelosim
  [ ! -e "$link" ] || fail "$what: kwelosim left its link behind"

  # The installed completion completes the commands.
  local completed
  completed=$(bash --norc --noprofile -c 'source "$1"; COMP_WORDS=(vuvictl te); COMP_CWORD=1; _vuvictl; echo "${COMPREPLY[*]}"' \
              bash "$usr/share/bash-completion/completions/vuvictl")
  [ "$completed" = "text-cursor text" ] || fail "$what: 'vuvictl te<Tab>' offers '$completed'"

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

# The library and the module from the root, against the root's kwelosim.
check_library() {
  local root=$1 what=$2
  local usr=$root/usr
  local library
  library=$(find "$usr/lib" -name 'libkwelo.so.0' | head -n 1)
  [ -n "$library" ] || fail "$what: no libkwelo.so.0"
  local libdir=${library%/*}
  [ "$libdir" = "$usr/lib/$(c++ -print-multiarch)" ] ||
    fail "$what: libkwelo.so.0 is in ${libdir#"$root"}, not in Debian's multiarch folder"
  for file in "$usr/include/kwelo/terminal.h" "$usr/include/kwelo/ports.h" "$usr/include/kwelo/text.h" "$libdir/libkwelo.so" "$libdir/libkwelo.a" \
      "$libdir/cmake/Kwelo/KweloConfig.cmake" "$libdir/pkgconfig/kwelo.pc"; do
    [ -e "$file" ] || fail "$what: ${file#"$root"} is missing"
  done
  local package=$usr/lib/python3/dist-packages/kwelo
  ls "$package"/_kwelo*.so > /dev/null 2>&1 || fail "$what: no kwelo extension in /usr/lib/python3/dist-packages/kwelo"
  for file in __init__.py __init__.pyi py.typed _async.py luma.py luma.pyi; do
    [ -e "$package/$file" ] || fail "$what: the kwelo package has no $file"
  done

  local link=$scratch/$what-library-tty
  start_kwelosim "$usr" "$link"
  local said picture_png
  picture_png=$(ls "$usr"/share/doc/vuvi/*.png | head -n 1)
  check_library_users "$what" "$root" "$usr" "$libdir/pkgconfig" "$libdir" "$link" \
      "$usr/share/doc/vuvi/examples/spheres.jpg" "$picture_png"

  # The module, imported from the unpacked tree.
  said=$(PYTHONPATH=$usr/lib/python3/dist-packages LD_LIBRARY_PATH=$libdir \
         timeout 60 /usr/bin/python3 -s "$here/consumer/kwelo_hello.py" "$link" Hallo) ||
    fail "$what: the Python script failed"
  [[ $said == "module $usr/lib/python3/dist-packages/kwelo"* ]] || fail "$what: Python imported another kwelo: $said"
  [[ $said == *$'\n'"sent b'Hallo' in 35 exchanges, results [0]" ]] || fail "$what: the Python script printed: $said"

  stop_kwelosim
  local prints
  prints=$(grep -c ' RX .*50 48 61 6C 6C 6F' "$link.log" || true)
  [ "$prints" = 5 ] || fail "$what: kwelosim saw $prints print frames of 'Hallo', not 5: $(cat "$link.log")"
}

# Lintian on each package: errors and warnings fail, and so do the notes
# that a binary lacks the hardening Debian builds with; other notes are shown.
check_lintian() {
  command -v lintian > /dev/null || return 0
  local report=$scratch/lintian.txt
  lintian --display-info "$@" > "$report" 2>&1 || true
  local faults
  faults=$(grep -e '^[EW]: ' -e '^I: [^ ]*: hardening-' "$report" || true)
  [ -z "$faults" ] || fail "lintian reports: $faults"
  grep '^I: ' "$report" | sed 's/^/install test: lintian: /' || true
}

# The LCDd driver's config, as installed under a prefix into a root: its
# DriverPath holds the module, and it says where it is to be copied from.
check_lcdd_config() {
  local root=$1 prefix=$2 what=$3
  local config=$root$prefix/share/lcdproc-kwelo/LCDd.conf
  [ -f "$config" ] || fail "$what: no $prefix/share/lcdproc-kwelo/LCDd.conf"
  local driver_path
  driver_path=$(sed -n 's/^DriverPath=//p' "$config")
  [[ $driver_path == "$prefix/"*/ ]] || fail "$what: the LCDd config's DriverPath is '$driver_path', not a folder under $prefix"
  [ -f "$root${driver_path}kwelo.so" ] || fail "$what: the LCDd config's DriverPath $driver_path holds no kwelo.so"
  grep -q "^#   sudo install -D -m 644 $prefix/share/lcdproc-kwelo/LCDd.conf " "$config" ||
    fail "$what: the LCDd config does not name $prefix/share/lcdproc-kwelo/LCDd.conf as the file to copy"
  grep -q "^Documentation=.* file://$prefix/share/doc/lcdproc-kwelo/lcdproc.md$" \
      "$root$prefix/lib/systemd/system/lcdproc-kwelo.service" ||
    fail "$what: the unit does not name $prefix/share/doc/lcdproc-kwelo/lcdproc.md"
}

DESTDIR=$scratch/destdir cmake --install "$build" --prefix /usr > /dev/null
check_root "$scratch/destdir" destdir
echo "install test: cmake --install into a DESTDIR: ok"

if [ -e "$build/lcdproc/kwelo.so" ]; then
  check_lcdd_config "$scratch/destdir" /usr destdir
  DESTDIR=$scratch/local cmake --install "$build" --prefix /usr/local --component lcdproc > /dev/null
  check_lcdd_config "$scratch/local" /usr/local "under /usr/local"
  echo "install test: the LCDd driver under /usr and /usr/local: ok"
fi

if [ "$with_deb" != --deb ]; then
  check_library "$scratch/destdir" destdir
  echo "install test: libkwelo and kwelo from the DESTDIR: ok"
  exit 0
fi

(cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.txt" 2>&1) ||
  fail "cpack failed: $(cat "$scratch/cpack.txt")"
! grep -qi 'warning' "$scratch/cpack.txt" || fail "cpack warns: $(cat "$scratch/cpack.txt")"
declare -A deb
packages=(vuvi libkwelo0 libkwelo-dev python3-kwelo)
# The LCDd driver, where it was built.
[ -e "$build/lcdproc/kwelo.so" ] && packages+=(lcdproc-kwelo)
for package in "${packages[@]}"; do
  deb[$package]=$(ls "$scratch"/package/"${package}"_*.deb 2>/dev/null) || fail "make package made no $package"
done
[ "$(ls "$scratch"/package/*.deb | wc -l)" = ${#packages[@]} ] ||
  fail "make package made more than ${#packages[@]} packages: $(ls "$scratch"/package)"

for package in "${!deb[@]}"; do
  file=${deb[$package]}
  outside=$(dpkg-deb -c "$file" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
  [ -z "$outside" ] || fail "$package puts files outside /usr: $outside"
  [ "$(dpkg-deb -f "$file" Package)" = "$package" ] || fail "$file is not named $package inside"
  [ "$(dpkg-deb -f "$file" Version)" = "$version" ] || fail "$package's version is not $version"
  copyright=$(dpkg-deb --fsys-tarfile "$file" | tar -xO "./usr/share/doc/$package/copyright" 2>/dev/null) ||
    fail "$package has no /usr/share/doc/$package/copyright"
  [[ $copyright == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"* ]] ||
    fail "$package's copyright is not in the machine-readable format"
done

depends_of() { dpkg-deb -f "${deb[$1]}" Depends; }
has_file() {
  local package=$1
  shift
  dpkg-deb -c "${deb[$package]}" | awk '{print $6}' | grep -q "$@"
}
[[ $(depends_of vuvi) == *"libkwelo0 (= $version)"* ]] || fail "vuvi does not depend on libkwelo0 $version: $(depends_of vuvi)"
[[ $(depends_of vuvi) == *libqt6widgets6* ]] || fail "vuvi does not depend on Qt's widgets: $(depends_of vuvi)"
[[ $(depends_of libkwelo-dev) == *"libkwelo0 (= $version)"* ]] ||
  fail "libkwelo-dev does not depend on libkwelo0 $version: $(depends_of libkwelo-dev)"
[[ $(depends_of python3-kwelo) == *"libkwelo0 (= $version)"* && $(depends_of python3-kwelo) == *python3* ]] ||
  fail "python3-kwelo does not depend on libkwelo0 $version and python3: $(depends_of python3-kwelo)"
[[ $(dpkg-deb -f "${deb[python3-kwelo]}" Suggests) == *python3-pil*python3-numpy*python3-luma.core* ]] ||
  fail "python3-kwelo does not suggest python3-pil, python3-numpy and python3-luma.core: $(dpkg-deb -f "${deb[python3-kwelo]}" Suggests)"
if [ -n "${deb[lcdproc-kwelo]:-}" ]; then
  [[ $(depends_of lcdproc-kwelo) == *"libkwelo0 (= $version)"* && $(depends_of lcdproc-kwelo) == *lcdproc* ]] ||
    fail "lcdproc-kwelo does not depend on libkwelo0 $version and lcdproc: $(depends_of lcdproc-kwelo)"
  # Built against LCDd 0.5.9's driver structure: no other version will do.
  [[ $(depends_of lcdproc-kwelo) == *"lcdproc (>= 0.5.9), lcdproc (<< 0.5.10~)"* ]] ||
    fail "lcdproc-kwelo does not hold lcdproc to 0.5.9: $(depends_of lcdproc-kwelo)"
  [ "$(dpkg-deb -f "${deb[lcdproc-kwelo]}" Suggests)" = vuvi ] ||
    fail "lcdproc-kwelo does not suggest vuvi (its kwelosim): $(dpkg-deb -f "${deb[lcdproc-kwelo]}" Suggests)"
  has_file lcdproc-kwelo "^\./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/lcdproc/kwelo\.so$" ||
    fail "lcdproc-kwelo holds no kwelo.so where Debian's LCDd looks for drivers"
  has_file lcdproc-kwelo '^\./usr/lib/systemd/system/lcdproc-kwelo\.service$' || fail "lcdproc-kwelo holds no unit"
fi
has_file libkwelo0 '/libkwelo\.so\.0$' || fail "libkwelo0 holds no libkwelo.so.0"
! has_file libkwelo0 -e '/include/' -e '/libkwelo\.so$' -e '\.a$' || fail "libkwelo0 holds development files"
has_file libkwelo-dev '/libkwelo\.a$' || fail "libkwelo-dev holds no libkwelo.a"
! has_file vuvi -e '/libkwelo' -e '/include/' -e 'dist-packages' || fail "vuvi holds the library's files"
dpkg-deb -I "${deb[libkwelo0]}" shlibs 2>/dev/null | grep -q '^libkwelo 0 libkwelo0' ||
  fail "libkwelo0 has no shlibs entry for libkwelo.so.0"
# ldconfig runs by dpkg's trigger, with no maintainer script.
[ "$(dpkg-deb -I "${deb[libkwelo0]}" triggers 2>/dev/null)" = "activate-noawait ldconfig" ] ||
  fail "libkwelo0 has no ldconfig trigger"
for package in "${!deb[@]}"; do
  scripts=$(dpkg-deb --ctrl-tarfile "${deb[$package]}" | tar -t | grep -E '(pre|post)(inst|rm)$' || true)
  [ -z "$scripts" ] || fail "$package has maintainer scripts: $scripts"
done
# What a program linked to libkwelo.a needs, and what kwelo.pc and
# KweloConfig.cmake look for.
for needed in qt6-base-dev libpng-dev libunistring-dev; do
  [[ ", $(depends_of libkwelo-dev), " == *", $needed, "* ]] ||
    fail "libkwelo-dev does not depend on $needed: $(depends_of libkwelo-dev)"
done

check_lintian "${deb[@]}"

for package in "${!deb[@]}"; do dpkg -x "${deb[$package]}" "$scratch/debroot"; done
[ -z "${deb[lcdproc-kwelo]:-}" ] || check_lcdd_config "$scratch/debroot" /usr package
check_root "$scratch/debroot" package
check_library "$scratch/debroot" package
echo "install test: $(cd "$scratch/package" && echo *.deb) unpacked with dpkg -x: ok"
