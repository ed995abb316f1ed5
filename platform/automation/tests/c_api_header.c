/* Compiled as C99 with -pedantic-errors: the header is plain C, and a C program can use it. */
#include "platform/automation/include/penlow_automation.h"

/* Creates an object of class_name, calls Add(a, b) on it (b left out when omit_b) and
 * releases it. Returns the call's result code; *sum gets the result when it is a number. */
penlow_hresult c_call_add(const char* class_name, int32_t a, int32_t b, int omit_b, int32_t* sum) {
  penlow_object obj = 0;
  penlow_variant args[2];
  penlow_variant result = {PENLOW_VT_EMPTY, 0, 0, 0, {0}};
  penlow_hresult hr = penlow_create(class_name, &obj);
  if (hr < 0) return hr;
  args[0] = penlow_i4(a);
  args[1] = omit_b ? penlow_omitted() : penlow_i4(b);
  hr = penlow_call(obj, "Add", args, 2, &result);
  if (hr >= 0 && result.type == PENLOW_VT_I4) *sum = result.value.i4;
  penlow_variant_clear(&result);
  penlow_release(obj);
  return hr;
}

/* The source and description of the last failure, or two empty texts. */
void c_last_error(const char** source, const char** description, penlow_hresult* code) {
  penlow_error e;
  if (penlow_last_error(&e)) {
    *source = e.source;
    *description = e.description;
    *code = e.code;
  } else {
    *source = "";
    *description = "";
    *code = 0;
  }
}
