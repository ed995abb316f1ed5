#!/usr/bin/env bash
# Sets up, builds and runs the product: installs what is missing, builds (Release, in build/),
# makes a demo root in build/demo-root the first time, starts devserver on it, checks it with
# the RPC connectivity tool over TCP and over the local pipe, and opens the editor penlow.
# The editor keeps its settings in build/demo-registry.db (unless PENLOW_REGISTRY names another
# store), where the demo's connection profiles are put the first time. When penlow ends,
# devserver is stopped.
#
# Usage: scripts/run.sh [--serve] [-d LEVEL] [-e] [-- PENLOW-ARGUMENTS]
#   --serve   keep devserver running in the foreground after penlow ends (Ctrl-C stops it)
#   -d, -e    passed to rpcping (trace level, encrypted packets)
# Environment: DEVSERVER_PORT (default 31438), DEVSERVER_DEMO_PASSWORD (default "demo", used
# only when the demo root is made), PENLOW_REGISTRY.
# Without a display, penlow cannot open: run.sh says how to get one (xvfb-run -a scripts/run.sh
# -- --screenshot FILE takes a picture under a virtual display).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

serve=0
ping_args=()
penlow_args=()
while (($#)); do
  case "$1" in
    --serve) serve=1 ;;
    -d) ping_args+=("$1" "$2"); shift ;;
    -e) ping_args+=("$1") ;;
    --) shift; penlow_args=("$@"); break ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$top/scripts/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENLOW_TESTS=OFF >/dev/null
targets=(rpcping penlow reg)
have_server=0
if [[ -f devserver/CMakeLists.txt ]]; then
  targets+=(devserver)
  have_server=1
fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"

port=${DEVSERVER_PORT:-31438}
server=""
stop_server() {
  if [[ -n "$server" ]] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server"
    wait "$server" || true
  fi
}
trap stop_server EXIT

status=0
if ((have_server)) && [[ -x build/devserver/devserver ]]; then
  root="$top/build/demo-root"
  if [[ ! -f "$root/devserver.conf" ]]; then
    build/devserver/devserver --root "$root" --init-demo
  fi
  build/devserver/devserver --root "$root" --port "$port" --log "$top/build/devserver.log" &
  server=$!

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
  build/rpc/tools/rpcping "${ping_args[@]}" "127.0.0.1:$port" ovcs || status=$?
  build/rpc/tools/rpcping "${ping_args[@]}" "localhost:LAN" vdcs || status=$?
else
  echo "run.sh: devserver is not part of this tree yet; penlow starts without a server" >&2
fi

# The editor's settings store, with the demo's connection profiles the first time.
export PENLOW_REGISTRY=${PENLOW_REGISTRY:-$top/build/demo-registry.db}
host=127.0.0.1
[[ "$port" != 31438 ]] && host="127.0.0.1:$port"
if ! build/platform/registry/reg query 'HKLM\Software\Penlow\Connections' >/dev/null 2>&1; then
  build/platform/registry/reg add 'HKLM\Software\Penlow\Connections' /v 'Demo Orvane' /t REG_MULTI_SZ \
    /d "Orvane\\0$host\\0DEMO.ORVANE" >/dev/null
  build/platform/registry/reg add 'HKLM\Software\Penlow\Connections' /v 'Demo Vondrel' /t REG_MULTI_SZ \
    /d "Vondrel\\0$host\\0DEMO.VONDREL" >/dev/null
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" || -n "${QT_QPA_PLATFORM:-}" ]]; then
  echo "penlow (settings: $PENLOW_REGISTRY)"
  build/editor/penlow "${penlow_args[@]}" || status=$?
else
  cat >&2 <<'MSG'
run.sh: there is no display, so penlow cannot open its window.
  - On a desktop: run this command in a terminal of that desktop (DISPLAY is then set),
    or set DISPLAY yourself, for example DISPLAY=:0 scripts/run.sh
  - Over ssh: connect with ssh -X (or -Y) so that windows come to your desktop.
  - On a machine without any (a server, CI): use a virtual display and take a picture,
        xvfb-run -a scripts/run.sh -- --screenshot penlow.png
    (xvfb-run is in the Debian package xvfb, which scripts/install-deps.sh installs).
MSG
  ((serve)) || status=1
fi

if ((serve)) && [[ -n "$server" ]]; then
  echo "devserver keeps running; Ctrl-C stops it"
  trap 'kill -TERM "$server" 2>/dev/null || true' INT TERM
  wait "$server" || true
  trap - EXIT
fi
exit "$status"
