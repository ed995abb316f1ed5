/*
 * Implements the session's two locale objects: ZelNLSMap sets and reads the character map by name
 * and fetches mark values, and ZelNLSLocale sets and reports the locale of categories 1 to 5. Each
 * server call goes through the inherited operation protocol, and each public method returns
 * through exit_check. ZelNLSLocale keeps two arrays, each made on first need: the names a client
 * asked for and the names the server reports, with one field per category. set_name writes to
 * both. The interface tables at the end map dispatch ids onto these methods.
 */
#include "objlib/nls/zel_nls.h"

#include <new>

#include "objlib/common/values.h"
#include "objlib/errors/members.h"

namespace tavrin {

const ErrorClass& ZelNLSMap::errors() {
  static const ErrorClass c{kClsidZelNLSMap, texts::kNlsMap};
  return c;
}

au::ComPtr<ZelNLSMap> ZelNLSMap::create(int32_t session, bool exception_on_error) {
  // new (std::nothrow) gives null instead of throwing when memory runs out, so the caller must
  // check the returned pointer.
  return au::ComPtr<ZelNLSMap>::adopt(new (std::nothrow) ZelNLSMap(session, exception_on_error));
}

au::HRESULT ZelNLSMap::set_name(std::string name) {
  // A lost session is refused with a text error before anything is stored. The name is kept before
  // the server call, so ClientName reports the requested map even when the server rejects it.
  if (state_.lost()) return raise_text(texts::kNoNlsMap);
  client_name_ = std::move(name);
  operation([&](int32_t* code) { return vt().set_map(length_of(client_name_), client_name_.data(), code); });
  return exit_check();
}

au::HRESULT ZelNLSMap::server_name(std::string* name) {
  if (state_.lost()) return raise_text(texts::kNoNlsMap);
  VtBuffer out;
  // name is assigned only when the call succeeds; otherwise the caller's string is left as it was.
  if (operation([&] { return vt().get_map(out.get()); })) name->assign(out.bytes());
  return exit_check();
}

std::string ZelNLSMap::mark_value(int32_t key) {
  VtBuffer mark;
  if (state_.lost() || !operation([&] { return vt().get_mark_value(key, mark.get()); })) return {};
  return std::string(mark.bytes());
}

const ErrorClass& ZelNLSLocale::errors() {
  static const ErrorClass c{kClsidZelNLSLocale, texts::kNlsLocale};
  return c;
}

au::ComPtr<ZelNLSLocale> ZelNLSLocale::create(int32_t session, bool exception_on_error) {
  return au::ComPtr<ZelNLSLocale>::adopt(new (std::nothrow) ZelNLSLocale(session, exception_on_error));
}

bool ZelNLSLocale::ensure(au::ComPtr<ZelDynArray>& array) {
  if (!array) array = ZelDynArray::create(session(), exception_on_error() != 0);
  if (!array) store(kNoMemory);
  return bool(array);
}

void ZelNLSLocale::put_field(ZelDynArray& array, int32_t field, std::string_view bytes) {
  DynElement* f = array.buffer().child(field);
  // A missing field and a failed replace are both reported as out of memory.
  if (f == nullptr || !f->replace(bytes)) store(kNoMemory);
  array.to_root();
}

void ZelNLSLocale::refresh_server_name(int32_t category) {
  // Nothing is asked while the server-name array does not exist yet. On a failed call the empty
  // name is still written, so the next ServerNames read asks for that category again.
  if (!server_names_) return;
  VtBuffer name;
  operation([&] { return vt().get_locale(category, name.get()); });
  put_field(*server_names_, category, name.bytes());
}

bool ZelNLSLocale::set_locale(int32_t category, std::string_view name) {
  return operation([&](int32_t* code) { return vt().set_locale(category, length_of(name), name.data(), code); });
}

au::HRESULT ZelNLSLocale::client_names(au::ComPtr<ZelDynArray>* out) {
  if (ensure(client_names_)) *out = client_names_;
  return exit_check();
}

au::HRESULT ZelNLSLocale::server_names(au::ComPtr<ZelDynArray>* out) {
  if (ensure(server_names_)) {
    // Example: on the first read all five fields are empty and five server calls are made; a
    // second read makes none unless one of those calls had failed.
    for (int32_t i = 1; i <= kLocaleCategories; ++i) {
      DynElement* f = server_names_->buffer().child(i);
      if (f != nullptr && f->length() == 0) refresh_server_name(i);
    }
    server_names_->to_root();
    *out = server_names_;
  }
  return exit_check();
}

// Accepts either a string or one of the library's arrays. An array's fields 1 to 5 are copied into
// scratch, so an array with fewer fields gives empty names for the rest. Argument errors are
// raised before an out-of-memory code is stored.
au::HRESULT ZelNLSLocale::set_name(const au::Variant& name_arg, const au::Variant& index_arg) {
  // The names, in a scratch array.
  DynBuffer scratch(session());
  bool out_of_memory = false;
  const au::Variant& name = name_arg.value();
  if (name.type() == au::VT_BSTR) {
    out_of_memory = !scratch.replace(bytes_of(name.text()));
  } else {
    au::ComPtr<IZelDynArrayInternal> array;
    std::u16string content;
    if (name.type() != au::VT_DISPATCH || name.dispatch() == nullptr ||
        au::failed(au::ComPtr<au::IDispatch>(name.dispatch()).query(&array)) ||
        au::failed(array->get_Extract(&content))) {
      return raise_text(texts::kArgumentNotADynArray);
    }
    DynBuffer given(session());
    out_of_memory = !given.replace(bytes_of(content));
    for (int32_t i = 1; i <= kLocaleCategories; ++i) {
      DynElement* from = given.child(i);
      DynElement* to = scratch.child(i);
      // Copied through a string: both views belong to arrays that the copy may grow.
      const std::string field(from != nullptr ? from->bytes() : std::string_view());
      if (to == nullptr || !to->replace(field)) out_of_memory = true;
    }
  }
  int16_t index = 0;
  // An omitted Index counts as 0, meaning all categories.
  if (!index_arg.value().is_omitted() && au::failed(au::to_i2(index_arg, &index))) {
    return raise_text(texts::kArgumentTypeIncorrect);
  }
  if (out_of_memory) {
    store(kNoMemory);
    return exit_check();
  }

  // One field means one name, for one category or for all. Example: name "C" with index 0 makes a
  // single server call for category 0, then refreshes fields 1 to 5 of the server names and writes
  // "C" into fields 1 to 5 of the client names; with index 3, only field 3 is touched.
  if (scratch.count() == 1) {
    const std::string one(scratch.bytes());
    if (block().pending) return exit_check();
    if (index < 0 || index > kLocaleCategories) {
      store(kBadArgument);
    } else if (set_locale(index, one) && ensure(client_names_)) {
      const int32_t first = index == 0 ? 1 : index;
      const int32_t last = index == 0 ? kLocaleCategories : index;
      for (int32_t i = first; i <= last; ++i) {
        refresh_server_name(i);
        put_field(*client_names_, i, one);
      }
    }
  } else {
    // With several fields, categories are set one by one from 1 to 5. The first failure stops the
    // loop, leaving the earlier categories set on the server and in the client names.
    for (int32_t i = 1; i <= kLocaleCategories; ++i) {
      DynElement* f = scratch.child(i);
      const std::string field(f != nullptr ? f->bytes() : std::string_view());
      if (!set_locale(i, field)) break;
      refresh_server_name(i);
      if (!ensure(client_names_)) break;
      put_field(*client_names_, i, field);
    }
  }
  return exit_check();
}

namespace {

// The casts hold because each table below is built only for its own class, so its members are
// called only on that class's objects.
ZelNLSMap& map(au::IDispatch& d) { return static_cast<ZelNLSMap&>(d); }
ZelNLSLocale& loc(au::IDispatch& d) { return static_cast<ZelNLSLocale&>(d); }

}  // namespace

const au::InterfaceInfo& ZelNLSMap::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::Variant;
  static const au::InterfaceInfo info(
      kIidIZelNLSMap, u"IZelNLSMap", u"The character map between client and server",
      {
          {u"ClientName",
           1,
           au::kGet,
           {},
           au::VT_BSTR,
           u"The map name last requested",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // The last name requested, which the server may not have accepted.
             r = text_of(map(d).client_name());
             return au::S_OK;
           }},
          error_member<ZelNLSMap>(2),
          {u"ServerName",
           3,
           au::kGet,
           {},
           au::VT_BSTR,
           u"The map in force on the server",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             std::string name;
             HRESULT hr = map(d).server_name(&name);
             r = text_of(name);
             return hr;
           }},
          exception_on_error_get<ZelNLSMap>(4),
          exception_on_error_put<ZelNLSMap>(4),
          {u"SetName",
           5,
           au::kMethod,
           {{u"MapName", au::VT_BSTR}},
           au::VT_EMPTY,
           u"Sets the map by name",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return map(d).set_name(bytes_of(a[0].text())); }},
      });
  return info;
}

const au::InterfaceInfo& ZelNLSLocale::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::Variant;
  static const au::InterfaceInfo info(
      kIidIZelNLSLocale, u"IZelNLSLocale", u"The server locale of the five categories",
      {
          {u"ClientNames",
           1,
           au::kGet,
           {},
           au::VT_DISPATCH,
           u"The locale names last requested, by category",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             au::ComPtr<ZelDynArray> a;
             HRESULT hr = loc(d).client_names(&a);
             r = object_of(a);
             return hr;
           }},
          {u"ServerNames",
           2,
           au::kGet,
           {},
           au::VT_DISPATCH,
           u"The locale names in force on the server, by category",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             au::ComPtr<ZelDynArray> a;
             HRESULT hr = loc(d).server_names(&a);
             r = object_of(a);
             return hr;
           }},
          error_member<ZelNLSLocale>(3),
          exception_on_error_get<ZelNLSLocale>(4),
          exception_on_error_put<ZelNLSLocale>(4),
          {u"SetName",
           5,
           au::kMethod,
           {{u"Name", au::VT_VARIANT}, {u"Index", au::VT_VARIANT, au::kOptional}},
           au::VT_EMPTY,
           u"Sets the locale of one category (Index 1 to 5) or of all (0, or a name per field)",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // A call without Index passes an omitted value, which set_name treats as 0.
             return loc(d).set_name(a[0], a.size() > 1 ? a[1] : Variant::omitted());
           }},
      });
  return info;
}

}  // namespace tavrin
