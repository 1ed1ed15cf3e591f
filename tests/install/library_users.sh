# Sourced by the install tests: a program built against a libkwelo every way
# the library offers, as a user's project would build it. Needs `fail`,
# `scratch`, `here` and `version` from the test that sources it.

# check_library_users WHAT FROM CMAKE_PREFIX PC_DIR LIBDIR LINK PICTURE...
#
# Builds consumer/kwelo_hello against the libkwelo under FROM four ways:
# find_package(Kwelo) (CMAKE_PREFIX on CMAKE_PREFIX_PATH) with Kwelo::kwelo
# and with Kwelo::kwelo_static, and pkg-config (PC_DIR on PKG_CONFIG_PATH)
# with the shared library and, with --static, the archive. Each must have
# found the one under FROM, need libkwelo.so.0 (from LIBDIR) exactly when it
# is linked to the shared library, and print the same: the text sent through
# the kwelosim on LINK and the black pixels of each PICTURE, which only the
# library's picture decoding (Qt, libpng) gives.
check_library_users() {
  local what=$1 from=$2 cmake_prefix=$3 pc_dir=$4 libdir=$5 link=$6
  shift 6
  local pictures=("$@")
  local out=$scratch/$what-users
  mkdir -p "$out"

  local cmake_build=$out/cmake
  cmake -S "$here/consumer" -B "$cmake_build" -DCMAKE_PREFIX_PATH="$cmake_prefix" \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
      > "$out/cmake.txt" 2>&1 || fail "$what: find_package(Kwelo) failed: $(cat "$out/cmake.txt")"
  local kwelo_dir
  kwelo_dir=$(sed -n 's/^Kwelo_DIR:PATH=//p' "$cmake_build/CMakeCache.txt")
  [[ $kwelo_dir == "$from"/* ]] || fail "$what: find_package(Kwelo) found $kwelo_dir, not the one in $from"
  cmake --build "$cmake_build" > "$out/cmake-build.txt" 2>&1 ||
    fail "$what: building against Kwelo::kwelo and Kwelo::kwelo_static failed: $(cat "$out/cmake-build.txt")"

  local pc_libdir
  pc_libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir kwelo) || fail "$what: pkg-config finds no kwelo"
  [[ $pc_libdir == "$from"/* ]] || fail "$what: pkg-config found kwelo in $pc_libdir, not in $from"
  local flags static_flags
  flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs kwelo) || fail "$what: pkg-config --cflags --libs kwelo failed"
  static_flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --static --cflags --libs kwelo) ||
    fail "$what: pkg-config --static --cflags --libs kwelo failed"
  # shellcheck disable=SC2086 # the flags are words
  c++ -std=c++20 -o "$out/pc-shared" "$here/consumer/kwelo_hello.cpp" $flags > "$out/pc-shared.txt" 2>&1 ||
    fail "$what: building with pkg-config's flags ($flags) failed: $(cat "$out/pc-shared.txt")"
  # The archive where the shared library would be found, and the rest from --static.
  # shellcheck disable=SC2086
  c++ -std=c++20 -o "$out/pc-static" "$here/consumer/kwelo_hello.cpp" -Wl,-Bstatic -lkwelo -Wl,-Bdynamic $static_flags \
      > "$out/pc-static.txt" 2>&1 ||
    fail "$what: building with pkg-config --static's flags ($static_flags) failed: $(cat "$out/pc-static.txt")"

  #        program                              links libkwelo.so.0
  local cases=(
    "$cmake_build/kwelo_hello"         shared
    "$cmake_build/kwelo_hello_static"  static
    "$out/pc-shared"                   shared
    "$out/pc-static"                   static
  )
  local first="" i program linkage said needs
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    program=${cases[i]}
    linkage=${cases[i + 1]}
    needs=no
    readelf -d "$program" | grep -q 'NEEDED.*\[libkwelo\.so\.0\]' && needs=yes
    if [ "$linkage" = shared ]; then
      [ $needs = yes ] || fail "$what: $program is not linked to libkwelo.so.0"
      said=$(LD_LIBRARY_PATH=$libdir timeout 60 "$program" "$link" Hallo "${pictures[@]}") || fail "$what: $program failed"
    else
      [ $needs = no ] || fail "$what: $program, linked to the archive, needs libkwelo.so.0"
      said=$(env -u LD_LIBRARY_PATH timeout 60 "$program" "$link" Hallo "${pictures[@]}") || fail "$what: $program failed"
    fi
    if [ -z "$first" ]; then
      [[ $said == "libkwelo $version: sent 5 bytes"$'\n'* ]] || fail "$what: $program printed '$said'"
      [ "$(grep -c '^picture [0-9]*: [1-9][0-9]* black pixels$' <<< "$said")" = ${#pictures[@]} ] ||
        fail "$what: $program packed its pictures to: $said"
      first=$said
    fi
    [ "$said" = "$first" ] || fail "$what: $program printed '$said', the first program '$first'"
  done
}
