#!/usr/bin/env bash
# devserver against a server users know: one client reading 100-byte values, request and
# reply at a time, from devserver (its read benchmark) and from Redis (redis-benchmark GET),
# back to back on this machine. Prints both rates and their ratio (devserver / Redis: above 1,
# devserver answers more requests a second), devserver's 16-client rate against its 1-client
# rate, and the same for a raw socket ping-pong of the same bytes measured in the same run: no
# server that answers each request over TCP can beat it, so its ratio to Redis is the most
# devserver's can reach on this machine.
#
# Usage: bench/redis_compare.sh [BUILD_DIR]   (default build; needs bench/devserver_bench built)
# Redis is a benchmark-only dependency: this script installs redis-server and redis-tools with
# apt when they are missing; nothing else in the project needs them.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
bench="$build/bench/devserver_bench"
[[ -x "$bench" ]] || { echo "redis_compare: $bench is not built (cmake --build $build --target devserver_bench)" >&2; exit 2; }

if ! command -v redis-server >/dev/null || ! command -v redis-benchmark >/dev/null; then
  echo "redis_compare: installing redis-server and redis-tools (benchmark only)" >&2
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends redis-server redis-tools >/dev/null
fi

tmp=$(mktemp -d)
redis_pid=""
cleanup() {
  [[ -n "$redis_pid" ]] && kill "$redis_pid" 2>/dev/null && wait "$redis_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# A private Redis on a free loopback port, no persistence.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
redis-server --port "$port" --bind 127.0.0.1 --save "" --appendonly no --dir "$tmp" --daemonize no \
  >"$tmp/redis.log" 2>&1 &
redis_pid=$!
for _ in $(seq 1 100); do redis-cli -p "$port" ping >/dev/null 2>&1 && break; sleep 0.05; done
redis-cli -p "$port" set key:000000000001 "$(head -c 100 /dev/zero | tr '\0' r)" >/dev/null

"$bench" --benchmark_filter='BM_devserver_read_100B|BM_raw_pingpong_read_sized' --benchmark_min_time=2 \
  --benchmark_out="$tmp/devserver.json" --benchmark_out_format=json >/dev/null 2>&1
redis=$(redis-benchmark -p "$port" -c 1 -P 1 -d 100 -t get -n 200000 -r 1 --csv 2>/dev/null |
  awk -F'"' '/GET/ { print $4 }')

python3 - "$tmp/devserver.json" "$redis" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
one = runs["BM_devserver_read_100B/real_time/threads:1"]["items_per_second"]
many = runs["BM_devserver_read_100B/real_time/threads:16"]["items_per_second"]
raw_one = runs["BM_raw_pingpong_read_sized/real_time/threads:1"]["items_per_second"]
raw_many = runs["BM_raw_pingpong_read_sized/real_time/threads:16"]["items_per_second"]
redis = float(sys.argv[2])
print(f"devserver read of a 100-byte record, 1 client:  {one:12.0f} requests/s")
print(f"devserver read of a 100-byte record, 16 clients: {many:12.0f} requests/s ({many / one:.2f}x one client)")
print(f"raw ping-pong of the same bytes, 1 client:      {raw_one:12.0f} requests/s")
print(f"raw ping-pong of the same bytes, 16 clients:    {raw_many:12.0f} requests/s ({raw_many / raw_one:.2f}x one client)")
print(f"Redis GET of a 100-byte value, 1 client:        {redis:12.0f} requests/s")
print(f"ratio devserver / Redis, 1 client: {one / redis:.2f} (raw ping-pong / Redis: {raw_one / redis:.2f})")
PY
