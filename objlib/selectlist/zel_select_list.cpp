/*
 * Implements the automation object for one numbered select list of the server session. Each method
 * makes a single vt() call on list_ through the inherited begin, operation and store helpers,
 * updates last_record_read_ from the outcome, and returns exit_check(). Select and
 * SelectMatchingAk/SelectAlternateKey get a file handle through file_handle. Next walks the list
 * one id at a time, while ReadList takes it whole into a dynamic array. FormList, GetList and
 * SaveList fill the list from ids, fill it from a saved name, or save it under a name.
 * interface_info maps dispatch ids 1 to 14 onto these methods.
 */
#include "objlib/selectlist/zel_select_list.h"

#include <new>

#include "objlib/command/zel_command.h"
#include "objlib/common/values.h"
#include "objlib/errors/members.h"
#include "objlib/file/zel_file.h"

namespace tavrin {

const ErrorClass& ZelSelectList::errors() {
  static const ErrorClass c{kClsidZelSelectList, texts::kSelectList};
  return c;
}

// new (std::nothrow) yields nullptr instead of throwing, so a failed allocation reaches the caller
// as a null pointer inside the ComPtr.
au::ComPtr<ZelSelectList> ZelSelectList::create(int32_t session, bool exception_on_error, int32_t list) {
  return au::ComPtr<ZelSelectList>::adopt(new (std::nothrow) ZelSelectList(session, exception_on_error, list));
}

// A name passes only if it is non-empty and has no byte at or below 0x20, no 0x7F, no quote,
// apostrophe or backslash, and no byte of 0xF8 or above. For example, MYLIST passes but MY LIST
// fails on the space. save_list builds command text from this name.
bool plain_list_name(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // The char is compared as unsigned so that high bytes are tested as 0x80 to 0xFF and not as
    // negative values.
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' || c >= 0xF8) return false;
  }
  return true;
}

// Accepts a file object first, then a dictionary object, taking the handle from its
// get_Identifier. A non-object or null argument raises `missing`; an object of neither kind raises
// the cannot-open text.
au::HRESULT ZelSelectList::file_handle(const au::Variant& file, std::u16string_view missing, int32_t* handle) {
  const au::Variant& v = file.value();
  if (v.type() != au::VT_DISPATCH || v.dispatch() == nullptr) return raise_text(missing);
  au::ComPtr<au::IDispatch> obj(v.dispatch());
  au::ComPtr<IZelFileInternal> f;
  // If the object is a file but get_Identifier fails, it is still tried as a dictionary before the
  // error is raised.
  if (au::succeeded(obj.query(&f)) && au::succeeded(f->get_Identifier(handle))) return au::S_OK;
  au::ComPtr<IZelDictionaryInternal> d;
  if (au::succeeded(obj.query(&d)) && au::succeeded(d->get_Identifier(handle))) return au::S_OK;
  return raise_text(numbered(kBadArgument, texts::kCantOpenFile));
}

au::HRESULT ZelSelectList::clear_list() {
  // The flag is set only when the clear succeeds; a failed clear leaves it unchanged.
  if (operation([&] { return vt().clear_select(list_); })) last_record_read_ = true;
  return exit_check();
}

au::HRESULT ZelSelectList::next(std::string* id) {
  id->clear();
  if (begin()) {
    VtBuffer out;
    const int32_t rc = vt().read_next(list_, out.get());
    if (rc == VT_LIST_EXHAUSTED) {
      // The end of the list is a state, not a failure.
      store(0);
      last_record_read_ = true;
    } else {
      // Any other code is stored as it is. The id is filled and the flag cleared only for 0, so an
      // error leaves the id empty and the flag unchanged.
      store(rc);
      if (rc == 0) {
        id->assign(out.bytes());
        last_record_read_ = false;
      }
    }
  }
  return exit_check();
}

au::HRESULT ZelSelectList::select(const au::Variant& file) {
  int32_t handle = 0;
  if (au::HRESULT hr = file_handle(file, texts::kBadFileArgument, &handle); au::failed(hr)) return hr;
  // A successful fill clears the flag, so Next starts reporting ids again.
  if (operation([&] { return vt().select(handle, list_); })) last_record_read_ = false;
  return exit_check();
}

au::HRESULT ZelSelectList::select_index(const au::Variant& file, std::string_view index, const std::string* value) {
  int32_t handle = 0;
  // A given value means the call came from SelectMatchingAk, so that member's own missing-file
  // message is used.
  std::u16string_view missing = value != nullptr ? texts::kBadFileArgumentMatchingAk : texts::kBadFileArgument;
  if (au::HRESULT hr = file_handle(file, missing, &handle); au::failed(hr)) return hr;
  // Length -1 asks for the index's values; 0 matches the empty value.
  const int32_t value_length = value != nullptr ? length_of(*value) : -1;
  // When no value is given, the pointer is null and the length is -1; the two always change
  // together.
  const char* value_bytes = value != nullptr ? value->data() : nullptr;
  if (operation([&](int32_t* code) {
        return vt().select_index(handle, list_, length_of(index), index.data(), value_length, value_bytes, code);
      })) {
    // The flag follows the call's status: it is set only when the status is exactly 1.
    last_record_read_ = block().status == 1;
  }
  return exit_check();
}

au::HRESULT ZelSelectList::get_list(std::string name) {
  // b points into this function's own copy of the name, which lives for the whole call.
  VTBuffer b{length_of(name), name.data()};
  if (operation([&] { return vt().get_list(&b, list_); })) last_record_read_ = false;
  return exit_check();
}

au::HRESULT ZelSelectList::read_list(au::ComPtr<ZelDynArray>* out) {
  *out = ZelDynArray::create(session(), false);
  if (!*out) {
    store(kNoMemory);
    return exit_check();
  }
  if (begin()) {
    VtBuffer ids;
    int32_t count = 0;
    // count is used only to decide the flag below.
    const int32_t rc = vt().read_list(list_, ids.get(), &count);
    if (rc == VT_LIST_EXHAUSTED) {
      store(0);
      last_record_read_ = true;
    } else if (rc != 0) {
      store(rc);
    } else {
      // The call-level block becomes the array's content as it is: a long list is not copied.
      VTBuffer b = ids.release();
      (*out)->buffer().adopt(b.data, b.length);
      store(0);
      // The flag is set when the read reported no ids (a count of 0 or less) and cleared
      // otherwise.
      last_record_read_ = count <= 0;
    }
  }
  return exit_check();
}

au::HRESULT ZelSelectList::form_list(const au::Variant& arg) {
  const au::Variant& v = arg.value();
  std::string ids;
  if (v.type() == au::VT_BSTR) {
    // A string argument is used directly as the id text; any other argument must be a dynamic
    // array whose Extract supplies the text.
    ids = bytes_of(v.text());
  } else {
    au::ComPtr<IZelDynArrayInternal> array;
    std::u16string content;
    if (v.type() != au::VT_DISPATCH || v.dispatch() == nullptr ||
        au::failed(au::ComPtr<au::IDispatch>(v.dispatch()).query(&array)) || au::failed(array->get_Extract(&content))) {
      // Reached for any other variant type, a null object, an object that is not a dynamic array,
      // or a failed Extract.
      return raise_text(texts::kArgumentNotDynArray);
    }
    ids = bytes_of(content);
  }
  if (operation([&] { return vt().form_list(length_of(ids), ids.data(), list_); })) last_record_read_ = false;
  return exit_check();
}

au::HRESULT ZelSelectList::save_list(std::string_view name) {
  // While a call is pending, the method returns at once and stores nothing, so the pending state
  // stays as it is for exit_check.
  if (block().pending) return exit_check();
  // A name that could not stand as one plain word is stored as kBadArgument before any server call
  // is made.
  if (!plain_list_name(name)) {
    store(kBadArgument);
  } else if (begin()) {
    // A command state of its own: the session's command object is not disturbed.
    CommandState state;
    // With name MYLIST, the command reads SAVE.LIST MYLIST FROM followed by the list number.
    // plain_list_name has already ruled out spaces and quotes in the name.
    const std::string command = "SAVE.LIST " + std::string(name) + " FROM " + decimal(list_);
    store(command_execute(state, command, 0));
  }
  return exit_check();
}

namespace {

// The downcast is valid only because this member table is registered for ZelSelectList objects.
ZelSelectList& sl(au::IDispatch& d) { return static_cast<ZelSelectList&>(d); }

}  // namespace

const au::InterfaceInfo& ZelSelectList::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::kGet;
  using au::kMethod;
  using au::S_OK;
  using au::Variant;
  using au::VT_BSTR;
  using au::VT_DISPATCH;
  using au::VT_EMPTY;
  // Each entry gives the name, dispatch id, kind, arguments, result type, help text and handler. A
  // get and a put of the same property share one id, as ExceptionOnError does with 5.
  static const au::InterfaceInfo info(
      kIidIZelSelectList, u"IZelSelectList", u"A numbered select list of the server session",
      {
          error_member<ZelSelectList>(1),
          {u"Identifier",
           2,
           kGet,
           {},
           au::VT_I4,
           u"The list number",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(sl(d).list());
             return S_OK;
           }},
          {u"LastRecordRead",
           3,
           kGet,
           {},
           au::VT_BOOL,
           u"Whether the end of the list was reached",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // 1, not the automation true: clients compare it with 1.
             r = Variant(static_cast<int16_t>(sl(d).last_record_read() ? 1 : 0));
             return S_OK;
           }},
          status_member<ZelSelectList>(4),
          exception_on_error_get<ZelSelectList>(5),
          exception_on_error_put<ZelSelectList>(5),
          {u"ClearList",
           6,
           kMethod,
           {},
           VT_EMPTY,
           u"Empties the list",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return sl(d).clear_list(); }},
          {u"Next",
           7,
           kMethod,
           {},
           VT_BSTR,
           u"The next id of the list; empty at its end",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // The id is set as the result even after a failure, so a failed Next returns an empty
             // string together with the failing HRESULT.
             std::string id;
             HRESULT hr = sl(d).next(&id);
             r = text_of(id);
             return hr;
           }},
          {u"Select",
           8,
           kMethod,
           {{u"FileObject", VT_DISPATCH}},
           VT_EMPTY,
           u"Fills the list with a file's ids",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return sl(d).select(a[0]); }},
          {u"GetList",
           9,
           kMethod,
           {{u"Name", VT_BSTR}},
           VT_EMPTY,
           u"Fills the list from a saved list",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return sl(d).get_list(bytes_of(a[0].text())); }},
          {u"ReadList",
           10,
           kMethod,
           {},
           VT_DISPATCH,
           u"The whole list as a new dynamic array",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             au::ComPtr<ZelDynArray> out;
             // The result holds the array even when hr reports a failure; it is null only when
             // allocation failed.
             HRESULT hr = sl(d).read_list(&out);
             r = object_of(out);
             return hr;
           }},
          {u"FormList",
           11,
           kMethod,
           {{u"DynArray", au::VT_VARIANT}},
           VT_EMPTY,
           u"Fills the list from ids separated by field marks",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return sl(d).form_list(a[0]); }},
          {u"SaveList",
           12,
           kMethod,
           {{u"Name", VT_BSTR}},
           VT_EMPTY,
           u"Saves the list under a name",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return sl(d).save_list(bytes_of(a[0].text())); }},
          {u"SelectMatchingAk",
           13,
           kMethod,
           {{u"FileObject", VT_DISPATCH}, {u"AkName", VT_BSTR}, {u"AKValue", VT_BSTR}},
           VT_EMPTY,
           u"Fills the list with the ids whose index value matches",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // The value lives in a named local so the pointer passed to select_index stays valid
             // for the whole call.
             const std::string value = bytes_of(a[2].text());
             return sl(d).select_index(a[0], bytes_of(a[1].text()), &value);
           }},
          {u"SelectAlternateKey",
           14,
           kMethod,
           {{u"FileObject", VT_DISPATCH}, {u"AkName", VT_BSTR}},
           VT_EMPTY,
           u"Fills the list with the values of a secondary index",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // A null value makes select_index pass length -1, which asks for the index's own
             // values.
             return sl(d).select_index(a[0], bytes_of(a[1].text()), nullptr);
           }},
      });
  // Built once on the first call and shared by every ZelSelectList object.
  return info;
}

}  // namespace tavrin
