#!/usr/bin/env bash
# The Debian packages as a user meets them: builds them (scripts/package.sh), checks them with
# lintian (no errors) and desktop-file-validate, installs them on this machine with apt, uses
# them from the installed tree only (penlow --help and --format, the editor under a virtual
# display, a devserver started from its unit's command line with rpcping against it, the
# examples built with pkg-config and with find_package, the Python package installed with pip
# into a virtual environment), then removes them and checks that their registrations are gone.
#
# Needs root, as CI has: it installs packages. It refuses to run where Penlow's packages are
# installed already, and whatever happens it purges them again and puts back the machine's
# registry store if there was one.
# Environment: BUILD_DIR (default build), PACKAGE_TEST_SCREENSHOT (a file to keep the picture of
# the installed editor in).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
build=${BUILD_DIR:-build}
packages=(penlow penlow-dev penlow-tools penlow-devserver penlow-runtime)
store=/var/lib/penlow/registry.db
instance=pkgtest
export DEBIAN_FRONTEND=noninteractive

say() { echo "package test: $*"; }
fail() { echo "package test: FAILED: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "run it as root: it installs and removes packages"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
    fail "$p is installed on this machine already; remove it first (apt purge ${packages[*]})"
  fi
done
if odbcinst -q -d -n "Penlow Quen" >/dev/null 2>&1; then
  fail "an ODBC driver \"Penlow Quen\" is registered already (odbcinst -u -d -n \"Penlow Quen\")"
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"
server=""
kept_store=""
cleanup() {
  local status=$?
  if [[ -n "$server" ]] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  local left=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed\|config-files\|half" && left+=("$p")
  done
  if ((${#left[@]})); then
    say "purging ${left[*]}"
    dpkg --purge "${left[@]}" >/dev/null 2>&1 || dpkg --purge --force-remove-reinstreq "${left[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "/var/lib/devserver/$instance" "/etc/devserver/$instance.conf"
  rmdir /etc/devserver 2>/dev/null || true
  if [[ -n "$kept_store" ]]; then
    mkdir -p "$(dirname "$store")"
    mv "$kept_store" "$store"
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
# Stopped from outside, it still cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
# A store made on this machine before (by a tool run without PENLOW_REGISTRY) is not ours to
# remove: it is put aside and comes back at the end.
if [[ -e "$store" ]]; then
  kept_store="$tmp/registry.db.kept"
  mv "$store" "$kept_store"
  say "the machine's registry store is put aside until the end"
fi

# --- build and check the packages
mapfile -t debs < <(scripts/package.sh)
((${#debs[@]} == ${#packages[@]})) || fail "package.sh made ${#debs[@]} packages, not ${#packages[@]}"
say "made ${debs[*]##*/}"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >"$tmp/lintian.log" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$tmp/lintian.log" || true
((lintian_status == 0)) || fail "lintian reports errors"
say "lintian: no errors"

# --- install
apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$tmp/apt-install.log" 2>&1 ||
  { cat "$tmp/apt-install.log"; fail "apt-get install"; }
say "installed"

desktop-file-validate /usr/share/applications/penlow.desktop || fail "desktop-file-validate"
for size in 16 22 24 32 48 64 128 256; do
  [[ -s /usr/share/icons/hicolor/${size}x$size/apps/penlow.png ]] || fail "no ${size}x$size icon"
done
for page in penlow penlow-lsp devserver regsvr reg rpcping tavrin-properties; do
  man -w "$page" >/dev/null || fail "no man page for $page"
done
say "desktop entry, icons and man pages"

# Registrations: the classes in the machine's store (readable by everyone, written by root and
# the group penlow) and the ODBC driver.
moddir=$(dirname "$(dpkg -L penlow-runtime | grep '/penlow/libtavrin.so$')")
/usr/bin/reg query 'HKCR\Tavrin.ZelDynArray\CLSID' >/dev/null || fail "Tavrin.ZelDynArray is not registered"
/usr/bin/reg query 'HKCR\quenclodbc.clsQuenEnvironment\CLSID' >/dev/null ||
  fail "quenclodbc.clsQuenEnvironment is not registered"
/usr/bin/reg export 'HKCR\CLSID' >"$tmp/classes.reg"
grep -q "$moddir/libtavrin.so" "$tmp/classes.reg" || fail "the classes do not name $moddir"
[[ $(stat -c '%U:%G %a' "$store") == "root:penlow 664" ]] || fail "store is $(stat -c '%U:%G %a' "$store")"
odbcinst -q -d -n "Penlow Quen" >"$tmp/driver.ini" || fail "the ODBC driver is not registered"
grep -q "^Driver *= */usr/lib/.*/odbc/libquenodbc.so" "$tmp/driver.ini" || fail "the ODBC driver: $(cat "$tmp/driver.ini")"
# Installing is idempotent: configuring again adds no second count of the driver.
/var/lib/dpkg/info/penlow-runtime.postinst configure 0.1.0 ||
  fail "postinst configure, run a second time"
odbcinst -u -d -n "Penlow Quen" >/dev/null
! odbcinst -q -d -n "Penlow Quen" >/dev/null 2>&1 || fail "a second configure counted the driver twice"
/var/lib/dpkg/info/penlow-runtime.postinst configure 0.1.0 >/dev/null
say "registered in $store and with unixODBC"

# --- the editor
out=$(/usr/bin/penlow --help) || fail "penlow --help"
[[ "$out" == "usage: penlow"* ]] || fail "penlow --help: $out"
printf 'PROGRAM HELLO\n* greet\nIF X THEN\nCRT "A"\nEND ELSE\nCRT "B"\nEND\nFOR I = 1 TO 3\nCRT I\nNEXT I\n' >"$tmp/hello.bas"
cat >"$tmp/hello.expected" <<'EOF'
PROGRAM HELLO
* greet
       IF X THEN
          CRT "A"
       END ELSE
          CRT "B"
       END
       FOR I = 1 TO 3
          CRT I
       NEXT I
EOF
/usr/bin/penlow --format "$tmp/hello.bas" >"$tmp/hello.out" || fail "penlow --format"
diff -u "$tmp/hello.expected" "$tmp/hello.out" || fail "penlow --format formatted differently"
# The language server from the installed tree: its data files from /usr/share/penlow, a program
# with a NEXT of no FOR answered by a diagnostic, and a clean shutdown.
lsp_frame() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
lsp_out=$({
  lsp_frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
  lsp_frame '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///tmp/X","version":1,"text":"NEXT J\n"}}}'
  lsp_frame '{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
  lsp_frame '{"jsonrpc":"2.0","method":"exit"}'
} | /usr/bin/penlow-lsp 2>"$tmp/lsp.log") || { cat "$tmp/lsp.log"; fail "penlow-lsp did not end cleanly"; }
[[ "$lsp_out" == *'"name":"penlow-lsp"'* && "$lsp_out" == *'"source":"penlow"'* ]] || fail "penlow-lsp: $lsp_out"
# A member of the group penlow (as the README asks desktop users to be) starts it: its data files
# come from /usr/share/penlow, and it keeps its settings in the machine's store.
install -d -o nobody "$tmp/nobody"
runuser -u nobody -g penlow -- env HOME="$tmp/nobody" xvfb-run -a /usr/bin/penlow \
  --screenshot "$tmp/nobody/penlow.png" >"$tmp/penlow.log" 2>&1 || { cat "$tmp/penlow.log"; fail "penlow --screenshot"; }
[[ -s "$tmp/nobody/penlow.png" ]] || fail "penlow wrote no picture"
if [[ -n "${PACKAGE_TEST_SCREENSHOT:-}" ]]; then cp "$tmp/nobody/penlow.png" "$PACKAGE_TEST_SCREENSHOT"; fi
# Its messages go to standard error under --screenshot: a missing data file or a store it
# cannot use would show there.
if grep "^penlow: " "$tmp/penlow.log"; then fail "penlow had something to say"; fi
/usr/bin/reg query 'HKLM\Software\Penlow\Options' /v FrameGeometry >/dev/null ||
  fail "penlow kept no settings in the machine's store"
say "penlow --help, --format and a picture of the editor"

# --- devserver, started from its unit's command line as systemd would
unit=/usr/lib/systemd/system/devserver@.service
[[ -f "$unit" ]] || fail "no $unit"
if command -v systemd-analyze >/dev/null; then
  out=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify: $out"
  [[ -z "$out" ]] || fail "systemd-analyze verify: $out"
else
  say "no systemd-analyze here: the unit file is not verified"
fi
user=$(sed -n 's/^User=//p' "$unit")
getent passwd "$user" >/dev/null || fail "the unit's user $user does not exist"
pw=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
runuser -u "$user" -- /usr/bin/devserver --root "/var/lib/devserver/$instance" --init-demo --demo-password "$pw" \
  >/dev/null
mkdir -p /etc/devserver
install -d -o "$user" "$tmp/run"
echo "DEVSERVER_OPTIONS=\"--port 0 --port-file $tmp/run/port --quen-port 0\"" >"/etc/devserver/$instance.conf"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
exec_start=${exec_start//%i/$instance}
# The unit's environment: its own default, then the instance's file.
DEVSERVER_OPTIONS=$(sed -n 's/^Environment=DEVSERVER_OPTIONS=//p' "$unit")
# shellcheck disable=SC1090
. "/etc/devserver/$instance.conf"
eval "set -- ${exec_start//\$DEVSERVER_OPTIONS/$DEVSERVER_OPTIONS}"
say "devserver@$instance: $*"
runuser -u "$user" -- "$@" 2>"$tmp/devserver.log" &
server=$!
for _ in $(seq 1 300); do
  [[ -s "$tmp/run/port" ]] && break
  kill -0 "$server" 2>/dev/null || { cat "$tmp/devserver.log"; fail "devserver did not start"; }
  sleep 0.1
done
[[ -s "$tmp/run/port" ]] || fail "devserver did not start listening"
port=$(cat "$tmp/run/port")
listening=$(ss -Hltn "sport = :$port" | awk '{print $4}')
[[ "$listening" == "127.0.0.1:$port" ]] || fail "devserver listens on \"$listening\", not on the loopback address only"
/usr/bin/rpcping "127.0.0.1:$port" ovcs || fail "rpcping against devserver@$instance"
say "rpcping answered by devserver on 127.0.0.1:$port"

# --- the examples, against the installed development files only
examples=/usr/share/doc/penlow-dev/examples
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "$examples/status.c" $(pkg-config --cflags --libs ovclnt32) -o "$tmp/status"
# shellcheck disable=SC2046
c++ -Wall -Werror "$examples/dynarray.cpp" $(pkg-config --cflags --libs penlow-automation) -o "$tmp/dynarray"
cmake -S "$examples" -B "$tmp/examples" -G Ninja >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "find_package(Penlow)"; }
cmake --build "$tmp/examples" >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "building the examples with CMake"; }
for dir in "$tmp" "$tmp/examples"; do
  out=$(runuser -u nobody -- env -u LD_LIBRARY_PATH "$dir/status" "127.0.0.1:$port" demo "$pw" DEMO.ORVANE \
        CUSTOMERS C1001) || fail "$dir/status: $out"
  [[ "$out" == *"CUSTOMERS C1001: "*" bytes"* ]] || fail "$dir/status did not read a record: $out"
  out=$(runuser -u nobody -- env -u LD_LIBRARY_PATH -u PENLOW_REGISTRY "$dir/dynarray") || fail "$dir/dynarray: $out"
  [[ "$out" == "2 fields" ]] || fail "$dir/dynarray: $out"
done
say "examples built with pkg-config and with find_package, run by a user outside the group penlow"
kill -TERM "$server"
wait "$server" || true
server=""

# --- Python: pip into a virtual environment (Debian's own Python refuses installs outside one);
# setuptools and wheel come from Debian's packages, so nothing is downloaded.
cp -r python "$tmp/python"
/usr/bin/python3 -m venv --system-site-packages "$tmp/venv"
"$tmp/venv/bin/pip" install -q --no-index --no-build-isolation "$tmp/python" >"$tmp/pip.log" 2>&1 ||
  { cat "$tmp/pip.log"; fail "pip install ./python"; }
(cd "$tmp" && env -u LD_LIBRARY_PATH -u PYTHONPATH -u PENLOW_REGISTRY -u PENLOW_AUTOMATION_LIBRARY \
  "$tmp/venv/bin/python" -c "import penlow" ) || fail 'python3 -c "import penlow"'
# A user outside the group penlow scripts the classes registered in the machine's store.
out=$(cd "$tmp" && runuser -u nobody -- env -u LD_LIBRARY_PATH -u PYTHONPATH -u PENLOW_REGISTRY \
  -u PENLOW_AUTOMATION_LIBRARY "$tmp/venv/bin/python" -c '
import penlow
arr = penlow.create("Tavrin.ZelDynArray")
arr.StringValue = "A\xfeB\xfeC"
print(penlow.library_path(), arr.Count())')
[[ "$out" == *"libplatform_automation.so.0 3" ]] || fail "penlow from Python: $out"
say "pip install, import penlow and a Tavrin.ZelDynArray from Python"

# --- removal
apt-get remove -y -qq "${packages[@]}" >"$tmp/apt-remove.log" 2>&1 || { cat "$tmp/apt-remove.log"; fail "apt-get remove"; }
reg="$top/$build/platform/registry/reg"
if [[ -f "$store" ]]; then
  PENLOW_REGISTRY="$store" "$reg" export HKCR >"$tmp/after.reg" || fail "reading the store after removal"
  if grep -E "Tavrin|quenclodbc|libtavrin|libquenclodbc" "$tmp/after.reg"; then
    fail "classes are still registered after removal"
  fi
fi
! odbcinst -q -d -n "Penlow Quen" >/dev/null 2>&1 || fail "the ODBC driver is still registered after removal"
# apt knows removed packages only while they keep configuration files: dpkg purges them all.
dpkg --purge "${packages[@]}" >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log"; fail "dpkg --purge"; }
[[ ! -e /var/lib/penlow ]] || fail "/var/lib/penlow is left after purging"
for f in "$unit" /usr/bin/penlow "$moddir"; do [[ ! -e "$f" ]] || fail "$f is left after purging"; done
say "removed; no class and no driver registered, and purging took the store"

# Removal does not depend on the store: with it gone, the package still goes.
runtime=$(printf '%s\n' "${debs[@]}" | grep '/penlow-runtime_')
dpkg -i "$runtime" >/dev/null
rm -f "$store"
dpkg --purge penlow-runtime >/dev/null || fail "removing penlow-runtime after its store was deleted"
! odbcinst -q -d -n "Penlow Quen" >/dev/null 2>&1 || fail "the ODBC driver is still registered"
say "removal without a store"

echo "package test: passed"
