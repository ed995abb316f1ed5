#!/usr/bin/env python3
"""Calls per second of ZelDynArray.Count (and of a property read) through penlow, against a
ctypes call of a C function that does next to nothing (libc's abs: the floor of any call through
ctypes) and a method call on a plain Python object, all measured in the same run; then the same
in a second process on the package's pure Python path (PENLOW_PURE_PYTHON=1), against its own
ctypes baseline.

    python3 bench/penlow_python_bench.py [BUILD_DIR]      # default: build

Registers BUILD_DIR/objlib/libtavrin.so into a temporary store. Use a Release build for numbers
that mean something (an ASan build needs LD_PRELOAD of libasan, see README).
"""

import ctypes
import json
import os
import subprocess
import sys
import tempfile
import timeit

build = os.path.abspath(next((a for a in sys.argv[1:] if not a.startswith("--")), "build"))
sys.path.insert(0, os.path.join(build, "python"))
import penlow  # noqa: E402


class Plain:
    def __init__(self):
        self.items = ["A", "B", "C"]

    def Count(self):
        return len(self.items)


def best_rate(stmt, scope, number=200_000, repeat=5):
    best = min(timeit.repeat(stmt, globals=scope, number=number, repeat=repeat))
    return number / best


def measure():
    """Calls per second of each statement, on whichever path the package took."""
    with tempfile.TemporaryDirectory(prefix="penlow-bench-") as d:
        penlow.registry_path(os.path.join(d, "registry.db"))
        subprocess.run([os.path.join(build, "platform/automation/regsvr"), "/s",
                        os.path.join(build, "objlib/libtavrin.so")], check=True)
        arr = penlow.create("Tavrin.ZelDynArray")
        arr.StringValue = "A\xfeB\xfeC"
        plain = Plain()
        libc = ctypes.CDLL(None)
        c_abs = libc.abs
        c_abs.argtypes, c_abs.restype = [ctypes.c_int], ctypes.c_int
        assert arr.Count() == plain.Count() == c_abs(-3) == 3 and arr.Error == 0
        scope = {"arr": arr, "plain": plain, "c_abs": c_abs}
        # Interleaved rounds, best of each: the machine's load falls on all of them alike.
        rates = {"c_abs(-3)": 0, "plain.Count()": 0, "arr.Count()": 0, "arr.Error": 0}
        for _ in range(5):
            for stmt in rates:
                rates[stmt] = max(rates[stmt], best_rate(stmt, scope, repeat=1))
        del arr
    return rates


def report(rates):
    ctypes_rate, plain_rate, call_rate, get_rate = rates.values()
    print(f"ctypes call of abs():      {ctypes_rate:12,.0f} calls/s")
    print(f"plain Python method call:  {plain_rate:12,.0f} calls/s")
    print(f"penlow arr.Count():        {call_rate:12,.0f} calls/s")
    print(f"penlow arr.Error:          {get_rate:12,.0f} reads/s")
    print(f"ratio (ctypes / penlow):   {ctypes_rate / call_rate:12.2f}   (time of a call, in ctypes calls)")
    print(f"ratio (ctypes / property): {ctypes_rate / get_rate:12.2f}")
    print(f"ratio (plain / penlow):    {plain_rate / call_rate:12.1f}")


def main():
    if "--json" in sys.argv:
        print(json.dumps(measure()))
        return
    print("C call path (_fastcall):" if penlow._fast is not None else
          "C call path not built: pure Python")
    report(measure())
    if penlow._fast is None:
        return
    env = dict(os.environ, PENLOW_PURE_PYTHON="1")
    out = subprocess.run([sys.executable, __file__, build, "--json"], env=env, check=True,
                         capture_output=True, text=True).stdout
    print("\npure Python (PENLOW_PURE_PYTHON=1, a process of its own):")
    report(json.loads(out))


if __name__ == "__main__":
    main()
