"""pip install ./python: the package with its C call path (penlow/_fastcall.c) where that can be
built, which takes a C compiler, Python's headers (python3-dev) and the automation library's C
header, from this source tree or else from an installed penlow-dev (pkg-config). Without any of
them the package installs as it is, making its calls through ctypes alone."""

import os
import subprocess
import sys

from setuptools import Extension, setup

HEADER = os.path.join("platform", "automation", "include", "penlow_automation.h")


def header_root():
    """The folder that the module's #include of HEADER starts from, or None."""
    roots = [os.path.dirname(os.path.dirname(os.path.abspath(__file__)))]
    try:
        roots.append(subprocess.run(["pkg-config", "--variable=includedir", "penlow-automation"],
                                    capture_output=True, text=True, check=True).stdout.strip())
    except (OSError, subprocess.CalledProcessError):
        pass
    return next((r for r in roots if r and os.path.isfile(os.path.join(r, HEADER))), None)


root = header_root()
if root is None:
    print("penlow: no " + os.path.basename(HEADER) + " here or from penlow-dev: installing without "
          "the C call path", file=sys.stderr)
    extensions, options = [], {}
else:
    # optional: a machine without a compiler or Python's headers still gets the package.
    extensions = [Extension("penlow._fastcall", ["penlow/_fastcall.c"], include_dirs=[root],
                            py_limited_api=True, optional=True)]
    options = {"bdist_wheel": {"py_limited_api": "cp311"}}

setup(ext_modules=extensions, options=options)
