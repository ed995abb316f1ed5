#!/usr/bin/env bash
# Sets up, builds and runs the product: installs what is missing, builds every deliverable
# (Release, in build/), makes a demo root in build/demo-root the first time, starts its own
# devserver on it (a free TCP port unless one is asked for, and the local pipe in build/pipes),
# checks it with the RPC connectivity tool over TCP and over the local pipe, and opens the
# editor penlow. The editor keeps its settings in build/demo-registry.db (unless
# PENLOW_REGISTRY names another store), where the demo's connection profiles are kept pointing
# at this server. devserver also answers Ganth Quen requests on a second free port; the ODBC
# driver libquenodbc.so is registered without root in build/odbc (odbcinst.ini and odbc.ini,
# used through ODBCSYSINI), with the data source PENLOW.QUEN pointing at this server.
# When penlow ends, devserver is stopped.
#
# Usage: scripts/run.sh [--serve] [--port N] [-d LEVEL] [-e] [-- PENLOW-ARGUMENTS]
#   --serve   keep devserver running in the foreground after penlow ends (Ctrl-C stops it)
#   --port N  serve on TCP port N (default: a free port; also DEVSERVER_PORT)
#   -d, -e    passed to rpcping (trace level, encrypted packets)
# Environment: DEVSERVER_PORT, DEVSERVER_DEMO_PASSWORD (default "demo", used only when the demo
# root is made), PENLOW_REGISTRY, PENLOW_PIPE_DIR (default build/pipes).
# Without a display, penlow cannot open: run.sh says how to get one (xvfb-run -a scripts/run.sh
# -- --screenshot FILE takes a picture under a virtual display; the exit status is then 0 only
# when both checks answered and the picture was written).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ccache (when installed) shares compiled objects between clones of this tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
# Objects built in another clone are the same objects: the folder is left out of the key.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cd "$top"

serve=0
port=${DEVSERVER_PORT:-0}
ping_args=()
penlow_args=()
screenshot=""
while (($#)); do
  case "$1" in
    --serve) serve=1 ;;
    --port)
      [[ $# -ge 2 && "$2" =~ ^[0-9]+$ && "$2" -le 65535 ]] || { echo "run.sh: --port needs a number from 0 to 65535" >&2; exit 2; }
      port=$2; shift ;;
    -d)
      [[ $# -ge 2 ]] || { echo "run.sh: -d needs a level" >&2; exit 2; }
      ping_args+=("$1" "$2"); shift ;;
    -e) ping_args+=("$1") ;;
    --) shift; penlow_args=("$@"); break ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (scripts/run.sh --help lists them)" >&2; exit 2 ;;
  esac
  shift
done
for ((i = 0; i < ${#penlow_args[@]}; i++)); do
  if [[ "${penlow_args[$i]}" == --screenshot && $((i + 1)) -lt ${#penlow_args[@]} ]]; then
    screenshot=${penlow_args[$((i + 1))]}
  fi
done

"$top/scripts/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENLOW_TESTS=OFF -DPENLOW_BENCH=OFF >/dev/null
# Every deliverable and tool, not only what this script runs.
cmake --build build -j "$(nproc)"

export PENLOW_PIPE_DIR=${PENLOW_PIPE_DIR:-$top/build/pipes}
mkdir -p "$PENLOW_PIPE_DIR"
chmod 700 "$PENLOW_PIPE_DIR"

root="$top/build/demo-root"
if [[ ! -f "$root/devserver.conf" ]]; then
  build/devserver/devserver --root "$root" --init-demo
elif ! grep -q '^\[account DEMO.QUEN\]' "$root/devserver.conf"; then
  # A demo root made before Quen accounts existed: add an empty one, keeping everything else.
  build/devserver/devserver --root "$root" --add-account DEMO.QUEN --kind quen
fi

port_file="$top/build/devserver.port"
quen_port_file="$top/build/devserver.quen-port"
err_file="$top/build/devserver.stderr"
rm -f "$port_file" "$quen_port_file"
server=""
stop_server() {
  if [[ -n "$server" ]] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server"
    wait "$server" || true
  fi
}
trap stop_server EXIT

build/devserver/devserver --root "$root" --port "$port" --port-file "$port_file" \
  --quen-port 0 --quen-port-file "$quen_port_file" --log "$top/build/devserver.log" 2>"$err_file" &
server=$!

# Our server is up once it has written its port file; a server that dies says why itself.
for _ in $(seq 1 300); do
  if ! kill -0 "$server" 2>/dev/null; then
    wait "$server" || true
    server=""
    echo "run.sh: devserver did not start:" >&2
    sed 's/^/  /' "$err_file" >&2
    exit 1
  fi
  [[ -s "$port_file" ]] && break
  sleep 0.1
done
if [[ ! -s "$port_file" ]]; then
  echo "run.sh: devserver did not start listening within 30 seconds; see build/devserver.log" >&2
  exit 1
fi
port=$(cat "$port_file")
quen_port=$(cat "$quen_port_file")

# The Quen driver and the demo data source, registered for this user only.
export ODBCSYSINI="$top/build/odbc"
export ODBCINI="$ODBCSYSINI/odbc.ini"
mkdir -p "$ODBCSYSINI"
cat >"$ODBCSYSINI/odbcinst.ini" <<INI
[Penlow Quen]
Description = Ganth Quen requests to devserver
Driver = $top/build/quen/odbc/libquenodbc.so
FileUsage = 1
INI
cat >"$ODBCINI" <<INI
[PENLOW.QUEN]
Description = The demo Quen account of devserver
Driver = Penlow Quen
SERVER = 127.0.0.1:$quen_port
ACCOUNT = DEMO.QUEN
INI

echo "devserver on 127.0.0.1:$port and the local pipe in $PENLOW_PIPE_DIR, root $root (log: build/devserver.log)"
echo "accounts DEMO.ORVANE and DEMO.VONDREL: log in as user demo, password demo (or the DEVSERVER_DEMO_PASSWORD that was set when $root was made)"
echo "Quen requests on 127.0.0.1:$quen_port (account DEMO.QUEN); ODBC data source PENLOW.QUEN (ODBCSYSINI=$ODBCSYSINI)"
status=0
build/tools/rpcping/rpcping "${ping_args[@]}" "127.0.0.1:$port" ovcs || status=$?
build/tools/rpcping/rpcping "${ping_args[@]}" "localhost:LAN" vdcs || status=$?
# The answers came from our server only if it is still the one holding the port and the pipe.
if ! kill -0 "$server" 2>/dev/null; then
  echo "run.sh: devserver ended while being checked:" >&2
  sed 's/^/  /' "$err_file" >&2
  exit 1
fi

# The editor's settings store, with the demo's connection profiles pointing at this server.
export PENLOW_REGISTRY=${PENLOW_REGISTRY:-$top/build/demo-registry.db}
host="127.0.0.1"
[[ "$port" != 31438 ]] && host="127.0.0.1:$port"
reg=build/platform/registry/reg
# The editor creates the object library's session control and the Quen library's environment
# through this store.
build/platform/automation/regsvr /s "$top/build/objlib/libtavrin.so"
build/platform/automation/regsvr /s "$top/build/quen/libquenclodbc.so"
$reg add 'HKLM\Software\Penlow\Connections' /v 'Demo Orvane' /t REG_MULTI_SZ /d "Orvane\\0$host\\0DEMO.ORVANE" /f >/dev/null
$reg add 'HKLM\Software\Penlow\Connections' /v 'Demo Vondrel' /t REG_MULTI_SZ /d "Vondrel\\0$host\\0DEMO.VONDREL" /f >/dev/null
$reg add 'HKLM\Software\Penlow\Connections' /v 'Demo Quen' /t REG_MULTI_SZ /d "Ganth Quen\\0PENLOW.QUEN\\0DEMO.QUEN" /f >/dev/null

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" || -n "${QT_QPA_PLATFORM:-}" ]]; then
  echo "penlow (settings: $PENLOW_REGISTRY)"
  [[ -n "$screenshot" ]] && rm -f "$screenshot"
  build/editor/penlow "${penlow_args[@]}" || status=$?
  if [[ -n "$screenshot" && ! -s "$screenshot" ]]; then
    echo "run.sh: penlow wrote no picture to $screenshot" >&2
    ((status)) || status=1
  fi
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

if ((serve)); then
  echo "devserver keeps running on 127.0.0.1:$port; Ctrl-C stops it"
  trap 'kill -TERM "$server" 2>/dev/null || true' INT TERM
  wait "$server" || true
  trap - EXIT
fi
exit "$status"
