"""The penlow package against the real libraries, registered into a temporary store.

Needs PENLOW_TEST_TAVRIN, PENLOW_TEST_TESTLIB, PENLOW_TEST_REGSVR and PENLOW_TEST_REG (set by
CTest) and the package with its library on PYTHONPATH.
"""

import ctypes
import gc
import os
import subprocess
import sys
import tempfile
import unittest

import penlow

TAVRIN = os.environ.get("PENLOW_TEST_TAVRIN", "")
TESTLIB = os.environ.get("PENLOW_TEST_TESTLIB", "")
REGSVR = os.environ.get("PENLOW_TEST_REGSVR", "")
REG = os.environ.get("PENLOW_TEST_REG", "")


def setUpModule():
    for name, path in [("TAVRIN", TAVRIN), ("TESTLIB", TESTLIB), ("REGSVR", REGSVR), ("REG", REG)]:
        if not os.path.exists(path):
            raise RuntimeError(f"PENLOW_TEST_{name} does not name a file: {path!r}")
    global _dir
    _dir = tempfile.TemporaryDirectory(prefix="penlow-py-")
    store = os.path.join(_dir.name, "registry.db")
    assert penlow.registry_path(store) == store
    for lib in (TAVRIN, TESTLIB):
        subprocess.run([REGSVR, "/s", lib], check=True)


def tearDownModule():
    gc.collect()
    _dir.cleanup()


class DynamicArray(unittest.TestCase):
    def setUp(self):
        self.arr = penlow.create("Tavrin.ZelDynArray")

    def test_every_byte_value_round_trips_through_string_value(self):
        arr = self.arr
        for b in range(1, 256):
            for written in (f"A{chr(b)}Z", bytes([0x41, b, 0x5A])):
                arr.StringValue = written
                self.assertEqual(arr.StringValue, f"A{chr(b)}Z", (b, written))
                self.assertEqual(arr.Length(), 3)
        everything = "".join(map(chr, range(1, 256)))
        arr.StringValue = everything
        self.assertEqual(arr.StringValue, everything)
        self.assertEqual(arr.Length(), 255)
        # The property stops at NUL as the object says; Replace carries it, and reading gives it.
        arr.StringValue = "A\0B"
        self.assertEqual(arr.StringValue, "A")
        arr.Replace("A\0B")
        self.assertEqual(arr.StringValue, "A\0B")

    def test_windows_1252_characters_become_their_bytes(self):
        self.arr.StringValue = "\u20ac\u201a\u0178\u4e2d"
        self.assertEqual(self.arr.StringValue, "\x80\x82\x9f?")

    def test_walks_fields_values_and_subvalues(self):
        arr = self.arr
        arr.StringValue = "A\xfeB\xfdC\xfcD\xfeE"
        self.assertEqual(arr.Count(), 3)
        self.assertEqual([arr.Field(i).StringValue for i in range(1, arr.Count() + 1)],
                         ["A", "B\xfdC\xfcD", "E"])
        self.assertEqual(arr.Field(2).Count(), 2)
        self.assertEqual(arr.Value(2, 2).StringValue, "C\xfcD")
        self.assertEqual(arr.SubValue(2, 2, 2).StringValue, "D")
        field = arr.Field(3)
        self.assertIsInstance(field, penlow.Dispatch)
        field.StringValue = "X"
        arr.Field(-1).StringValue = "appended"
        self.assertEqual(arr.StringValue, "A\xfeB\xfdC\xfcD\xfeX\xfeappended")
        self.assertEqual(arr.Error, 0)
        self.assertEqual(arr.stringvalue, arr.STRINGVALUE)  # any case

    def test_dir_lists_the_member_table(self):
        names = dir(self.arr)
        for n in ("StringValue", "TextValue", "Field", "Value", "SubValue", "Count", "Error", "Ins"):
            self.assertIn(n, names)
        self.assertEqual(len(names), len(set(names)))
        self.assertIn("The number of children", penlow.describe(self.arr, "count"))
        self.assertIn("IZelDynArray", repr(self.arr))

    def test_unknown_member(self):
        with self.assertRaises(penlow.AutomationError) as cm:
            self.arr.Frobnicate
        e = cm.exception
        self.assertEqual(e.hresult, penlow.DISP_E_UNKNOWNNAME)
        self.assertEqual(e.source, "automation")
        self.assertEqual(e.description,
                         'DISP_E_UNKNOWNNAME (0x80020006): IZelDynArray has no member "Frobnicate"')
        self.assertFalse(hasattr(self.arr, "Frobnicate"))
        with self.assertRaises(penlow.AutomationError):
            self.arr.Frobnicate = 1
        with self.assertRaises(AttributeError):
            getattr(self.arr, "Count\0")

    def test_unknown_progid(self):
        with self.assertRaises(penlow.AutomationError) as cm:
            penlow.create("Tavrin.NoSuchClass")
        e = cm.exception
        self.assertEqual(e.hresult, penlow.CO_E_CLASSSTRING)
        self.assertIn('no class is registered as "Tavrin.NoSuchClass"', e.description)
        self.assertIn(penlow.registry_path(), e.description)
        with self.assertRaises(penlow.AutomationError) as cm:
            penlow.create("Tavrin.ZelDynArray\0")
        self.assertEqual(cm.exception.hresult, penlow.CO_E_CLASSSTRING)

    def test_wrong_argument_counts_and_types(self):
        cases = [
            (lambda a: a.Field(), penlow.DISP_E_PARAMNOTOPTIONAL, 0, "argument 1 (FieldIndex) of \"Field\""),
            (lambda a: a.Field(1, 2), penlow.DISP_E_BADPARAMCOUNT, None, "takes at most 1 argument(s), not 2"),
            (lambda a: a.Value(1, "two"), penlow.DISP_E_TYPEMISMATCH, 1, "argument 2 (ValueIndex)"),
            (lambda a: a.Field(2 ** 40), penlow.DISP_E_OVERFLOW, 0, "is out of range"),
            (lambda a: a.Field({}), penlow.DISP_E_BADVARTYPE, 0, "a dict cannot be passed"),
            (lambda a: setattr(a, "Error", 5), penlow.DISP_E_MEMBERNOTFOUND, None, "\"Error\" of IZelDynArray cannot be set"),
            (lambda a: a.StringValue(), TypeError, None, None),
        ]
        for call, code, argument, text in cases:
            with self.subTest(code=code, text=text):
                if code is TypeError:
                    self.assertRaises(TypeError, call, self.arr)  # a str is not callable
                    continue
                with self.assertRaises(penlow.AutomationError) as cm:
                    call(self.arr)
                self.assertEqual(cm.exception.hresult, code)
                self.assertEqual(cm.exception.argument, argument)
                self.assertIn(text, cm.exception.description)

    def test_released_object_used_again(self):
        arr = penlow.create("Tavrin.ZelDynArray")
        penlow.release(arr)
        for use in (lambda: arr.Count(), lambda: arr.StringValue, lambda: arr.Field(1),
                    lambda: penlow.release(arr), lambda: self.arr.Replace(arr)):
            with self.assertRaises(penlow.AutomationError) as cm:
                use()
            self.assertEqual(cm.exception.hresult, penlow.E_HANDLE)
            self.assertIn("released", cm.exception.description)
        with penlow.create("Tavrin.ZelDynArray") as scoped:
            scoped.StringValue = "x"
        with self.assertRaises(penlow.AutomationError):
            scoped.StringValue


class Counter(unittest.TestCase):
    """The test library's counter: parameters, optional arguments, arrays, objects, errors."""

    def setUp(self):
        self.c = penlow.create("Penlow.TestCounter")

    def live(self):
        lib = ctypes.CDLL(TESTLIB, mode=os.RTLD_NOLOAD | os.RTLD_NOW)
        return lib.TestLibLiveObjects()

    def test_values_of_every_kind(self):
        c = self.c
        cases = [(7, "7"), (2.5, "2.5"), (True, "True"), (None, ""), ("t\xfe", "t\xfe"),
                 (b"b\xfe", "b\xfe"), (penlow.Omitted, "omitted")]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(c.Describe(value), text)
        self.assertEqual(c.Describe(), "omitted")
        c.Value = -5
        self.assertEqual(c.Value, -5)
        c.Value = "12"
        self.assertEqual(c.Add(3), 15)
        self.assertEqual(c.Add(1, 2), 18)
        self.assertEqual(c.WeightedSum([5, 6]), 0 * 5 + 1 * 6)
        self.assertEqual(c.WeightedSum(penlow.Array([10, "20", 30], lower=1)), 10 + 40 + 90)
        with self.assertRaises(penlow.AutomationError) as cm:
            c.Describe(penlow.Null)
        self.assertEqual(cm.exception.hresult, penlow.DISP_E_TYPEMISMATCH)

    def test_properties_with_parameters(self):
        c = self.c
        c.Value = 3
        self.assertEqual(c.Item[4], 12)
        self.assertEqual(c.Item(4), 12)
        c.Item[2] = 10
        self.assertEqual(c.Value, 8)
        self.assertIn("Index times the value", repr(c.Item))

    def test_objects_come_back_as_proxies_and_die_with_them(self):
        before = self.live()
        self.c.Value = 41
        child = self.c.Child
        self.assertIsInstance(child, penlow.Dispatch)
        self.assertEqual(child.Value, 42)
        self.assertEqual(self.c.Describe(child), "42")  # through its default member
        self.assertEqual(self.live(), before + 1)
        del child
        gc.collect()
        self.assertEqual(self.live(), before)

    def test_arrays_come_back_with_their_lower_bound_and_their_objects(self):
        before = self.live()
        self.c.Value = 4
        self.c.Name = "n\xfe"
        parts = self.c.Parts
        self.assertIsInstance(parts, penlow.Array)
        self.assertEqual((parts.lower, parts[:2]), (1, [4, "n\xfe"]))
        self.assertEqual(parts[2].Value, 5)  # the proxy owns the object, the result no more
        self.assertEqual(self.live(), before + 1)
        del parts
        gc.collect()
        self.assertEqual(self.live(), before)

    def test_each_result_is_its_own_whatever_came_before(self):
        # One result variant serves every call of a thread: text, objects and arrays must be
        # handed out whole and freed, a failure in between must leave nothing behind.
        before = self.live()
        c = self.c
        for round_ in range(3):
            c.Value = round_
            c.Name = f"name{round_}\xfe"
            self.assertEqual(c.Name, f"name{round_}\xfe")
            self.assertEqual(c.Value, round_)
            child = c.Child
            self.assertEqual(child.Value, round_ + 1)
            self.assertEqual(c.Describe(), "omitted")
            with self.assertRaises(penlow.AutomationError):
                c.Describe(penlow.Null)
            parts = c.Parts
            self.assertEqual(parts[:2], [round_, f"name{round_}\xfe"])
            self.assertIsNone(c.Describe(None) or None)
            del child, parts
        gc.collect()
        self.assertEqual(self.live(), before)

    def test_threads_each_get_their_own_results(self):
        import threading
        failures = []

        def walk(tag):
            try:
                arr = penlow.create("Tavrin.ZelDynArray")
                arr.StringValue = "\xfe".join(f"{tag}{i}" for i in range(1, 51))
                for _ in range(20):
                    got = [arr.Field(i).StringValue for i in range(1, arr.Count() + 1)]
                    if got != [f"{tag}{i}" for i in range(1, 51)]:
                        failures.append((tag, got[:3]))
                        return
            except Exception as e:  # reported below, on the test's own thread
                failures.append((tag, e))

        threads = [threading.Thread(target=walk, args=(t,)) for t in "abcd"]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])

    def test_members_under_their_own_names_and_any_other_spelling(self):
        c = self.c
        c.Value = 2
        # Reached by the table's spelling or another: the same member, the same kinds of value.
        self.assertEqual((c.Value, c.value, c.VALUE), (2, 2, 2))
        self.assertIsInstance(c.Add, penlow.Member)
        self.assertIsInstance(c.add, penlow.Member)
        self.assertEqual(c.Item(3), c.item(3))  # Add would change the value
        self.assertIn("Index times the value", repr(c.Item))
        self.assertIn("Index times the value", c.item.help)
        self.assertIsInstance(c, penlow.Dispatch)
        # penlow's own methods are never hidden by a member of the same name.
        self.assertTrue(callable(c.save_properties))
        with self.assertRaises(AttributeError):
            c._penlow_handle = 1

    def test_raised_errors_carry_source_description_and_code(self):
        with self.assertRaises(penlow.AutomationError) as cm:
            self.c.Fail("broken \xfe")
        e = cm.exception
        self.assertEqual((e.hresult, e.source, e.description),
                         (penlow.DISP_E_EXCEPTION, "Penlow.TestCounter.1", "broken \xfe"))
        self.assertIn("broken", str(e))

    def test_a_library_that_cannot_be_loaded(self):
        clsid = "{6A3C1E2E-4B5D-4E7F-8A90-1B2C3D4E5F60}"
        for key, data in ((r"HKCR\Penlow.Unloadable\CLSID", clsid),
                          (rf"HKCR\CLSID\{clsid}\InprocServer32", "/nonexistent/libgone.so")):
            subprocess.run([REG, "add", key, "/ve", "/d", data, "/f"], check=True,
                           stdout=subprocess.DEVNULL)
        with self.assertRaises(penlow.AutomationError) as cm:
            penlow.create("Penlow.Unloadable")
        self.assertEqual(cm.exception.hresult, penlow.CO_E_DLLNOTFOUND)
        self.assertEqual(cm.exception.source, "loader")
        self.assertIn("/nonexistent/libgone.so", cm.exception.description)

    def test_an_automation_library_that_cannot_be_loaded(self):
        script = ("import penlow\n"
                  "try:\n    penlow.create('Tavrin.ZelDynArray')\n"
                  "except penlow.AutomationError as e:\n    print(hex(e.hresult), e.source, e.description)\n")
        env = dict(os.environ, PENLOW_AUTOMATION_LIBRARY="/nonexistent/libplatform_automation.so")
        out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                             check=True).stdout
        self.assertIn("0x800401f8 penlow cannot load the automation library", out)
        self.assertIn("/nonexistent/libplatform_automation.so: no such file", out)

    def test_the_default_library_lies_beside_the_package(self):
        self.assertEqual(os.path.dirname(penlow.library_path()), os.path.dirname(penlow.__file__))

    def test_an_installed_package_asks_the_loader_for_the_librarys_soname(self):
        # Installed by pip, the package has no library beside it; the loader finds the
        # installed library by the soname the build gave it.
        from penlow import _abi
        self.assertEqual(_abi.LIBRARY_SONAME, os.environ.get("PENLOW_TEST_SONAME"))
        saved = os.environ.pop(_abi.LIBRARY_ENV, None)
        try:
            self.assertEqual(_abi.library_candidates()[1], _abi.LIBRARY_SONAME)
        finally:
            if saved is not None:
                os.environ[_abi.LIBRARY_ENV] = saved


class SavedProperties(unittest.TestCase):
    def test_every_property_round_trips_and_the_password_stays_out(self):
        values = {"HostName": "host\xfe1", "AccountPath": "/acc", "UserName": "ann",
                  "ConnectionString": "ovcs", "Transport": 2, "DataBaseType": 1,
                  "DefaultLockStrategy": 2, "DefaultReleaseStrategy": 10,
                  "DefaultBlockingStrategy": 1, "ExceptionOnError": True,
                  "ShowConnectDialog": False}
        with penlow.create("Tavrin.ZeloaifCtrl") as s:
            for name, value in values.items():
                setattr(s, name, value)
            s.Password = "secret-word"
            data = s.save_properties()
        self.assertIsInstance(data, bytes)
        self.assertTrue(data.startswith(b"TVPS"))
        self.assertNotIn(b"secret-word", data)
        with penlow.create("Tavrin.ZeloaifCtrl") as t:
            t.Password = "left over"
            t.load_properties(data)
            for name, value in values.items():
                self.assertEqual(getattr(t, name), value, name)
            self.assertEqual(t.Password, "")

    def test_a_damaged_set_loads_nothing_and_says_why(self):
        with penlow.create("Tavrin.ZeloaifCtrl") as s:
            s.HostName = "saved"
            data = s.save_properties()
            s.HostName = "kept"
            for bad in (data[:-1], data[:10], b"", b"XXXX" + data[4:]):
                with self.assertRaises(penlow.AutomationError) as cm:
                    s.load_properties(bad)
                self.assertIn("saved property set", cm.exception.description)
                self.assertEqual(s.HostName, "kept")

    def test_an_object_that_saves_nothing(self):
        with penlow.create("Tavrin.ZelDynArray") as arr:
            with self.assertRaises(penlow.AutomationError) as cm:
                arr.save_properties()
            self.assertEqual(cm.exception.hresult, 0x80004002)


if __name__ == "__main__":
    unittest.main()
