#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds the README's two examples there
# with nothing but pkg-config, as a user outside this tree would, then runs them.
#   install_check.sh BUILD_DIR SOURCE_DIR [EXTRA_FLAGS]
set -euo pipefail
build=$1 src=$2 extra=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
for pc in zelrpc32 ovclnt32 penlow-automation; do
  pkg-config --exists "$pc" || { echo "no pkg-config file for $pc"; exit 1; }
done

# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Werror $extra "$src/examples/status.c" $(pkg-config --cflags --libs ovclnt32) -o "$tmp/status"
# shellcheck disable=SC2046,SC2086
c++ -Wall -Werror $extra "$src/examples/dynarray.cpp" $(pkg-config --cflags --libs penlow-automation) -o "$tmp/dynarray"

# Nobody listens on port 1: the login fails, and the status is told in words.
if "$tmp/status" 127.0.0.1:1 user pw ACCOUNT 2>"$tmp/status.err"; then
  echo "status: a login to a closed port succeeded"; exit 1
fi
grep -q "status 81016 The server refused the connection" "$tmp/status.err" || { cat "$tmp/status.err"; exit 1; }

export PENLOW_REGISTRY="$tmp/registry.db"
"$tmp/prefix/bin/regsvr" "$tmp/prefix/lib/libtavrin.so" >/dev/null
"$tmp/dynarray" | grep -qx "2 fields"
echo "install check: passed"
