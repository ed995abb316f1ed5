"""The penlow package against the real libraries, registered into a temporary store.

Needs PENLOW_TEST_TAVRIN, PENLOW_TEST_TESTLIB, PENLOW_TEST_REGSVR and PENLOW_TEST_REG (set by
CTest) and the package with its library on PYTHONPATH.
"""

import ctypes
import gc
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import penlow
from penlow import _abi

TAVRIN = os.environ.get("PENLOW_TEST_TAVRIN", "")
TESTLIB = os.environ.get("PENLOW_TEST_TESTLIB", "")
REGSVR = os.environ.get("PENLOW_TEST_REGSVR", "")
REG = os.environ.get("PENLOW_TEST_REG", "")


def _on_threads(work, tags):
    """Runs work(tag) on a thread of its own for each tag, all at once. Returns what each
    reported (work returns None when all went well) or raised, for the test's own thread."""
    failures = []

    def run(tag):
        try:
            failure = work(tag)
        except Exception as e:
            failure = (tag, e)
        if failure is not None:
            failures.append(failure)

    threads = [threading.Thread(target=run, args=(t,)) for t in tags]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return failures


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
        def walk(tag):
            arr = penlow.create("Tavrin.ZelDynArray")
            arr.StringValue = "\xfe".join(f"{tag}{i}" for i in range(1, 51))
            for _ in range(20):
                got = [arr.Field(i).StringValue for i in range(1, arr.Count() + 1)]
                if got != [f"{tag}{i}" for i in range(1, 51)]:
                    return (tag, got[:3])
            return None

        self.assertEqual(_on_threads(walk, "abcd"), [])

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

    def test_numbers_and_texts_at_the_edges(self):
        c = self.c
        described = [(2 ** 31 - 1, "2147483647"), (-2 ** 31, "-2147483648"),
                     (2 ** 31, "2147483648"), (-2 ** 31 - 1, "-2147483649"),  # as floats
                     (2 ** 53, "9.00719925474099E+15"), (-0.5, "-0.5"), (False, "False"),
                     ("a\U0001F600b", "a\U0001F600b")]
        for value, text in described:
            with self.subTest(value=value):
                self.assertEqual(c.Describe(value), text)
        for value, code in [(2 ** 1100, penlow.DISP_E_OVERFLOW), (-2 ** 1100, penlow.DISP_E_OVERFLOW),
                            (penlow.ErrorValue(5), penlow.DISP_E_TYPEMISMATCH)]:
            with self.subTest(value=value), self.assertRaises(penlow.AutomationError) as cm:
                c.Describe(value)
            self.assertEqual(cm.exception.hresult, code)
        # The counter keeps its name as UTF-16, whatever it holds.
        for name in ["", "A\xfeB", "A\0B", "\U0001F600", "a\ud800b\udc00", "\ufeffx",
                     "x" * 5000, "\U0001F600" * 300]:
            with self.subTest(name=name[:10]):
                c.Name = name
                self.assertEqual(c.Name, name)
        c.Value = 0
        self.assertEqual(c.Add("0" * 200 + "5", "0" * 300 + "6"), 11)  # long texts side by side

    def test_results_of_every_kind_the_objects_give(self):
        c = self.c
        c.Value, c.Name = 7, "seven"
        arr = penlow.create("Tavrin.ZelDynArray")
        arr.StringValue = "A\xfeB"
        cases = [(lambda: c.Value, 7), (lambda: c.Name, "seven"), (lambda: c.Describe(), "omitted"),
                 (lambda: c.Swap(1, 2), None), (lambda: c.Item[3], 21), (lambda: arr.Count(), 2),
                 (lambda: arr.ExceptionOnError, False)]
        for get, expected in cases:
            with self.subTest(expected=expected):
                got = get()
                self.assertIs(type(got), type(expected))
                self.assertEqual(got, expected)
        self.assertEqual(c.Child.Value, 8)
        self.assertEqual(c.Parts[:2], [7, "seven"])

    def test_the_member_protocol(self):
        c = self.c
        c.Value = 2
        add = c.Add
        self.assertEqual((add(1), add(1, 2), c.add(1)), (3, 6, 7))
        self.assertEqual((c.Item[2], c.Item(2), c.Item[(2,)]), (14, 14, 14))
        c.Item[(1,)] = 5
        self.assertEqual(c.Value, 4)
        with self.assertRaises(TypeError):
            add(1, B=2)
        with self.assertRaises(AttributeError):
            del c.Item[1]
        with self.assertRaises(penlow.AutomationError) as cm:
            add()
        self.assertEqual(cm.exception.hresult, penlow.DISP_E_PARAMNOTOPTIONAL)

    def test_a_member_keeps_its_object_until_the_object_is_released(self):
        before = self.live()
        counter = penlow.create("Penlow.TestCounter")
        add, item = counter.Add, counter.Item
        del counter
        gc.collect()
        self.assertEqual((add(4), item[2]), (4, 8))
        penlow.release(add._obj)
        for use in (lambda: add(1), lambda: item[2], lambda: item.__setitem__(2, 1)):
            with self.assertRaises(penlow.AutomationError) as cm:
                use()
            self.assertEqual(cm.exception.hresult, penlow.E_HANDLE)
        del add, item
        gc.collect()
        self.assertEqual(self.live(), before)

    def test_each_thread_reads_its_own_failure(self):
        # The library keeps the last failure per thread; threads failing at once must each see
        # their own, whichever runs between a call and the reading of its failure.
        def fail(tag):
            c = penlow.create("Penlow.TestCounter")
            for i in range(300):
                try:
                    c.Fail(f"{tag} {i}")
                except penlow.AutomationError as e:
                    if e.description != f"{tag} {i}":
                        return (tag, i, e.description)
                else:
                    return (tag, i, "no failure")
                if c.Add(1) != i + 1:  # a success in between clears nothing of the others'
                    return (tag, i, "Add")
            return None

        self.assertEqual(_on_threads(fail, "abc"), [])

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


class CallPath(unittest.TestCase):
    def test_the_package_takes_the_call_path_it_was_built_with(self):
        # PENLOW_TEST_FASTCALL (set by CTest): 1 when the C call path was built, 0 when the
        # test asks for the Python one; a module that fails to load would otherwise go unseen.
        expected = os.environ.get("PENLOW_TEST_FASTCALL", "")
        if not expected:
            self.skipTest("PENLOW_TEST_FASTCALL not set")
        self.assertEqual(penlow._fast is not None, expected == "1")
        self.assertEqual(penlow.Member.__mro__[1] is penlow._MemberCalls, expected == "0")


def _snapshot(v):
    """What a variant gives the library, comparable whoever filled it."""
    t = v.type
    if t == _abi.VT_UTF16:
        payload = ctypes.string_at(v.ptr, v.length * 2) if v.length else b""
    elif t == _abi.VT_BYTES:
        payload = ctypes.string_at(v.ptr, v.length) if v.length else b""
    elif t == _abi.VT_ARRAY:
        payload = [_snapshot(v.items[i]) for i in range(v.length)]
    else:
        payload = struct.pack("<Q", v.object)  # the whole value, bit for bit
    return (t, v.reserved, v.lower, v.length, payload)


_INVOKE = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint64, ctypes.c_int32, ctypes.c_uint16,
                           ctypes.POINTER(_abi.Variant), ctypes.c_int32, ctypes.POINTER(_abi.Variant))
_CLEAR = ctypes.CFUNCTYPE(None, ctypes.POINTER(_abi.Variant))


@unittest.skipIf(penlow._fast is None, "the C call path is not in use")
class FastCallAgainstPython(unittest.TestCase):
    """The C call path converts the common kinds itself: each argument must reach the library
    as the Python path's _put_value puts it, each result read as its _take_value reads it.
    The library's entry points are replaced by ones that show what they are given."""

    def setUp(self):
        self.c = penlow.create("Penlow.TestCounter")
        self.calls, self.cleared = [], []
        self.result, self.hr = _abi.Variant(), 0

        def invoke(handle, dispid, flags, args, argc, result):
            self.calls.append((handle, dispid, flags, [_snapshot(args[i]) for i in range(argc)]))
            ctypes.memmove(result, ctypes.byref(self.result), ctypes.sizeof(_abi.Variant))
            return self.hr

        def clear(v):
            self.cleared.append(v.contents.type)
            v.contents.type = _abi.VT_EMPTY  # the test's own memory: nothing to free

        self.fakes = (_INVOKE(invoke), _CLEAR(clear))
        address = [ctypes.cast(f, ctypes.c_void_p).value for f in self.fakes]
        self.addCleanup(penlow._bind_library, _abi.library())
        penlow._bind(*address)

    def expected_args(self, values):
        keep, snaps = [], []
        for i, value in enumerate(values):
            v = _abi.Variant()
            penlow._put_value(value, v, keep, i)
            snaps.append(_snapshot(v))
        return snaps

    def test_arguments_of_every_kind(self):
        class Text(str):
            pass

        class Number(int):
            pass

        values = [None, True, False, 0, -1, 2 ** 31 - 1, -2 ** 31, 2 ** 31, -2 ** 31 - 1, 2 ** 63,
                  2 ** 64, 1.5, -0.0, float("inf"), float("nan"), "", "A\xfeB", "A\0B",
                  "\U0001F600", "\ud800", "x\udc00", "\ufeffx", "x" * 300, "\U0001F600" * 200,
                  "\xfe" * 256, Text("sub"), Number(7), penlow.ErrorValue(5), penlow.Null,
                  penlow.Omitted, b"", b"b\xfe", bytearray(b"ba"), memoryview(b"mv"),
                  [1, "a", [2.5]], penlow.Array(["x"], lower=3), (1, None), self.c]
        handle = self.c._penlow_handle
        for value in values:
            with self.subTest(value=repr(value)[:20]):
                self.calls.clear()
                self.c.Describe(value)
                self.assertEqual(self.calls, [(handle, 5, penlow._METHOD, self.expected_args([value]))])
        # All at once: more than fit in the call's own room, texts one after another in it.
        self.calls.clear()
        self.c.Describe(*values)
        self.assertEqual(self.calls, [(handle, 5, penlow._METHOD, self.expected_args(values))])
        self.calls.clear()
        self.c.Item["\U0001F600", 2] = 3.5
        self.c.Describe[4]  # a get, though the member is a method
        self.c.Add()
        self.assertEqual(self.calls, [(handle, 8, penlow._PUT, self.expected_args(["\U0001F600", 2, 3.5])),
                                      (handle, 5, penlow._GET, self.expected_args([4])),
                                      (handle, 2, penlow._METHOD, [])])

    def test_an_argument_nobody_can_pass(self):
        for values in ([{}], [1, "a", 2 ** 1100], [None] * 9 + [object()]):
            with self.subTest(values=repr(values)[:30]):
                with self.assertRaises(penlow.AutomationError) as expected:
                    self.expected_args(values)
                with self.assertRaises(penlow.AutomationError) as got:
                    self.c.Describe(*values)
                for a in ("hresult", "source", "description", "argument"):
                    self.assertEqual(getattr(got.exception, a), getattr(expected.exception, a), a)
        self.assertEqual(self.calls, [])

    def test_results_of_every_kind(self):
        def v(type_, **fields):
            r = _abi.Variant()
            r.type = type_
            for name, value in fields.items():
                setattr(r, name, value)
            return r

        keep = []

        def text(s):
            data = s.encode("utf-16-le", "surrogatepass")
            keep.append(ctypes.create_string_buffer(data))
            return v(_abi.VT_UTF16, length=len(data) // 2, ptr=ctypes.addressof(keep[-1]))

        def array(items, lower):
            keep.append((_abi.Variant * max(len(items), 1))(*items))
            return v(_abi.VT_ARRAY, length=len(items), lower=lower,
                     items=ctypes.cast(keep[-1], ctypes.POINTER(_abi.Variant)))

        paramnotfound = _abi.DISP_E_PARAMNOTFOUND - 2 ** 32
        results = [v(_abi.VT_EMPTY), v(_abi.VT_NULL), v(_abi.VT_I2, i2=-7), v(_abi.VT_I2, i2=32767),
                   v(_abi.VT_I4, i4=-2 ** 31), v(_abi.VT_I4, i4=2 ** 31 - 1), v(_abi.VT_R8, r8=2.5),
                   v(_abi.VT_R8, r8=-0.0), v(_abi.VT_R8, r8=float("inf")), v(_abi.VT_R8, r8=float("nan")),
                   v(_abi.VT_BOOL, boolean=-1), v(_abi.VT_BOOL, boolean=0), v(_abi.VT_BOOL, boolean=1),
                   v(_abi.VT_ERROR, i4=paramnotfound), v(_abi.VT_ERROR, i4=-2146828287),
                   v(_abi.VT_OBJECT, object=0), text(""), text("A\xfeB"), text("A\0B"),
                   text("\U0001F600"), text("a\ud800"), text("\ufeffx"), text("y" * 3000),
                   array([v(_abi.VT_I4, i4=1), text("x"), v(_abi.VT_EMPTY)], 1), array([], 0),
                   v(0x4242)]
        scalars = {_abi.VT_EMPTY, _abi.VT_NULL, _abi.VT_I2, _abi.VT_I4, _abi.VT_R8, _abi.VT_BOOL,
                   _abi.VT_ERROR}
        for r in results:
            with self.subTest(type=r.type, value=_snapshot(r)[4][:8]):
                self.result, self.cleared = r, []
                try:
                    expected = penlow._take_value(_abi.Variant.from_buffer_copy(r))
                except penlow.AutomationError as e:
                    with self.assertRaises(penlow.AutomationError) as cm:
                        self.c.Describe()
                    self.assertEqual((cm.exception.hresult, cm.exception.description),
                                     (e.hresult, e.description))
                else:
                    got = self.c.Describe()
                    self.assertEqual((type(got), repr(got)), (type(expected), repr(expected)))
                if r.type not in scalars:
                    self.assertEqual(len(self.cleared), 1)  # whatever it held is freed, once

    def test_an_object_result_becomes_the_proxys(self):
        handle = ctypes.c_uint64()
        self.assertEqual(_abi._lib.penlow_create(b"Tavrin.ZelDynArray", ctypes.byref(handle)), 0)
        self.result = _abi.Variant()
        self.result.type, self.result.object = _abi.VT_OBJECT, handle.value
        got = self.c.Describe()
        self.assertEqual(self.cleared, [_abi.VT_EMPTY])  # taken out before the variant is cleared
        self.assertIsInstance(got, penlow.Dispatch)
        self.assertEqual(got._penlow_handle, handle.value)

    def test_a_failure_raises_what_the_python_path_raises(self):
        # What the thread's last real call left is what the failure reads.
        for hr, last_call in ((penlow.DISP_E_EXCEPTION, lambda: _abi._lib.penlow_release(0)),
                              (penlow.E_HANDLE, lambda: _abi._lib.penlow_registry_path())):
            with self.subTest(hr=hex(hr)):
                self.hr = hr - 2 ** 32
                self.result = _abi.Variant()
                last_call()
                expected = _abi.last_error(self.hr)
                with self.assertRaises(penlow.AutomationError) as cm:
                    self.c.Describe()
                self.assertIs(type(cm.exception), type(expected))
                self.assertEqual((cm.exception.hresult, cm.exception.source, cm.exception.description),
                                 (expected.hresult, expected.source, expected.description))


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
