"""A Quen session from Python through quenclodbc (registered in PENLOW_REGISTRY).

    PYTHONPATH=build/python python3 examples/quen_session.py "PENLOW.QUEN;UID=demo;PWD=..."
"""
import sys

import penlow

env = penlow.create("quenclodbc.clsQuenEnvironment")
conn = env.brOpenConnection("ODBC", sys.argv[1])
print("account", conn.brSystem(2))
customers = conn.brOpenFile("CUSTOMERS")
print("city", customers.brReadV("C1001", "CITY").brCString)
programs = conn.brOpenSelectList("SSELECT BP")
print("programs", " ".join(iter(lambda: programs.brItemId if programs.brReadnext() else None, None)))
print("compiled", conn.brCompile("DEMO", "BP", "HELLO"))
try:
    customers.brRead("NO.SUCH.ITEM")
except penlow.AutomationError as e:
    print("error", hex(e.hresult & 0xFFFFFFFF), e.description, "last", env.brError())
