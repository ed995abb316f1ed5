/* Late-bound automation calls through a plain C interface, for scripting languages and C
 * programs: create an object by ProgID or class identifier through the registry store, get
 * and put its properties and call its methods by member name, read what went wrong.
 *
 * Exported by libplatform_automation.so with C linkage. Every function that can fail returns
 * a result code: negative on failure (the automation layer's codes, PENLOW_* below), 0 or 1 on
 * success. After a failure penlow_last_error() tells the source, description and code.
 *
 * Objects are handles, not pointers: a released or made-up handle gives PENLOW_E_HANDLE,
 * never a crash. Each handle holds one reference to its object; penlow_release drops it.
 * The objects themselves belong to one thread at a time (single-threaded apartment): callers
 * must not enter the same object from two threads at once.
 *
 * Text and the object libraries' bytes (the ANSI code page, code page 1252):
 *   The objects keep single bytes. Text they hand out has one character per byte, of the same
 *   code: byte b comes out as U+00bb, so the marks 0xFF..0xFB come out as U+00FF..U+00FB and
 *   the SQL null 0x80 as U+0080. Text they take is turned into bytes one character at a time:
 *   U+0000..U+00FF keep their code; the windows-1252 characters of 0x80..0x9F (U+20AC euro
 *   sign to 0x80, U+201A to 0x82, ... U+0178 to 0x9F) become those bytes; anything else
 *   becomes "?" (0x3F), a surrogate pair one "?". So every byte value round-trips when it is
 *   sent as U+00bb, as PENLOW_VT_UTF16 (the unit 0x00bb), PENLOW_VT_UTF8 (its two-byte UTF-8
 *   form, C2 xx or C3 xx) or PENLOW_VT_BYTES (the byte itself). Note that a bare byte 0x80..0xFF
 *   in PENLOW_VT_UTF8 text is malformed UTF-8: it becomes U+FFFD and so "?"; send raw bytes as
 *   PENLOW_VT_BYTES. A property stops at the first NUL where the object says so.
 */
#ifndef PENLOW_AUTOMATION_H
#define PENLOW_AUTOMATION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PENLOW_API __attribute__((visibility("default")))

typedef int32_t penlow_hresult;
/* An object handle; 0 is no object. */
typedef uint64_t penlow_object;

/* Result codes the interface itself gives (the members and the loader give others). */
#define PENLOW_S_OK ((penlow_hresult)0)
#define PENLOW_E_NOTIMPL ((penlow_hresult)0x80004001u)     /* no member table */
#define PENLOW_E_NOINTERFACE ((penlow_hresult)0x80004002u) /* the object does not offer that */
#define PENLOW_E_POINTER ((penlow_hresult)0x80004003u)     /* a required pointer was null */
#define PENLOW_E_HANDLE ((penlow_hresult)0x80070006u)      /* released or unknown handle */
#define PENLOW_E_OUTOFMEMORY ((penlow_hresult)0x8007000Eu)
#define PENLOW_E_INVALIDARG ((penlow_hresult)0x80070057u)
#define PENLOW_CO_E_CLASSSTRING ((penlow_hresult)0x800401F3u) /* no such ProgID */
#define PENLOW_REGDB_E_CLASSNOTREG ((penlow_hresult)0x80040154u)
#define PENLOW_CO_E_DLLNOTFOUND ((penlow_hresult)0x800401F8u)      /* the class's library did not load */
#define PENLOW_DISP_E_MEMBERNOTFOUND ((penlow_hresult)0x80020003u) /* e.g. a put of a read-only property */
#define PENLOW_DISP_E_PARAMNOTFOUND ((penlow_hresult)0x80020004u)
#define PENLOW_DISP_E_TYPEMISMATCH ((penlow_hresult)0x80020005u)
#define PENLOW_DISP_E_UNKNOWNNAME ((penlow_hresult)0x80020006u)
#define PENLOW_DISP_E_BADVARTYPE ((penlow_hresult)0x80020008u)
#define PENLOW_DISP_E_EXCEPTION ((penlow_hresult)0x80020009u) /* the member raised an error */
#define PENLOW_DISP_E_BADINDEX ((penlow_hresult)0x8002000Bu)
#define PENLOW_DISP_E_OVERFLOW ((penlow_hresult)0x8002000Au)
#define PENLOW_DISP_E_BADPARAMCOUNT ((penlow_hresult)0x8002000Eu)
#define PENLOW_DISP_E_PARAMNOTOPTIONAL ((penlow_hresult)0x8002000Fu)

/* Variant types: the automation layer's numbers, plus two more forms of text for input. */
enum {
  PENLOW_VT_EMPTY = 0,
  PENLOW_VT_NULL = 1,
  PENLOW_VT_I2 = 2,        /* value.i2 */
  PENLOW_VT_I4 = 3,        /* value.i4 */
  PENLOW_VT_R8 = 5,        /* value.r8 */
  PENLOW_VT_UTF16 = 8,     /* value.utf16, length units; every text result has this form */
  PENLOW_VT_OBJECT = 9,    /* value.object (0: no object) */
  PENLOW_VT_ERROR = 10,    /* value.i4 a result code; PENLOW_DISP_E_PARAMNOTFOUND = omitted */
  PENLOW_VT_BOOL = 11,     /* value.boolean: -1 true, 0 false (input: any non-zero is true) */
  PENLOW_VT_UTF8 = 0x100,  /* input only: value.utf8, length bytes */
  PENLOW_VT_BYTES = 0x101, /* input only: value.bytes, length bytes, byte b as U+00bb */
  PENLOW_VT_ARRAY = 0x2000 /* value.items, length of them, indexed from lower */
};

typedef struct penlow_variant {
  uint16_t type;     /* PENLOW_VT_* */
  uint16_t reserved; /* 0 */
  int32_t lower;     /* PENLOW_VT_ARRAY: the index of the first item (often 0 or 1) */
  /* Text: code units (-1 on input: up to a terminating 0); arrays: the number of items. */
  int64_t length;
  union {
    int16_t i2;
    int32_t i4;
    double r8;
    int16_t boolean;
    const char* utf8;
    const uint16_t* utf16;
    const unsigned char* bytes;
    penlow_object object;
    struct penlow_variant* items;
  } value;
} penlow_variant;

/* Ownership: arguments belong to the caller and are only read. A result belongs to the caller
 * until penlow_variant_clear, which frees its text and arrays and releases its objects; to keep
 * an object, copy its handle and set the variant's type to PENLOW_VT_EMPTY before clearing.
 * Result text is UTF-16 with a terminating 0 unit that length does not count. */
PENLOW_API void penlow_variant_clear(penlow_variant* v);

static inline penlow_variant penlow_empty(void) {
  penlow_variant v = {PENLOW_VT_EMPTY, 0, 0, 0, {0}};
  return v;
}
/* The marker for an optional argument left out. */
static inline penlow_variant penlow_omitted(void) {
  penlow_variant v = penlow_empty();
  v.type = PENLOW_VT_ERROR;
  v.value.i4 = PENLOW_DISP_E_PARAMNOTFOUND;
  return v;
}
static inline penlow_variant penlow_i4(int32_t i) {
  penlow_variant v = penlow_empty();
  v.type = PENLOW_VT_I4;
  v.value.i4 = i;
  return v;
}
/* NUL-terminated UTF-8 text. */
static inline penlow_variant penlow_utf8(const char* text) {
  penlow_variant v = penlow_empty();
  v.type = PENLOW_VT_UTF8;
  v.length = -1;
  v.value.utf8 = text;
  return v;
}

/* ---- objects ---- */

/* A new object of the class a ProgID ("Tavrin.ZelDynArray") or "{class identifier}" names in
 * the registry store (PENLOW_REGISTRY, else the machine's store). */
PENLOW_API penlow_hresult penlow_create(const char* class_name, penlow_object* out);
/* Drops the handle's reference; the handle is invalid afterwards. */
PENLOW_API penlow_hresult penlow_release(penlow_object obj);

/* Calls by member name (UTF-8, any case). args[0] is the first parameter. result may be null
 * when the value is not wanted; otherwise it is overwritten (not cleared first). */
PENLOW_API penlow_hresult penlow_get(penlow_object obj, const char* name, const penlow_variant* args, int32_t argc,
                                     penlow_variant* result);
/* The property's own parameters, then the new value as the last argument. */
PENLOW_API penlow_hresult penlow_put(penlow_object obj, const char* name, const penlow_variant* args, int32_t argc);
/* A method, or a property get (as Basic calls either). */
PENLOW_API penlow_hresult penlow_call(penlow_object obj, const char* name, const penlow_variant* args, int32_t argc,
                                      penlow_variant* result);

/* The same by member number, for callers that look names up once. */
#define PENLOW_METHOD 1
#define PENLOW_GET 2
#define PENLOW_PUT 4
PENLOW_API penlow_hresult penlow_id_of_name(penlow_object obj, const char* name, int32_t* dispid);
PENLOW_API penlow_hresult penlow_invoke(penlow_object obj, int32_t dispid, uint16_t flags, const penlow_variant* args,
                                        int32_t argc, penlow_variant* result);

/* ---- saved properties ---- */

/* The object's properties as a saved set (a control's, as a container saves them with a form):
 * *data gets a block of *size bytes that the caller frees with penlow_free_bytes. The object's
 * changed mark is cleared. PENLOW_E_NOINTERFACE when the object saves no properties. */
PENLOW_API penlow_hresult penlow_save_properties(penlow_object obj, unsigned char** data, size_t* size);
/* Applies a saved set completely, or not at all when it is damaged or not applicable (the
 * reason is in penlow_last_error). */
PENLOW_API penlow_hresult penlow_load_properties(penlow_object obj, const unsigned char* data, size_t size);
PENLOW_API void penlow_free_bytes(unsigned char* data);

/* ---- what went wrong ---- */

typedef struct penlow_error {
  penlow_hresult hresult;  /* what the failed call returned */
  penlow_hresult code;     /* the error's own code: the raised one after DISP_E_EXCEPTION */
  int32_t argument;        /* 0-based argument behind a conversion failure, else -1 */
  const char* source;      /* UTF-8: the class's ProgID, "loader" or "automation" */
  const char* description; /* UTF-8 */
} penlow_error;

/* The last failure of this thread's calls: 1 and *out filled, or 0 when the last call
 * succeeded. The texts stay valid until this thread's next call other than this one. */
PENLOW_API int32_t penlow_last_error(penlow_error* out);
/* The code in words: "DISP_E_UNKNOWNNAME (0x80020006)". Writes at most size bytes with the
 * terminating 0 and returns the full length. */
PENLOW_API size_t penlow_describe(penlow_hresult hr, char* buffer, size_t size);

/* ---- the member table, for help ---- */

typedef struct penlow_interface_info {
  const char* name; /* "IZelDynArray" */
  const char* help;
  const char* iid; /* "{...}" */
  int32_t members; /* entries of the table; a get and a put are two */
} penlow_interface_info;

typedef struct penlow_member_info {
  const char* name;
  const char* help;
  int32_t dispid;
  uint16_t kind;    /* PENLOW_METHOD, PENLOW_GET or PENLOW_PUT */
  uint16_t type;    /* result of a method or get, value of a put (PENLOW_VT_*; 12 any) */
  int32_t params;   /* declared parameters (a put: without the value) */
  int32_t optional; /* how many of them may be left out */
} penlow_member_info;

/* Texts stay valid until this thread's next call. An object without a member table gives
 * PENLOW_E_NOTIMPL. */
PENLOW_API penlow_hresult penlow_interface(penlow_object obj, penlow_interface_info* out);
/* index from 0 to members - 1; PENLOW_DISP_E_BADINDEX beyond. */
PENLOW_API penlow_hresult penlow_member(penlow_object obj, int32_t index, penlow_member_info* out);

/* The registry store that creation uses now (PENLOW_REGISTRY or the machine's). The text
 * stays valid until this thread's next call. */
PENLOW_API const char* penlow_registry_path(void);

#ifdef __cplusplus
}
#endif

#endif /* PENLOW_AUTOMATION_H */
