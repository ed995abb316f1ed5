#!/usr/bin/env python3
"""Calls per second of ZelDynArray.Count through penlow, against a ctypes call of a C function
that does next to nothing (libc's abs: the floor of any call through ctypes) and a method call on
a plain Python object, all measured in the same run.

    python3 bench/penlow_python_bench.py [BUILD_DIR]      # default: build

Registers BUILD_DIR/objlib/libtavrin.so into a temporary store. Use a Release build for numbers
that mean something (an ASan build needs LD_PRELOAD of libasan, see README).
"""

import ctypes
import os
import subprocess
import sys
import tempfile
import timeit

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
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


def main():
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
        assert arr.Count() == plain.Count() == c_abs(-3) == 3
        scope = {"arr": arr, "plain": plain, "c_abs": c_abs}
        # Interleaved rounds, best of each: the machine's load falls on all three alike.
        rates = {"c_abs(-3)": 0, "plain.Count()": 0, "arr.Count()": 0}
        for _ in range(5):
            for stmt in rates:
                rates[stmt] = max(rates[stmt], best_rate(stmt, scope, repeat=1))
        ctypes_rate, plain_rate, auto_rate = rates.values()
        print(f"ctypes call of abs():      {ctypes_rate:12,.0f} calls/s")
        print(f"plain Python method call:  {plain_rate:12,.0f} calls/s")
        print(f"penlow arr.Count():        {auto_rate:12,.0f} calls/s")
        print(f"ratio (ctypes / penlow):   {ctypes_rate / auto_rate:12.2f}   (time of a call, in ctypes calls)")
        print(f"ratio (plain / penlow):    {plain_rate / auto_rate:12.1f}")
        del arr


if __name__ == "__main__":
    main()
