"""ctypes declarations of libplatform_automation.so's C interface (penlow_automation.h)."""

import ctypes
import os
import threading

LIBRARY_ENV = "PENLOW_AUTOMATION_LIBRARY"
LIBRARY_NAME = "libplatform_automation.so"
# The installed library's soname: the loader finds it in the system's library folders.
LIBRARY_SONAME = "libplatform_automation.so.0"

# Result codes, as unsigned numbers (the way they are usually written).
E_NOTIMPL = 0x80004001
E_NOINTERFACE = 0x80004002
E_POINTER = 0x80004003
E_HANDLE = 0x80070006
E_INVALIDARG = 0x80070057
CO_E_CLASSSTRING = 0x800401F3
CO_E_DLLNOTFOUND = 0x800401F8
REGDB_E_CLASSNOTREG = 0x80040154
DISP_E_MEMBERNOTFOUND = 0x80020003
DISP_E_PARAMNOTFOUND = 0x80020004
DISP_E_TYPEMISMATCH = 0x80020005
DISP_E_UNKNOWNNAME = 0x80020006
DISP_E_BADVARTYPE = 0x80020008
DISP_E_EXCEPTION = 0x80020009
DISP_E_OVERFLOW = 0x8002000A
DISP_E_BADPARAMCOUNT = 0x8002000E
DISP_E_PARAMNOTOPTIONAL = 0x8002000F

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R8 = 0, 1, 2, 3, 5
VT_UTF16, VT_OBJECT, VT_ERROR, VT_BOOL = 8, 9, 10, 11
VT_UTF8, VT_BYTES, VT_ARRAY = 0x100, 0x101, 0x2000

METHOD, GET, PUT = 1, 2, 4


class Variant(ctypes.Structure):
    pass


class _Value(ctypes.Union):
    _fields_ = [
        ("i2", ctypes.c_int16),
        ("i4", ctypes.c_int32),
        ("r8", ctypes.c_double),
        ("boolean", ctypes.c_int16),
        ("ptr", ctypes.c_void_p),
        ("object", ctypes.c_uint64),
        ("items", ctypes.POINTER(Variant)),
    ]


# The value's members are also the variant's own (v.i4 as v.value.i4), which reads them without
# making an object of the union first.
Variant._anonymous_ = ("value",)
Variant._fields_ = [
    ("type", ctypes.c_uint16),
    ("reserved", ctypes.c_uint16),
    ("lower", ctypes.c_int32),
    ("length", ctypes.c_int64),
    ("value", _Value),
]


class Error(ctypes.Structure):
    _fields_ = [
        ("hresult", ctypes.c_int32),
        ("code", ctypes.c_int32),
        ("argument", ctypes.c_int32),
        ("source", ctypes.c_char_p),
        ("description", ctypes.c_char_p),
    ]


class InterfaceInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("help", ctypes.c_char_p),
        ("iid", ctypes.c_char_p),
        ("members", ctypes.c_int32),
    ]


class MemberInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("help", ctypes.c_char_p),
        ("dispid", ctypes.c_int32),
        ("kind", ctypes.c_uint16),
        ("type", ctypes.c_uint16),
        ("params", ctypes.c_int32),
        ("optional", ctypes.c_int32),
    ]


class AutomationError(Exception):
    """A failed automation call.

    hresult: the error's code (unsigned): what the member raised, else what the call returned.
    source: the raising class's ProgID, "loader", "automation" (the layer) or "penlow".
    description: the text. argument: the 0-based argument behind a conversion failure, or None.
    """

    def __init__(self, hresult, source, description, argument=None):
        self.hresult = hresult & 0xFFFFFFFF
        self.source = source
        self.description = description
        self.argument = argument
        super().__init__(f"{description} (source {source}, code 0x{self.hresult:08X})")


class UnknownMemberError(AutomationError, AttributeError):
    """A member name the object does not have; also an AttributeError, so hasattr() works."""


def _decode(b):
    return b.decode("utf-8", "replace") if b is not None else ""


_lib = None
invoke_prepared = None  # see _declare
_lock = threading.Lock()
# Called with the library once it has loaded, before anyone can use it (the package's C call
# path takes its entry points here).
on_load = []


def _declare(lib):
    u64, i32, u16 = ctypes.c_uint64, ctypes.c_int32, ctypes.c_uint16
    pv = ctypes.POINTER(Variant)
    table = {
        "penlow_create": (i32, [ctypes.c_char_p, ctypes.POINTER(u64)]),
        "penlow_release": (i32, [u64]),
        "penlow_id_of_name": (i32, [u64, ctypes.c_char_p, ctypes.POINTER(i32)]),
        "penlow_invoke": (i32, [u64, i32, u16, pv, i32, pv]),
        "penlow_variant_clear": (None, [pv]),
        "penlow_last_error": (i32, [ctypes.POINTER(Error)]),
        "penlow_interface": (i32, [u64, ctypes.POINTER(InterfaceInfo)]),
        "penlow_member": (i32, [u64, i32, ctypes.POINTER(MemberInfo)]),
        "penlow_registry_path": (ctypes.c_char_p, []),
        "penlow_save_properties": (i32, [u64, ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
                                         ctypes.POINTER(ctypes.c_size_t)]),
        "penlow_load_properties": (i32, [u64, ctypes.c_char_p, ctypes.c_size_t]),
        "penlow_free_bytes": (None, [ctypes.POINTER(ctypes.c_ubyte)]),
    }
    for name, (restype, argtypes) in table.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    # The same entry without argtypes, for calls through a proxy: they pass ready ctypes values
    # (the handle as c_uint64, the result by reference), which ctypes hands on as they are,
    # where argtypes would convert and check each of the six on every call.
    global invoke_prepared
    invoke_prepared = lib["penlow_invoke"]
    invoke_prepared.restype = i32


def library_candidates():
    """Where the library is looked for, in order."""
    explicit = os.environ.get(LIBRARY_ENV)
    if explicit:
        return [explicit]
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    # Then the loader's own search (LD_LIBRARY_PATH, the system's folders): an installed
    # penlow-runtime by its soname, else a development link.
    return [beside, LIBRARY_SONAME, LIBRARY_NAME]


def library():
    """The loaded automation library; AutomationError (CO_E_DLLNOTFOUND) when it cannot load."""
    global _lib
    if _lib is not None:
        return _lib
    with _lock:
        if _lib is None:
            failures = []
            for path in library_candidates():
                if os.sep in path and not os.path.exists(path):
                    failures.append(f"{path}: no such file")
                    continue
                try:
                    # PyDLL keeps the interpreter lock during calls: the objects belong to one
                    # thread at a time, and this way no two Python threads are inside at once.
                    lib = ctypes.PyDLL(path)
                    _declare(lib)
                except (OSError, AttributeError) as e:
                    failures.append(f"{path}: {e}")
                    continue
                for hook in on_load:
                    hook(lib)
                _lib = lib
                break
            else:
                raise AutomationError(
                    CO_E_DLLNOTFOUND, "penlow",
                    "cannot load the automation library (set " + LIBRARY_ENV + "): " +
                    "; ".join(failures))
    return _lib


def last_error(hr):
    """The AutomationError for a failed call that returned hr."""
    e = Error()
    if not _lib.penlow_last_error(ctypes.byref(e)):
        return AutomationError(hr, "automation", f"call failed with 0x{hr & 0xFFFFFFFF:08X}")
    cls = UnknownMemberError if (e.hresult & 0xFFFFFFFF) == DISP_E_UNKNOWNNAME else AutomationError
    return cls(e.code, _decode(e.source), _decode(e.description),
               e.argument if e.argument >= 0 else None)
