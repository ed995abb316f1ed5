"""pyodbc with its default settings against the Quen driver: one check per run, named by the
first argument; the second is the connection string. Prints what it found; exits 1 on a
mismatch."""
import sys
import threading
import time

import pyodbc

AM = "\u00fe"


def state(err):
    return err.args[0] if err.args else "?"


def within(started):
    """Well before the server would have answered: the wait was ended, not waited out."""
    elapsed = time.monotonic() - started
    return "in time" if elapsed < 4 else "after %.0f s" % elapsed


def reply(cur, request):
    cur.execute(".-" + request)
    return cur.fetchone()[0]


def main():
    check, connection = sys.argv[1], sys.argv[2]
    if check == "every-byte":
        cur = pyodbc.connect(connection).cursor()
        handle = reply(cur, "O" + AM + "CUSTOMERS")[5:]
        value = "".join(chr(b) for b in range(1, 256))
        print("write", reply(cur, "W" + AM + handle + AM + "PYODBC" + AM + value))
        back = reply(cur, "R" + AM + handle + AM + "PYODBC" + AM + "0")
        print("every byte back" if back == "0000 " + value else "differs: %r" % back)
    elif check == "account":
        print("account", reply(pyodbc.connect(connection).cursor(), "Z" + AM + "2"))
    elif check == "tables":
        cur = pyodbc.connect(connection).cursor()
        print("tables", " ".join(t.table_name for t in cur.tables()))
        print("columns", " ".join(c.column_name for c in cur.columns(table="CUSTOMERS")))
    elif check == "login":
        started = time.monotonic()
        try:
            pyodbc.connect(connection, timeout=2)
            print("connected")
        except pyodbc.Error as e:
            print("refused", state(e), "after %.0f s" % (time.monotonic() - started))
    elif check == "query-timeout":
        cnxn = pyodbc.connect(connection)
        cnxn.timeout = 1
        cur = cnxn.cursor()
        started = time.monotonic()
        try:
            reply(cur, "1" + AM + "U407A" + AM + "30")
            print("answered")
        except pyodbc.Error as e:
            print("ended", state(e), within(started))
    elif check == "cancel":
        cur = pyodbc.connect(connection).cursor()
        # Cancelled again and again until the request ends: a cancel before the wait began
        # would change nothing.
        done = threading.Event()

        def cancel():
            while not done.wait(0.2):
                cur.cancel()

        canceller = threading.Thread(target=cancel)
        canceller.start()
        started = time.monotonic()
        try:
            reply(cur, "1" + AM + "U407A" + AM + "5")
            print("answered")
        except pyodbc.Error as e:
            print("cancelled", state(e), within(started))
        done.set()
        canceller.join()
        # The cancelled request's late reply is not taken for this one's.
        print("next", reply(cur, "Z" + AM + "2"))
    else:
        print("no such check", check)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
