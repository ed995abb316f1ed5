/* penlow's call path in C: a method call or property read through a proxy spends most of its
 * time in the interpreter and in ctypes, so the common cases are done here. Anything else is
 * handed to the package's Python conversions (_put_value, _take_value), and failures raise what
 * _abi.last_error makes of them, so both paths behave alike; without this module the package
 * does everything in Python.
 *
 * Written against the stable ABI: one .abi3.so serves every CPython from 3.11. It does not link
 * to the automation library: the package hands it the entry points of the library it loaded
 * (bind), so both always use the same one. Calls keep the interpreter lock, as the package's
 * PyDLL calls do: no two Python threads are inside the library at once. */
#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

#include "platform/automation/include/penlow_automation.h"

typedef penlow_hresult (*InvokeFn)(penlow_object, int32_t, uint16_t, const penlow_variant*, int32_t,
                                   penlow_variant*);
typedef void (*ClearFn)(penlow_variant*);

/* What bind() was given. */
static InvokeFn g_invoke;
static ClearFn g_clear;
static PyObject* g_handle;      /* the descriptor of Dispatch's _penlow_handle slot */
static descrgetfunc g_handle_get;
static PyObject* g_put_at;      /* put_at(value, address, keep, index): the Python conversion */
static PyObject* g_take_at;     /* take_at(address): the Python reading of a result */
static PyObject* g_last_error;  /* last_error(hr): the exception of a failed call */

static PyTypeObject* g_member_type;

/* ---- arguments ---- */

/* Most calls fit here; more arguments, or longer texts, take memory of their own. */
enum { kInlineArgs = 8, kInlineUnits = 512 };

typedef struct {
  penlow_variant args[kInlineArgs];
  uint16_t units[kInlineUnits]; /* UTF-16 of the call's texts, one after another */
  size_t units_used;
  PyObject* keep; /* a list: what argument variants point into (texts, the Python path's own) */
} Scratch;

static int keep_list(Scratch* s) {
  if (s->keep == NULL) s->keep = PyList_New(0);
  return s->keep != NULL ? 0 : -1;
}

/* As str.encode("utf-16-le", "surrogatepass"): a lone surrogate travels as it is. */
static int put_text(Scratch* s, PyObject* text, penlow_variant* v) {
  Py_ssize_t n = PyUnicode_GetLength(text);
  if (n < 0) return -1;
  v->type = PENLOW_VT_UTF16;
  if ((size_t)n <= (kInlineUnits - s->units_used) / 2) { /* two units each at most */
    Py_UCS4 chars[kInlineUnits / 2];
    if (n > 0 && PyUnicode_AsUCS4(text, chars, n, 0) == NULL) return -1;
    uint16_t* out = s->units + s->units_used;
    size_t k = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Py_UCS4 c = chars[i];
      if (c >= 0x10000) {
        c -= 0x10000;
        out[k++] = (uint16_t)(0xD800 | (c >> 10));
        out[k++] = (uint16_t)(0xDC00 | (c & 0x3FF));
      } else {
        out[k++] = (uint16_t)c;
      }
    }
    s->units_used += k;
    v->length = (int64_t)k;
    v->value.utf16 = out;
    return 0;
  }
  if (keep_list(s) < 0) return -1;
  PyObject* data = PyUnicode_AsEncodedString(text, "utf-16-le", "surrogatepass");
  if (data == NULL) return -1;
  v->length = (int64_t)(PyBytes_Size(data) / 2);
  v->value.utf16 = (const uint16_t*)PyBytes_AsString(data);
  int kept = PyList_Append(s->keep, data); /* lives as long as the call */
  Py_DECREF(data);
  return kept;
}

static int put_in_python(Scratch* s, PyObject* value, penlow_variant* v, Py_ssize_t index) {
  if (keep_list(s) < 0) return -1;
  PyObject* r = PyObject_CallFunction(g_put_at, "OKOn", value, (unsigned long long)(uintptr_t)v,
                                      s->keep, index);
  Py_XDECREF(r);
  return r != NULL ? 0 : -1;
}

/* Exact types only: subclasses (ErrorValue is an int) take the Python path, which knows them. */
static int put_arg(Scratch* s, PyObject* value, penlow_variant* v, Py_ssize_t index) {
  if (value == Py_None) {
    v->type = PENLOW_VT_EMPTY;
    return 0;
  }
  if (value == Py_True || value == Py_False) {
    v->type = PENLOW_VT_BOOL;
    v->value.boolean = value == Py_True ? -1 : 0;
    return 0;
  }
  if (PyLong_CheckExact(value)) {
    int overflow;
    long i = PyLong_AsLongAndOverflow(value, &overflow);
    if (i == -1 && PyErr_Occurred()) return -1;
    if (!overflow && i >= INT32_MIN && i <= INT32_MAX) {
      v->type = PENLOW_VT_I4;
      v->value.i4 = (int32_t)i;
      return 0;
    }
    /* Larger numbers travel as floats, or fail as the Python path says. */
  } else if (PyFloat_CheckExact(value)) {
    v->type = PENLOW_VT_R8;
    v->value.r8 = PyFloat_AsDouble(value);
    return 0;
  } else if (PyUnicode_CheckExact(value)) {
    return put_text(s, value, v);
  }
  return put_in_python(s, value, v, index);
}

/* ---- results ---- */

static PyObject* take_result(penlow_variant* r) {
  PyObject* value;
  switch (r->type) {
    case PENLOW_VT_EMPTY: Py_RETURN_NONE;
    case PENLOW_VT_I2: return PyLong_FromLong(r->value.i2);
    case PENLOW_VT_I4: return PyLong_FromLong(r->value.i4);
    case PENLOW_VT_R8: return PyFloat_FromDouble(r->value.r8);
    case PENLOW_VT_BOOL: return PyBool_FromLong(r->value.boolean != 0);
    case PENLOW_VT_NULL:
    case PENLOW_VT_ERROR:
      /* Values of the package's own types, with nothing to free. */
      return PyObject_CallFunction(g_take_at, "K", (unsigned long long)(uintptr_t)r);
    case PENLOW_VT_UTF16: {
      int order = -1; /* little-endian; a leading U+FEFF is text, not a byte order mark */
      value = PyUnicode_DecodeUTF16((const char*)r->value.utf16, (Py_ssize_t)r->length * 2,
                                    "surrogatepass", &order);
      break;
    }
    default:
      /* Objects (which the proxy takes out of the variant), arrays, and types nobody knows. */
      value = PyObject_CallFunction(g_take_at, "K", (unsigned long long)(uintptr_t)r);
      break;
  }
  if (value == NULL) { /* the clear runs with no exception pending */
    PyObject *type, *error, *traceback;
    PyErr_Fetch(&type, &error, &traceback);
    g_clear(r);
    PyErr_Restore(type, error, traceback);
  } else {
    g_clear(r);
  }
  return value;
}

/* ---- the call ---- */

static int handle_of(PyObject* obj, penlow_object* out) {
  PyObject* h = g_handle_get(g_handle, obj, (PyObject*)Py_TYPE(obj));
  if (h == NULL) return -1;
  unsigned long long handle = PyLong_AsUnsignedLongLong(h);
  Py_DECREF(h);
  if (handle == (unsigned long long)-1 && PyErr_Occurred()) return -1;
  *out = handle;
  return 0;
}

static PyObject* raise_last_error(penlow_hresult hr) {
  PyObject* e = PyObject_CallFunction(g_last_error, "i", (int)hr);
  if (e != NULL) {
    PyErr_SetObject((PyObject*)Py_TYPE(e), e);
    Py_DECREF(e);
  }
  return NULL;
}

/* Calls the member with the items of `tuple` (or none), then those of `more`. */
static PyObject* invoke(PyObject* obj, int32_t dispid, uint16_t flags, PyObject* tuple, PyObject* const* more,
                        Py_ssize_t n_more) {
  if (g_invoke == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "penlow: the automation library is not loaded");
    return NULL;
  }
  penlow_object handle;
  if (handle_of(obj, &handle) < 0) return NULL;
  Py_ssize_t n_tuple = tuple != NULL ? PyTuple_Size(tuple) : 0;
  if (n_tuple < 0) return NULL;
  Py_ssize_t n = n_tuple + n_more;
  if (n > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "too many arguments");
    return NULL;
  }
  Scratch s;
  s.units_used = 0;
  s.keep = NULL;
  penlow_variant* args = s.args;
  if (n > kInlineArgs) {
    args = PyMem_Calloc((size_t)n, sizeof(penlow_variant));
    if (args == NULL) return PyErr_NoMemory();
  } else {
    memset(args, 0, sizeof(penlow_variant) * (size_t)n);
  }
  PyObject* value = NULL;
  penlow_variant result = penlow_empty();
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* a = i < n_tuple ? PyTuple_GetItem(tuple, i) : more[i - n_tuple];
    if (a == NULL || put_arg(&s, a, &args[i], i) < 0) goto done;
  }
  penlow_hresult hr = g_invoke(handle, dispid, flags, n > 0 ? args : NULL, (int32_t)n, &result);
  value = hr < 0 ? raise_last_error(hr) : take_result(&result);
done:
  if (args != s.args) PyMem_Free(args);
  Py_XDECREF(s.keep);
  return value;
}

/* An entry of the member table: its number and how obj.Member(args) calls it. */
static int entry_numbers(PyObject* entry, int32_t* dispid, uint16_t* call_flags) {
  PyObject* d = PyObject_GetAttrString(entry, "dispid");
  if (d == NULL) return -1;
  long id = PyLong_AsLong(d);
  Py_DECREF(d);
  if (id == -1 && PyErr_Occurred()) return -1;
  PyObject* f = PyObject_GetAttrString(entry, "call_flags");
  if (f == NULL) return -1;
  long flags = PyLong_AsLong(f);
  Py_DECREF(f);
  if (flags == -1 && PyErr_Occurred()) return -1;
  if (id < INT32_MIN || id > INT32_MAX || flags < 0 || flags > UINT16_MAX) {
    PyErr_SetString(PyExc_OverflowError, "member number or flags out of range");
    return -1;
  }
  *dispid = (int32_t)id;
  *call_flags = (uint16_t)flags;
  return 0;
}

/* ---- Member ---- */

typedef struct {
  PyObject_HEAD
  PyObject* obj;
  PyObject* entry;
  int32_t dispid;
  uint16_t call_flags;
} Member;

/* A fresh Member of `type` from its allocator: the object it calls and the entry's numbers. */
static PyObject* member_make(PyTypeObject* type, allocfunc alloc, PyObject* obj, PyObject* entry, int32_t dispid,
                             uint16_t call_flags) {
  Member* m = (Member*)alloc(type, 0);
  if (m == NULL) return NULL;
  m->obj = Py_NewRef(obj);
  m->entry = Py_NewRef(entry);
  m->dispid = dispid;
  m->call_flags = call_flags;
  return (PyObject*)m;
}

static PyObject* member_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  static char* names[] = {"obj", "entry", NULL};
  PyObject *obj, *entry;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:Member", names, &obj, &entry)) return NULL;
  int32_t dispid;
  uint16_t flags;
  if (entry_numbers(entry, &dispid, &flags) < 0) return NULL;
  return member_make(type, (allocfunc)PyType_GetSlot(type, Py_tp_alloc), obj, entry, dispid, flags);
}

static int member_traverse(PyObject* self, visitproc visit, void* arg) {
  Member* m = (Member*)self;
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(m->obj);
  Py_VISIT(m->entry);
  return 0;
}

static int member_clear(PyObject* self) {
  Member* m = (Member*)self;
  Py_CLEAR(m->obj);
  Py_CLEAR(m->entry);
  return 0;
}

static void member_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  member_clear(self);
  freefunc free_ = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_(self);
  Py_DECREF(type);
}

static PyObject* member_call(PyObject* self, PyObject* args, PyObject* kwds) {
  Member* m = (Member*)self;
  if (kwds != NULL && PyDict_Size(kwds) > 0) {
    PyErr_SetString(PyExc_TypeError, "automation members take no keyword arguments");
    return NULL;
  }
  return invoke(m->obj, m->dispid, m->call_flags, args, NULL, 0);
}

/* obj.Prop[args]: a property get with these parameters. */
static PyObject* member_getitem(PyObject* self, PyObject* key) {
  Member* m = (Member*)self;
  if (PyTuple_Check(key)) return invoke(m->obj, m->dispid, PENLOW_GET, key, NULL, 0);
  return invoke(m->obj, m->dispid, PENLOW_GET, NULL, &key, 1);
}

/* obj.Prop[args] = value: a property put, the new value last. */
static int member_setitem(PyObject* self, PyObject* key, PyObject* value) {
  Member* m = (Member*)self;
  if (value == NULL) { /* as for a Python class with __setitem__ and no __delitem__ */
    PyErr_SetString(PyExc_AttributeError, "__delitem__");
    return -1;
  }
  PyObject* r;
  if (PyTuple_Check(key)) {
    r = invoke(m->obj, m->dispid, PENLOW_PUT, key, &value, 1);
  } else {
    PyObject* both[2] = {key, value};
    r = invoke(m->obj, m->dispid, PENLOW_PUT, NULL, both, 2);
  }
  Py_XDECREF(r);
  return r != NULL ? 0 : -1;
}

static PyObject* member_get_obj(PyObject* self, void* closure) {
  (void)closure;
  return Py_NewRef(((Member*)self)->obj);
}

static PyObject* member_get_entry(PyObject* self, void* closure) {
  (void)closure;
  return Py_NewRef(((Member*)self)->entry);
}

static PyGetSetDef member_getset[] = {
    {"_obj", member_get_obj, NULL, NULL, NULL},
    {"_entry", member_get_entry, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot member_slots[] = {
    {Py_tp_doc, "How a penlow.Member calls its object."},
    {Py_tp_new, member_new},
    {Py_tp_traverse, member_traverse},
    {Py_tp_clear, member_clear},
    {Py_tp_dealloc, member_dealloc},
    {Py_tp_call, member_call},
    {Py_mp_subscript, member_getitem},
    {Py_mp_ass_subscript, member_setitem},
    {Py_tp_getset, member_getset},
    {0, NULL},
};

static PyType_Spec member_spec = {
    "penlow._fastcall.Member", sizeof(Member), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, member_slots};

/* ---- the proxy classes' attributes ---- */

/* One member of an interface on its proxy class: reading it makes a Member of that class
 * (a subclass of Member) for the object, or, for a property without parameters, reads it. */
typedef struct {
  PyObject_HEAD
  PyObject* entry;
  PyTypeObject* member_type; /* NULL: the property is read */
  allocfunc alloc;
  int32_t dispid;
  uint16_t call_flags;
} Access;

static PyObject* access_make(PyTypeObject* type, PyObject* entry, PyTypeObject* member_type) {
  int32_t dispid;
  uint16_t flags;
  if (entry_numbers(entry, &dispid, &flags) < 0) return NULL;
  allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
  Access* a = (Access*)alloc(type, 0);
  if (a == NULL) return NULL;
  a->entry = Py_NewRef(entry);
  if (member_type != NULL) {
    a->member_type = (PyTypeObject*)Py_NewRef((PyObject*)member_type);
    a->alloc = (allocfunc)PyType_GetSlot(member_type, Py_tp_alloc);
  }
  a->dispid = dispid;
  a->call_flags = flags;
  return (PyObject*)a;
}

static PyObject* access_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  static char* names[] = {"entry", "member_type", NULL};
  PyObject *entry, *member_type = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:Access", names, &entry, &member_type)) return NULL;
  if (member_type != NULL && member_type != Py_None &&
      !(PyType_Check(member_type) && PyType_IsSubtype((PyTypeObject*)member_type, g_member_type))) {
    PyErr_SetString(PyExc_TypeError, "member_type must be a subclass of penlow._fastcall.Member");
    return NULL;
  }
  return access_make(type, entry, member_type == Py_None ? NULL : (PyTypeObject*)member_type);
}

static PyObject* access_get(PyObject* self, PyObject* obj, PyObject* type) {
  (void)type;
  Access* a = (Access*)self;
  if (obj == NULL || obj == Py_None) return Py_NewRef(self);
  if (a->member_type == NULL) return invoke(obj, a->dispid, PENLOW_GET, NULL, NULL, 0);
  return member_make(a->member_type, a->alloc, obj, a->entry, a->dispid, a->call_flags);
}

static int access_traverse(PyObject* self, visitproc visit, void* arg) {
  Access* a = (Access*)self;
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(a->entry);
  Py_VISIT((PyObject*)a->member_type);
  return 0;
}

static int access_clear(PyObject* self) {
  Access* a = (Access*)self;
  Py_CLEAR(a->entry);
  Py_CLEAR(a->member_type);
  return 0;
}

static void access_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  access_clear(self);
  freefunc free_ = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_(self);
  Py_DECREF(type);
}

static PyObject* access_get_entry(PyObject* self, void* closure) {
  (void)closure;
  return Py_NewRef(((Access*)self)->entry);
}

static PyGetSetDef access_getset[] = {
    {"entry", access_get_entry, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot access_slots[] = {
    {Py_tp_doc, "Access(entry, member_type=None): a member on a proxy class; without member_type, "
                "a property without parameters, read on access."},
    {Py_tp_new, access_new},
    {Py_tp_descr_get, access_get},
    {Py_tp_traverse, access_traverse},
    {Py_tp_clear, access_clear},
    {Py_tp_dealloc, access_dealloc},
    {Py_tp_getset, access_getset},
    {0, NULL},
};

static PyType_Spec access_spec = {"penlow._fastcall.Access", sizeof(Access), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, access_slots};

/* ---- module functions ---- */

static PyObject* fast_bind(PyObject* module, PyObject* args) {
  (void)module;
  unsigned long long invoke_address, clear_address;
  Py_ssize_t variant_size;
  PyObject *handle, *put_at, *take_at, *last_error;
  if (!PyArg_ParseTuple(args, "KKOOOOn:bind", &invoke_address, &clear_address, &handle, &put_at, &take_at,
                        &last_error, &variant_size)) {
    return NULL;
  }
  if (invoke_address == 0 || clear_address == 0) {
    PyErr_SetString(PyExc_ValueError, "bind: no entry point");
    return NULL;
  }
  if (variant_size != (Py_ssize_t)sizeof(penlow_variant)) {
    PyErr_Format(PyExc_ValueError, "bind: the package's variant has %zd bytes, this module's %zd",
                 variant_size, (Py_ssize_t)sizeof(penlow_variant));
    return NULL;
  }
  descrgetfunc handle_get = (descrgetfunc)PyType_GetSlot(Py_TYPE(handle), Py_tp_descr_get);
  if (handle_get == NULL) {
    PyErr_SetString(PyExc_TypeError, "bind: the handle is read through a descriptor");
    return NULL;
  }
  if (!PyCallable_Check(put_at) || !PyCallable_Check(take_at) || !PyCallable_Check(last_error)) {
    PyErr_SetString(PyExc_TypeError, "bind: the conversions and last_error are callables");
    return NULL;
  }
  PyObject* old[4] = {g_handle, g_put_at, g_take_at, g_last_error};
  g_handle = Py_NewRef(handle);
  g_handle_get = handle_get;
  g_put_at = Py_NewRef(put_at);
  g_take_at = Py_NewRef(take_at);
  g_last_error = Py_NewRef(last_error);
  g_invoke = (InvokeFn)(uintptr_t)invoke_address;
  g_clear = (ClearFn)(uintptr_t)clear_address;
  for (int i = 0; i < 4; ++i) Py_XDECREF(old[i]);
  Py_RETURN_NONE;
}

static PyObject* fast_invoke(PyObject* module, PyObject* args) {
  (void)module;
  PyObject *obj, *call_args;
  int dispid;
  unsigned short flags;
  if (!PyArg_ParseTuple(args, "OiHO!:invoke", &obj, &dispid, &flags, &PyTuple_Type, &call_args)) return NULL;
  return invoke(obj, dispid, flags, call_args, NULL, 0);
}

static PyMethodDef fast_methods[] = {
    {"bind", fast_bind, METH_VARARGS,
     "bind(invoke_address, clear_address, handle_descriptor, put_at, take_at, last_error, variant_size):\n"
     "the library's penlow_invoke and penlow_variant_clear, and the package's own parts."},
    {"invoke", fast_invoke, METH_VARARGS,
     "invoke(obj, dispid, flags, args): calls a member of a proxy's object, as the package's _invoke."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef fast_module = {
    PyModuleDef_HEAD_INIT, "penlow._fastcall", "penlow's call path in C (optional).", -1, fast_methods,
    NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__fastcall(void) {
  PyObject* m = PyModule_Create(&fast_module);
  if (m == NULL) return NULL;
  PyObject* member_type = PyType_FromSpec(&member_spec);
  PyObject* access_type = member_type != NULL ? PyType_FromSpec(&access_spec) : NULL;
  if (access_type == NULL || PyModule_AddObjectRef(m, "Member", member_type) < 0 ||
      PyModule_AddObjectRef(m, "Access", access_type) < 0) {
    Py_XDECREF(member_type);
    Py_XDECREF(access_type);
    Py_DECREF(m);
    return NULL;
  }
  g_member_type = (PyTypeObject*)member_type; /* the module keeps it too */
  Py_DECREF(access_type);
  return m;
}
