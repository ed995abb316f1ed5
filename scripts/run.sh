#!/usr/bin/env bash
# Sets up, builds and runs the product: for now the RPC connectivity tool against a server
# you name. Usage: scripts/run.sh HOST[:TCP|:LAN|:PORT] [SERVICE] [-d LEVEL] [-e]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENLOW_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target rpcping
exec build/rpc/tools/rpcping "$@"
