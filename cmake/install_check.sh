#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds the README's two examples there,
# as a user outside this tree would: with nothing but pkg-config, and with CMake's
# find_package(Penlow). Then runs them.
#   install_check.sh BUILD_DIR SOURCE_DIR [EXTRA_FLAGS [LIBDIR]]
set -euo pipefail
build=$1 src=$2 extra=${3:-} libdir=${4:-lib}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
for pc in zelrpc32 ovclnt32 penlow-automation; do
  pkg-config --exists "$pc" || { echo "no pkg-config file for $pc"; exit 1; }
done

# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Werror $extra "$src/examples/status.c" $(pkg-config --cflags --libs ovclnt32) -o "$tmp/status"
# shellcheck disable=SC2046,SC2086
c++ -Wall -Werror $extra "$src/examples/dynarray.cpp" $(pkg-config --cflags --libs penlow-automation) -o "$tmp/dynarray"

# The same two through the CMake package, from a prefix CMake is only told about.
cmake -S "$src/examples" -B "$tmp/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Werror $extra" -DCMAKE_CXX_FLAGS="-Wall -Werror $extra" >"$tmp/cmake.log" ||
  { cat "$tmp/cmake.log"; exit 1; }
cmake --build "$tmp/cmake-build" >"$tmp/cmake-build.log" || { cat "$tmp/cmake-build.log"; exit 1; }

# Nobody listens on port 1: the login fails, and the status is told in words.
for status in "$tmp/status" "$tmp/cmake-build/status"; do
  if "$status" 127.0.0.1:1 user pw ACCOUNT 2>"$tmp/status.err"; then
    echo "$status: a login to a closed port succeeded"; exit 1
  fi
  grep -q "status 81016 The server refused the connection" "$tmp/status.err" || { cat "$tmp/status.err"; exit 1; }
done

export PENLOW_REGISTRY="$tmp/registry.db"
"$prefix/bin/regsvr" "$prefix/$libdir/penlow/libtavrin.so" >/dev/null
"$tmp/dynarray" | grep -qx "2 fields"
"$tmp/cmake-build/dynarray" | grep -qx "2 fields"
echo "install check: passed"
