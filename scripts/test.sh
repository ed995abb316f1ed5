#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, then a short libFuzzer run of every fuzz target.
# Also runs the README's run command under a virtual display (SKIP_RUN_CHECK=1 skips it), and
# builds, installs, uses and removes the Debian packages (SKIP_PACKAGE_CHECK=1 skips it).
# Environment: BUILD_DIR (default build-asan), FUZZ_SECONDS (default 20, 0 skips fuzzing).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ccache (when installed) shares compiled objects between clones of this tree.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
# Objects built in another clone are the same objects: the folder is left out of the key.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cd "$top"
"$top/scripts/install-deps.sh"

jobs=$(nproc)
build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENLOW_SANITIZE=ON -DPENLOW_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest_log="$build/ctest-summary.log"
ctest --test-dir "$build" --output-on-failure -j "$jobs" | tee "$ctest_log"

# The README's run command as a new user meets it, under a virtual display and with nobody to
# answer: it builds the Release tree, starts its own devserver, must get both answers (TCP and
# the local pipe) and must leave a picture of the editor.
if [[ "${SKIP_RUN_CHECK:-0}" != 1 ]]; then
  shot="$(cd "$build" && pwd)/run-check.png"
  rm -f "$shot"
  echo "run check: xvfb-run -a scripts/run.sh -- --screenshot $shot"
  xvfb-run -a "$top/scripts/run.sh" -- --screenshot "$shot"
  [[ -s "$shot" ]] || { echo "run check: scripts/run.sh left no picture" >&2; exit 1; }
  echo "run check: passed"
fi

# The Debian packages as a user meets them, from the Release tree the run check built: made,
# checked with lintian, installed, used from the installed tree, removed (SKIP_PACKAGE_CHECK=1
# skips it). It installs packages, so it runs as root.
if [[ "${SKIP_PACKAGE_CHECK:-0}" != 1 ]]; then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo "$top/scripts/package-test.sh"
fi

fuzz_seconds=${FUZZ_SECONDS:-20}
if ((fuzz_seconds > 0)); then
  fbuild=build-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$fbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPENLOW_FUZZ=ON -DPENLOW_TESTS=OFF -DPENLOW_BENCH=OFF
  cmake --build "$fbuild" -j "$jobs" --target fuzz_targets
  for f in "$fbuild"/fuzz/fuzz_*; do
    [[ -x "$f" ]] || continue
    name=$(basename "$f")
    corpus="$fbuild/corpus/$name"
    mkdir -p "$corpus"
    echo "fuzz: $name for ${fuzz_seconds}s"
    "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" "$top/fuzz/seeds/$name" \
      >"$fbuild/$name.log" 2>&1 || { tail -n 60 "$fbuild/$name.log"; exit 1; }
  done
fi

# End with the test runner's own summary, so it is the last thing a reader sees.
grep -E '^[0-9]+% tests passed' "$ctest_log" | tail -n 1
