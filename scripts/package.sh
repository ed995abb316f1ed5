#!/usr/bin/env bash
# Builds Penlow's Debian packages: the Release tree in build/ (the one scripts/run.sh uses),
# configured for /usr, then one package per install component with CPack, into build/packages/:
# penlow-runtime, penlow-dev, penlow (the editor), penlow-devserver and penlow-tools.
# Prints the paths of the packages it made, one a line. Install them with
#   sudo apt install ./build/packages/*.deb
# Environment: BUILD_DIR (default build).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ccache (when installed) shares compiled objects between clones of this tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
# Objects built in another clone are the same objects: the folder is left out of the key.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cd "$top"
"$top/scripts/install-deps.sh"

build=${BUILD_DIR:-build}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENLOW_TESTS=OFF -DPENLOW_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" >/dev/null
cmake --build "$build" -j "$(nproc)" >&2

# One version everywhere: the project, the packages' changelog and the Python package.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
changelog=$(dpkg-parsechangelog -l packaging/changelog -S Version)
python=$(sed -n 's/^version = "\(.*\)"$/\1/p' python/pyproject.toml)
if [[ "$changelog" != "$version" || "$python" != "$version" ]]; then
  echo "package.sh: the project is version $version, packaging/changelog $changelog and python/pyproject.toml $python" >&2
  exit 1
fi

rm -rf "$build/packages"
if ! (cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1; then
  cat "$build/cpack.log" >&2
  exit 1
fi
realpath "$build/packages"/*.deb
