"""Drive Penlow's automation objects (tavrin, quenclodbc, ...) from Python.

    import penlow
    arr = penlow.create("Tavrin.ZelDynArray")
    arr.StringValue = "A\\xfeB"          # properties read and write as attributes
    arr.Field(2).StringValue             # methods are called; objects come back as proxies
    arr.Count()

Names are the members of the object's member table, in any case; dir(obj) lists them.
Failures raise AutomationError (source, description, hresult). An object is released when its
last proxy goes away, or at once with release(obj) or a with block.

Values: None <-> empty, Null <-> null, bool, int (32-bit; larger ones travel as float), float,
str (any character; the objects keep bytes: U+0000..U+00FF are the byte of the same code, the
windows-1252 characters become 0x80..0x9F, anything else "?"), bytes (byte b as U+00bb),
proxies, Omitted for an optional argument left out, lists and tuples (Array for another lower
bound). Text always comes back as str, one character per byte for the objects' data.

Calls go through a small C module (_fastcall) where it was built with the package, else through
ctypes alone; both behave the same. PENLOW_PURE_PYTHON=1 in the environment picks the latter.
"""

import ctypes
import functools
import os
import threading

from . import _abi
from ._abi import AutomationError, UnknownMemberError  # noqa: F401 (the public names)
from ._abi import (CO_E_CLASSSTRING, CO_E_DLLNOTFOUND, DISP_E_BADPARAMCOUNT,  # noqa: F401
                   DISP_E_BADVARTYPE, DISP_E_EXCEPTION, DISP_E_MEMBERNOTFOUND,
                   DISP_E_OVERFLOW, DISP_E_PARAMNOTOPTIONAL, DISP_E_TYPEMISMATCH,
                   DISP_E_UNKNOWNNAME, E_HANDLE, E_NOTIMPL, REGDB_E_CLASSNOTREG)

__all__ = [
    "create", "release", "registry_path", "describe", "library_path",
    "Dispatch", "Member", "Array", "ErrorValue", "Null", "Omitted",
    "AutomationError", "UnknownMemberError",
]

REGISTRY_ENV = "PENLOW_REGISTRY"

_METHOD, _GET, _PUT = _abi.METHOD, _abi.GET, _abi.PUT


class _Marker:
    __slots__ = ("_name",)

    def __init__(self, name):
        self._name = name

    def __repr__(self):
        return "penlow." + self._name

    def __reduce__(self):
        return self._name


Null = _Marker("Null")
"""The null value (a database's missing value); None stands for empty."""
Omitted = _Marker("Omitted")
"""An optional argument left out, so that later ones can be given."""


class Array(list):
    """A list whose first index is `lower` (automation arrays may start anywhere)."""

    def __init__(self, items=(), lower=0):
        super().__init__(items)
        self.lower = lower

    def __repr__(self):
        return f"penlow.Array({list.__repr__(self)}, lower={self.lower})"


class ErrorValue(int):
    """An error value (a result code) as a value, other than Omitted."""

    def __repr__(self):
        return f"penlow.ErrorValue(0x{self & 0xFFFFFFFF:08X})"


# ---- values ----

def _bad_value(value, index):
    return AutomationError(
        DISP_E_BADVARTYPE, "penlow",
        f"argument {index + 1}: a {type(value).__name__} cannot be passed to an automation object",
        index)


def _put_value(value, v, keep, index):
    if value is None:
        v.type = _abi.VT_EMPTY
    elif value is Null:
        v.type = _abi.VT_NULL
    elif value is Omitted:
        v.type = _abi.VT_ERROR
        v.value.i4 = _abi.DISP_E_PARAMNOTFOUND - 0x100000000
    elif isinstance(value, bool):
        v.type = _abi.VT_BOOL
        v.value.boolean = -1 if value else 0
    elif isinstance(value, ErrorValue):
        v.type = _abi.VT_ERROR
        v.value.i4 = ctypes.c_int32(int(value)).value
    elif isinstance(value, int):
        if -0x80000000 <= value <= 0x7FFFFFFF:
            v.type = _abi.VT_I4
            v.value.i4 = value
        else:
            try:
                v.value.r8 = float(value)  # the member's own conversion reports the overflow
            except OverflowError:
                raise AutomationError(DISP_E_OVERFLOW, "penlow",
                                      f"argument {index + 1}: the number is too large", index) from None
            v.type = _abi.VT_R8
    elif isinstance(value, float):
        v.type = _abi.VT_R8
        v.value.r8 = value
    elif isinstance(value, str):
        data = value.encode("utf-16-le", "surrogatepass")
        keep.append(data)
        v.type = _abi.VT_UTF16
        v.length = len(data) // 2
        v.value.ptr = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
        keep.append(data)
        v.type = _abi.VT_BYTES
        v.length = len(data)
        v.value.ptr = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
    elif isinstance(value, Dispatch):
        v.type = _abi.VT_OBJECT
        v.value.object = value._penlow_handle
    elif isinstance(value, (list, tuple)):
        items = (_abi.Variant * max(len(value), 1))()
        keep.append(items)
        for i, item in enumerate(value):
            _put_value(item, items[i], keep, index)
        v.type = _abi.VT_ARRAY
        v.lower = getattr(value, "lower", 0)
        v.length = len(value)
        v.value.items = ctypes.cast(items, ctypes.POINTER(_abi.Variant))
    else:
        raise _bad_value(value, index)


def _take_value(v):
    """The Python value of a result; objects are taken out of it (it no longer owns them)."""
    t = v.type
    if t == _abi.VT_I4:
        return v.value.i4
    if t == _abi.VT_UTF16:
        return ctypes.string_at(v.value.ptr, v.length * 2).decode("utf-16-le", "surrogatepass")
    if t == _abi.VT_EMPTY:
        return None
    if t == _abi.VT_I2:
        return v.value.i2
    if t == _abi.VT_R8:
        return v.value.r8
    if t == _abi.VT_BOOL:
        return v.value.boolean != 0
    if t == _abi.VT_NULL:
        return Null
    if t == _abi.VT_OBJECT:
        handle = v.value.object
        v.type = _abi.VT_EMPTY
        return Dispatch(handle) if handle else None
    if t == _abi.VT_ERROR:
        code = v.value.i4 & 0xFFFFFFFF
        return Omitted if code == _abi.DISP_E_PARAMNOTFOUND else ErrorValue(code)
    if t == _abi.VT_ARRAY:
        return Array([_take_value(v.value.items[i]) for i in range(v.length)], v.lower)
    raise AutomationError(DISP_E_BADVARTYPE, "penlow", f"a result of type {t} cannot be read")


_SCALARS = frozenset((_abi.VT_EMPTY, _abi.VT_NULL, _abi.VT_I2, _abi.VT_I4, _abi.VT_R8, _abi.VT_BOOL,
                      _abi.VT_ERROR))


# One result variant per thread, reused by every call: it is read (and what it holds freed)
# before the next call on the thread can begin.
_results = threading.local()


def _new_result():
    v = _abi.Variant()
    _results.slot = (v, ctypes.byref(v))
    return _results.slot


def _py_invoke(obj, dispid, flags, args, _VT_I4=_abi.VT_I4, _SCALARS=_SCALARS):
    n = len(args)
    if n:
        keep = []
        arr = (_abi.Variant * n)()
        for i, a in enumerate(args):
            _put_value(a, arr[i], keep, i)
    else:
        arr = None
    try:
        result, ref = _results.slot
    except AttributeError:
        result, ref = _new_result()
    hr = _abi.invoke_prepared(obj._penlow_chandle, dispid, flags, arr, n, ref)
    if hr < 0:
        raise _abi.last_error(hr)
    t = result.type
    if t == _VT_I4:
        return result.i4
    if t in _SCALARS:
        return _take_value(result)  # nothing to free
    try:
        return _take_value(result)
    finally:
        _abi._lib.penlow_variant_clear(ref)


def _accelerator():
    """The C call path (_fastcall.c), or None: not built here, or PENLOW_PURE_PYTHON set."""
    if os.environ.get("PENLOW_PURE_PYTHON", "") not in ("", "0"):
        return None
    try:
        from . import _fastcall
    except ImportError:
        return None
    return _fastcall


_fast = _accelerator()


# What the C call path hands back for the kinds it does not convert itself: the same
# conversions, on its own variants.
def _put_at(value, address, keep, index):
    _put_value(value, _abi.Variant.from_address(address), keep, index)


def _take_at(address):
    return _take_value(_abi.Variant.from_address(address))


def _bind(invoke_address, clear_address):
    """Hands the C call path the library's entry points (and the package's own parts)."""
    _fast.bind(invoke_address, clear_address, Dispatch._penlow_handle, _put_at, _take_at,
               _abi.last_error, ctypes.sizeof(_abi.Variant))


def _bind_library(lib):
    def address(name):
        return ctypes.cast(getattr(lib, name), ctypes.c_void_p).value
    _bind(address("penlow_invoke"), address("penlow_variant_clear"))


if _fast is not None:
    _abi.on_load.append(_bind_library)
    _invoke = _fast.invoke
else:
    _invoke = _py_invoke


# ---- member tables ----

class _Entry:
    """What the member table says of one name."""
    __slots__ = ("name", "dispid", "get_params", "put_params", "method_params", "help", "call_flags")

    def __init__(self, name, dispid):
        self.name, self.dispid = name, dispid
        self.get_params = self.put_params = self.method_params = None
        self.help = ""
        self.call_flags = _METHOD | _GET

    def settle(self):
        """Once the table is read: the invoke flags of obj.Member(args), the method, else the
        property get, else whichever of the two the object has."""
        self.call_flags = _METHOD if self.method_params is not None else \
            _GET if self.get_params is not None else _METHOD | _GET

    def signature(self):
        kinds = []
        if self.method_params is not None:
            kinds.append(f"method({self.method_params} parameters)")
        if self.get_params is not None:
            kinds.append("get" if not self.get_params else f"get[{self.get_params} parameters]")
        if self.put_params is not None:
            kinds.append("put" if not self.put_params else f"put[{self.put_params} parameters]")
        return f"{self.name}: {', '.join(kinds)}"


class _TypeInfo:
    """An interface's members by name, shared by all proxies of the interface."""

    def __init__(self, name, help_text, entries, dynamic):
        self.name, self.help = name, help_text
        self.entries = entries            # lower-cased name -> _Entry
        self.by_id = {e.dispid: e for e in entries.values()}
        self.dynamic = dynamic            # no member table: names are looked up each time
        self.proxy_class = None           # made on first use, see _proxy_class

    def lookup(self, obj, name):
        e = self.entries.get(name.lower())
        if e is not None:
            return e
        if "\0" in name:
            raise UnknownMemberError(DISP_E_UNKNOWNNAME, "penlow", f"{self.name} has no member {name!r}")
        # The layer's own rule decides, and says why not.
        dispid = ctypes.c_int32()
        try:
            encoded = name.encode("utf-8")
        except UnicodeEncodeError:
            raise UnknownMemberError(DISP_E_UNKNOWNNAME, "penlow",
                                     f"{self.name} has no member {name!r}") from None
        hr = _abi._lib.penlow_id_of_name(obj._penlow_handle, encoded, ctypes.byref(dispid))
        if hr < 0:
            raise _abi.last_error(hr)
        e = self.by_id.get(dispid.value)
        if e is None:
            e = _Entry(name, dispid.value)
        return e


_type_infos = {}


def _type_info(handle):
    lib = _abi._lib
    info = _abi.InterfaceInfo()
    hr = lib.penlow_interface(handle, ctypes.byref(info))
    if hr < 0:
        if (hr & 0xFFFFFFFF) == E_NOTIMPL:
            return _TypeInfo("object", "", {}, True)
        raise _abi.last_error(hr)
    iid = info.iid.decode()
    cached = _type_infos.get(iid)
    if cached is not None:
        return cached
    name, help_text, count = _abi._decode(info.name), _abi._decode(info.help), info.members
    entries = {}
    for i in range(count):
        m = _abi.MemberInfo()
        hr = lib.penlow_member(handle, i, ctypes.byref(m))
        if hr < 0:
            raise _abi.last_error(hr)
        mname = _abi._decode(m.name)
        e = entries.setdefault(mname.lower(), _Entry(mname, m.dispid))
        if m.kind == _METHOD:
            e.method_params = m.params
        elif m.kind == _GET:
            e.get_params = m.params
        else:
            e.put_params = m.params
        e.help = e.help or _abi._decode(m.help)
    for e in entries.values():
        e.settle()
    ti = _TypeInfo(name, help_text, entries, False)
    _type_infos[iid] = ti
    return ti


# ---- proxies ----

class _MemberCalls:
    """How a Member calls its object, in Python; the C call path has its own."""
    __slots__ = ("_obj", "_entry")

    def __init__(self, obj, entry):
        self._obj, self._entry = obj, entry

    def __call__(self, *args):
        e = self._entry
        return _invoke(self._obj, e.dispid, e.call_flags, args)

    def __getitem__(self, key):
        return _invoke(self._obj, self._entry.dispid, _GET, key if isinstance(key, tuple) else (key,))

    def __setitem__(self, key, value):
        args = (key if isinstance(key, tuple) else (key,)) + (value,)
        _invoke(self._obj, self._entry.dispid, _PUT, args)


class Member(_fast.Member if _fast is not None else _MemberCalls):
    """A method, or a property with parameters, of one object.

    obj.Method(args) calls it; obj.Prop[args] gets and obj.Prop[args] = value puts a property
    with parameters (obj.Prop(args) gets it too).
    """
    __slots__ = ()

    @property
    def help(self):
        return self._entry.help

    def __repr__(self):
        return f"<penlow.Member {self._entry.signature()}: {self._entry.help}>"


class Dispatch:
    """A proxy of one automation object; members are reached as attributes."""
    __slots__ = ("_penlow_handle", "_penlow_chandle", "_penlow_info", "_penlow_released", "__weakref__")

    def __init__(self, handle):
        object.__setattr__(self, "_penlow_handle", handle)
        object.__setattr__(self, "_penlow_chandle", ctypes.c_uint64(handle))
        object.__setattr__(self, "_penlow_released", False)
        try:
            info = _type_info(handle)
        except BaseException:
            _release(self)
            raise
        object.__setattr__(self, "_penlow_info", info)
        if not info.dynamic:
            object.__setattr__(self, "__class__", _proxy_class(info))

    def __getattr__(self, name):
        if (name.startswith("__") and name.endswith("__")) or name.startswith("_penlow_"):
            raise AttributeError(name)
        info = self._penlow_info
        e = info.lookup(self, name)
        if e.get_params == 0:
            return _invoke(self, e.dispid, _GET, ())
        if info.dynamic and e.method_params is None and e.get_params is None:
            # Without a member table: a property read, or the member itself when it wants
            # arguments or is a method.
            try:
                return _invoke(self, e.dispid, _GET, ())
            except AutomationError as err:
                if err.hresult not in (DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
                                       DISP_E_PARAMNOTOPTIONAL):
                    raise
        return Member(self, e)

    def __setattr__(self, name, value):
        if name in Dispatch.__slots__:
            raise AttributeError(f"{name} is penlow's own")
        e = self._penlow_info.lookup(self, name)
        _invoke(self, e.dispid, _PUT, (value,))

    def __delattr__(self, name):
        raise AttributeError(f"automation members cannot be deleted: {name}")

    def save_properties(self):
        """The object's saved property set (a control's, as a form keeps it) as bytes; the
        password of a session is never in it. AutomationError (E_NOINTERFACE) for an object
        that saves no properties."""
        data = ctypes.POINTER(ctypes.c_ubyte)()
        size = ctypes.c_size_t()
        lib = _abi._lib
        hr = lib.penlow_save_properties(self._penlow_handle, ctypes.byref(data), ctypes.byref(size))
        if hr < 0:
            raise _abi.last_error(hr)
        try:
            return ctypes.string_at(data, size.value)
        finally:
            lib.penlow_free_bytes(data)

    def load_properties(self, data):
        """Applies a saved property set from save_properties(): all of it, or nothing when it is
        damaged (AutomationError says why)."""
        data = bytes(data)
        hr = _abi._lib.penlow_load_properties(self._penlow_handle, data, len(data))
        if hr < 0:
            raise _abi.last_error(hr)

    def __dir__(self):
        return sorted({e.name for e in self._penlow_info.entries.values()})

    def __repr__(self):
        state = " released" if self._penlow_released else ""
        return f"<penlow.Dispatch {self._penlow_info.name} 0x{self._penlow_handle:x}{state}>"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if not self._penlow_released:
            release(self)
        return False

    def __reduce__(self):
        raise TypeError("automation objects cannot be copied or pickled")

    def __del__(self):
        try:
            if not self._penlow_released:
                _release(self)
        except Exception:  # at interpreter exit the library may already be gone
            pass


def _proxy_class(info):
    """A subclass of Dispatch for one interface whose class attributes are its members under
    their own names: reaching one costs neither a failed attribute look-up nor a name look-up.
    Other spellings still go through __getattr__."""
    cls = info.proxy_class
    if cls is not None:
        return cls
    ns = {"__slots__": (), "__module__": __name__, "__qualname__": "Dispatch"}
    for e in info.entries.values():
        if e.name.startswith("__") or hasattr(Dispatch, e.name):
            continue
        if _fast is not None:
            ns[e.name] = _fast.Access(e) if e.get_params == 0 else _fast.Access(e, Member)
        elif e.get_params == 0:
            ns[e.name] = property(lambda self, _e=e: _invoke(self, _e.dispid, _GET, ()))
        else:
            ns[e.name] = property(functools.partial(Member, entry=e))
    cls = info.proxy_class = type("Dispatch", (Dispatch,), ns)
    return cls


def _release(obj):
    object.__setattr__(obj, "_penlow_released", True)
    return _abi._lib.penlow_release(obj._penlow_handle)


# ---- module functions ----

def create(class_name):
    """A new object of the class a ProgID ("Tavrin.ZelDynArray") or "{class id}" names in the
    registry store."""
    lib = _abi.library()
    if not isinstance(class_name, str):
        raise TypeError("the class name is a str")
    try:
        if "\0" in class_name:
            raise UnicodeEncodeError("utf-8", class_name, 0, 1, "NUL")
        encoded = class_name.encode("utf-8")
    except UnicodeEncodeError:
        raise AutomationError(CO_E_CLASSSTRING, "penlow", f"not a class name: {class_name!r}") from None
    handle = ctypes.c_uint64()
    hr = lib.penlow_create(encoded, ctypes.byref(handle))
    if hr < 0:
        raise _abi.last_error(hr)
    return Dispatch(handle.value)


def release(obj):
    """Releases the object now; using it afterwards raises AutomationError (E_HANDLE)."""
    hr = _release(obj)
    if hr < 0:
        raise _abi.last_error(hr)


def registry_path(path=None):
    """The registry store that create() uses; with a path, switches to that store first
    (by setting PENLOW_REGISTRY for this process)."""
    if path is not None:
        os.environ[REGISTRY_ENV] = os.fspath(path)
    return _abi.library().penlow_registry_path().decode("utf-8", "surrogateescape")


def library_path():
    """The automation library in use (loading it if need be)."""
    lib = _abi.library()
    return lib._name


def describe(obj, name=None):
    """Help text: the interface and every member, or one member."""
    info = obj._penlow_info
    if name is not None:
        e = info.lookup(obj, name)
        return f"{e.signature()}\n    {e.help}"
    lines = [f"{info.name}: {info.help}"]
    for e in sorted(info.entries.values(), key=lambda e: e.name.lower()):
        lines.append(f"  {e.signature()}\n      {e.help}")
    return "\n".join(lines)
