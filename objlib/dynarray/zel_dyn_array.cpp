/*
 * Puts an automation face on a DynBuffer. Field, Value and SubValue position the buffer's cached
 * child views and record how deep the selection goes. Each member that acts on the context calls
 * take_context, which walks that many cached views down from the root and resets the depth. Text
 * goes through the codepage conversions: the string setters stop at the first NUL, while replace
 * and insert convert every character. interface_info binds each dispatch id to these methods. The
 * selectors hand back the same object, so a call such as Field(2).StringValue acts on field 2.
 * Failures stay in the buffer's error code, and the lambdas here answer S_OK regardless.
 */
#include "objlib/dynarray/zel_dyn_array.h"

#include <new>
#include <utility>

#include "objlib/errors/members.h"
#include "platform/codepage/codepage.h"

namespace tavrin {

namespace cp = platform::codepage;

namespace {

// find gives npos when there is no NUL, and substr(0, npos) keeps the whole text, so u"AB\0C"
// becomes u"AB" and u"AB" stays as it is.
std::u16string_view up_to_nul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

// The dispatch lambdas in interface_info take the object as IDispatch, and this cast turns it back
// into the ZelDynArray whose table they belong to.
ZelDynArray& self(au::IDispatch& d) { return static_cast<ZelDynArray&>(d); }

// The selectors answer with the object itself, so the client's next member call lands on the
// selection just made.
au::HRESULT return_self(au::IDispatch& d, au::Variant& r) {
  r = au::Variant(&d);
  return au::S_OK;
}

}  // namespace

// Allocates with nothrow new so that running out of memory gives an empty pointer rather than an
// exception.
au::ComPtr<ZelDynArray> ZelDynArray::create(int32_t session, bool exception_on_error) {
  auto* a = new (std::nothrow) ZelDynArray();
  if (a == nullptr) return {};
  a->buffer_.set_session(session);
  a->exception_on_error_ = exception_on_error;
  return au::ComPtr<ZelDynArray>::adopt(a);
}

// The depth is reset before it is used, so a failed selection (-1) also serves exactly one call.
// For depth 2 the walk is root, then its cached field view, then that field's cached value view.
// If a view was discarded in the meantime, the walk ends on null.
DynNode* ZelDynArray::take_context() {
  int32_t depth = std::exchange(depth_, 0);
  if (depth < 0) return nullptr;
  DynNode* n = &buffer_;
  for (; depth > 0 && n != nullptr; --depth) n = n->cached_child();
  return n;
}

// child() repositions the root's single cached view. Any earlier deeper selection below it is
// therefore superseded, not kept.
void ZelDynArray::select_field(int32_t field) { depth_ = buffer_.child(field) != nullptr ? 1 : -1; }

// Depth 2 is set only when both positionings succeed. If the field view fails, the value is never
// asked for, and the next call is skipped.
void ZelDynArray::select_value(int32_t field, int32_t value) {
  DynElement* f = buffer_.child(field);
  depth_ = f != nullptr && f->child(value) != nullptr ? 2 : -1;
}

void ZelDynArray::select_subvalue(int32_t field, int32_t value, int32_t subvalue) {
  DynElement* f = buffer_.child(field);
  DynElement* v = f != nullptr ? f->child(value) : nullptr;
  depth_ = v != nullptr && v->child(subvalue) != nullptr ? 3 : -1;
}

std::string_view ZelDynArray::context_bytes() {
  DynNode* e = take_context();
  return e != nullptr ? e->bytes() : std::string_view();
}

// Converts into the kept member text_, so the reference returned is overwritten by the next
// string_value call.
const std::u16string& ZelDynArray::string_value() {
  cp::to_text(context_bytes(), text_);
  return text_;
}

void ZelDynArray::set_string_value(std::u16string_view text) {
  std::string bytes = cp::to_bytes(up_to_nul(text));
  if (DynNode* e = take_context()) e->replace(bytes);
}

// The context is consumed even on the early returns. A text part has no children to split, so
// kBadLevel is recorded in the root and an empty string comes back.
std::u16string ZelDynArray::text_value() {
  DynNode* e = take_context();
  if (e == nullptr) return {};
  if (e->level() == kLevelText) {
    buffer_.set_error(kBadLevel);
    return {};
  }
  std::string_view b = e->bytes();
  std::u16string out;
  // Each child mark grows two bytes into CR LF, so the reserved size is only a lower bound.
  out.reserve(b.size());
  for (char c : b) {
    // With child mark M, the bytes a M b come out as a CR LF b. Bytes are widened one by one, with
    // no codepage conversion, unlike string_value.
    if (c == e->child_mark()) {
      out += u"\r\n";
    } else {
      // Going through unsigned char keeps bytes 0x80 to 0xFF at U+0080 to U+00FF, where a plain
      // char would sign-extend them.
      out += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
  }
  return out;
}

void ZelDynArray::set_text_value(std::u16string_view text) {
  std::string bytes = cp::to_bytes(up_to_nul(text));
  DynNode* e = take_context();
  // Empty text, after the cut at the first NUL, changes nothing, yet the selection is still used
  // up.
  if (e == nullptr || bytes.empty()) return;
  std::string_view rest = bytes;
  // Line i replaces child i, and replace creates any child that does not exist yet. Children past
  // the last line are left as they were. For "x\r\ny", child 1 becomes "x" and child 2 becomes
  // "y".
  for (int32_t i = 1;; ++i) {
    size_t eol = rest.find("\r\n");
    // This repositions the same cached view each time. Going from i to i+1 moves forward, so the
    // scan continues instead of starting over.
    DynElement* c = e->child(i);
    // The loop stops at the first failure. Lines already written stay written, and the error code
    // holds the cause.
    if (c == nullptr || !c->replace(rest.substr(0, eol))) return;
    // With no CR LF left, substr took the whole rest as the last line. A trailing CR LF therefore
    // makes one more, empty, child.
    if (eol == std::string_view::npos) return;
    rest.remove_prefix(eol + 2);
  }
}

void ZelDynArray::replace(std::u16string_view text) {
  // Unlike set_string_value, every character is converted, NULs included.
  std::string bytes = cp::to_bytes(text);
  if (DynNode* e = take_context()) e->replace(bytes);
}

void ZelDynArray::insert(std::u16string_view text) {
  std::string bytes = cp::to_bytes(text);
  if (DynNode* e = take_context()) e->insert(bytes);
}

int32_t ZelDynArray::count() {
  DynNode* e = take_context();
  return e != nullptr ? e->count() : 0;
}

bool ZelDynArray::remove() {
  DynNode* e = take_context();
  // Qualified, because the member remove hides the free function. Once deleted, the view e is gone
  // unless it is the root, and the depth has already been reset, so nothing is left pointing at
  // it.
  return e != nullptr && tavrin::remove(*e);
}

int32_t ZelDynArray::length() {
  DynNode* e = take_context();
  // Counts bytes, not characters. It is 0 for an element that does not exist or after a failed
  // selection.
  return e != nullptr ? static_cast<int32_t>(e->bytes().size()) : 0;
}

au::HRESULT ZelDynArray::get_Extract(std::u16string* value) {
  if (value == nullptr) return au::E_POINTER;
  *value = cp::to_text(buffer_.bytes());
  return au::S_OK;
}

au::HRESULT ZelDynArray::get_InternalStringValue(std::u16string* value) {
  if (value == nullptr) return au::E_POINTER;
  *value = cp::to_text(context_bytes());
  return au::S_OK;
}

au::HRESULT ZelDynArray::InternalField(int32_t field_index, au::IDispatch** out) {
  if (out == nullptr) return au::E_POINTER;
  // A failed selection still hands out the object. The depth is then -1, so the caller's next
  // context call does nothing.
  select_field(field_index);
  // The out pointer is a new reference for the caller, so the count goes up before it is handed
  // out.
  AddRef();
  *out = this;
  return au::S_OK;
}

const au::InterfaceInfo& ZelDynArray::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::kGet;
  using au::kMethod;
  using au::kPut;
  using au::S_OK;
  using au::Variant;
  using au::VT_BOOL;
  using au::VT_BSTR;
  using au::VT_DISPATCH;
  using au::VT_EMPTY;
  using au::VT_I4;
  // Built once, on the first call. The _StringValue pair under id 0 and the StringValue pair under
  // id 2 run the same code.
  static const au::InterfaceInfo info(
      kIidIZelDynArray, u"IZelDynArray", u"A dynamic array: fields, values, subvalues and text parts",
      {
          {u"_StringValue",
           0,
           kGet,
           {},
           VT_BSTR,
           u"The content of the selected element",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(cp::to_text(self(d).context_bytes()));
             return S_OK;
           }},
          {u"_StringValue",
           0,
           kPut,
           {},
           VT_BSTR,
           u"The content of the selected element",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             self(d).set_string_value(a[0].text());
             return S_OK;
           }},
          {u"Error",
           1,
           kGet,
           {},
           VT_I4,
           u"The last error code of the array",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).error());
             return S_OK;
           }},
          {u"StringValue",
           2,
           kGet,
           {},
           VT_BSTR,
           u"The content of the selected element",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(cp::to_text(self(d).context_bytes()));
             return S_OK;
           }},
          {u"StringValue",
           2,
           kPut,
           {},
           VT_BSTR,
           u"The content of the selected element",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             self(d).set_string_value(a[0].text());
             return S_OK;
           }},
          {u"TextValue",
           3,
           kGet,
           {},
           VT_BSTR,
           u"The children of the selected element, one per line",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).text_value());
             return S_OK;
           }},
          {u"TextValue",
           3,
           kPut,
           {},
           VT_BSTR,
           u"The children of the selected element, one per line",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             self(d).set_text_value(a[0].text());
             return S_OK;
           }},
          exception_on_error_get<ZelDynArray>(4),
          exception_on_error_put<ZelDynArray>(4),
          {u"Replace",
           5,
           kMethod,
           {{u"Value", VT_BSTR}},
           VT_EMPTY,
           u"Replaces the selected element",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             self(d).replace(a[0].text());
             return S_OK;
           }},
          {u"Ins",
           6,
           kMethod,
           {{u"Value", VT_BSTR}},
           VT_EMPTY,
           u"Inserts a new element in front of the selected one",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             self(d).insert(a[0].text());
             return S_OK;
           }},
          {u"Count",
           7,
           kMethod,
           {},
           VT_I4,
           u"The number of children of the selected element",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).count());
             return S_OK;
           }},
          // 1 when something was deleted (not -1): what clients of the array have always seen.
          {u"Del",
           8,
           kMethod,
           {},
           VT_BOOL,
           u"Deletes the selected element",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(static_cast<int16_t>(self(d).remove() ? 1 : 0));
             return S_OK;
           }},
          {u"Value",
           9,
           kMethod,
           {{u"FieldIndex", VT_I4}, {u"ValueIndex", VT_I4}},
           VT_DISPATCH,
           u"Selects a value of a field",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // The indices arrive as i4 arguments. A negative index reaches child() as the append
             // position.
             self(d).select_value(a[0].i4(), a[1].i4());
             return return_self(d, r);
           }},
          {u"Field",
           10,
           kMethod,
           {{u"FieldIndex", VT_I4}},
           VT_DISPATCH,
           u"Selects a field",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             self(d).select_field(a[0].i4());
             return return_self(d, r);
           }},
          {u"SubValue",
           11,
           kMethod,
           {{u"FieldIndex", VT_I4}, {u"ValueIndex", VT_I4}, {u"SubValueIndex", VT_I4}},
           VT_DISPATCH,
           u"Selects a subvalue of a value of a field",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             self(d).select_subvalue(a[0].i4(), a[1].i4(), a[2].i4());
             return return_self(d, r);
           }},
          {u"Length",
           12,
           kMethod,
           {},
           VT_I4,
           u"The number of bytes of the selected element",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).length());
             return S_OK;
           }},
      });
  return info;
}

}  // namespace tavrin
