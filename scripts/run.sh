#!/usr/bin/env bash
# Sets up, builds and runs the product: installs what is missing, builds (Release, in build/),
# makes a demo root in build/demo-root the first time, starts devserver on it and checks it
# with the RPC connectivity tool over TCP and over the local pipe (the editor takes rpcping's
# place later).
#
# Usage: scripts/run.sh [--serve] [-d LEVEL] [-e]
#   --serve   keep devserver running in the foreground afterwards (Ctrl-C stops it)
#   -d, -e    passed to rpcping (trace level, encrypted packets)
# Environment: DEVSERVER_PORT (default 31438), DEVSERVER_DEMO_PASSWORD (default "demo", used
# only when the demo root is made).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

serve=0
ping_args=()
while (($#)); do
  case "$1" in
    --serve) serve=1 ;;
    -d) ping_args+=("$1" "$2"); shift ;;
    -e) ping_args+=("$1") ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$top/scripts/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENLOW_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target devserver rpcping

root="$top/build/demo-root"
port=${DEVSERVER_PORT:-31438}
if [[ ! -f "$root/devserver.conf" ]]; then
  build/devserver/devserver --root "$root" --init-demo
fi

build/devserver/devserver --root "$root" --port "$port" --log "$top/build/devserver.log" &
server=$!
stop_server() {
  if kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server"
    wait "$server" || true
  fi
}
trap stop_server EXIT

# Wait until it answers, or give up if it has died (its log says why).
for _ in $(seq 1 100); do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "run.sh: devserver did not start; see build/devserver.log" >&2
    tail -n 5 "$top/build/devserver.log" >&2 || true
    exit 1
  fi
  if build/rpc/tools/rpcping -w 1 "127.0.0.1:$port" defcs >/dev/null 2>&1; then break; fi
  sleep 0.1
done

echo "devserver on 127.0.0.1:$port and the local pipe, root $root (log: build/devserver.log)"
echo "accounts DEMO.ORVANE and DEMO.VONDREL, user demo"
status=0
build/rpc/tools/rpcping "${ping_args[@]}" "127.0.0.1:$port" ovcs || status=$?
build/rpc/tools/rpcping "${ping_args[@]}" "localhost:LAN" vdcs || status=$?

if ((serve)); then
  echo "devserver keeps running; Ctrl-C stops it"
  trap 'kill -TERM "$server" 2>/dev/null || true' INT TERM
  wait "$server" || true
  trap - EXIT
fi
exit "$status"
