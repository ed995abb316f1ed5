#include "objlib/selectlist/zel_select_list.h"

#include <new>

#include "objlib/common/values.h"
#include "objlib/errors/error_texts.h"
#include "objlib/errors/members.h"
#include "objlib/file/zel_file.h"
#include "objlib/vt.h"
#include "zelrpc/statuses.h"

namespace tavrin {

const ErrorClass& ZelSelectList::errors() {
  static const ErrorClass c{kClsidZelSelectList, texts::kSelectList};
  return c;
}

au::ComPtr<ZelSelectList> ZelSelectList::create(int32_t session, bool exception_on_error, int32_t list) {
  return au::ComPtr<ZelSelectList>::adopt(new (std::nothrow) ZelSelectList(session, exception_on_error, list));
}

std::u16string ZelSelectList::next() {
  if (!begin()) return {};
  VtBuffer id;
  int32_t rc = vt().read_next(list_, id.get());
  if (rc == zelrpc::kListExhausted) {
    store(0);
    last_record_read_ = true;
    return {};
  }
  store(rc);
  if (rc != 0) return {};
  last_record_read_ = false;
  return widen(id.bytes());
}

au::HRESULT ZelSelectList::select(const au::Variant& arg) {
  const au::Variant& v = arg.value();
  // These two are raised whatever ExceptionOnError holds: the caller passed something unusable.
  if (v.type() != au::VT_DISPATCH || v.dispatch() == nullptr) return raise_text(texts::kBadFileArgument);
  au::ComPtr<au::IDispatch> obj(v.dispatch());
  int32_t handle = 0;
  au::ComPtr<IZelFileInternal> file;
  au::ComPtr<IZelDictionaryInternal> dict;
  if (au::succeeded(obj.query(&file))) {
    file->get_Identifier(&handle);
  } else if (au::succeeded(obj.query(&dict))) {
    dict->get_Identifier(&handle);
  } else {
    return raise_text(numbered(kBadArgument, texts::kCantOpenFile));
  }
  if (operation([&] { return vt().select(handle, list_); })) last_record_read_ = false;
  return exit_check();
}

namespace {
ZelSelectList& sl(au::IDispatch& d) { return static_cast<ZelSelectList&>(d); }
}  // namespace

const au::InterfaceInfo& ZelSelectList::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::Variant;
  static const au::InterfaceInfo info(
      kIidIZelSelectList, u"IZelSelectList", u"A numbered select list of the server session",
      {
          error_member<ZelSelectList>(1),
          {u"Identifier", 2, au::kGet, {}, au::VT_I4, u"The list number",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(sl(d).list());
             return au::S_OK;
           }},
          {u"LastRecordRead", 3, au::kGet, {}, au::VT_BOOL, u"Whether the last id has been read",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(sl(d).last_record_read());
             return au::S_OK;
           }},
          status_member<ZelSelectList>(4),
          exception_on_error_get<ZelSelectList>(5),
          exception_on_error_put<ZelSelectList>(5),
          {u"Next", 7, au::kMethod, {}, au::VT_BSTR, u"The next id of the list; empty at its end",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(sl(d).next());
             return sl(d).exit_check();
           }},
          {u"Select", 8, au::kMethod, {{u"FileObject", au::VT_VARIANT}}, au::VT_EMPTY,
           u"Fills the list with every record id of a file",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return sl(d).select(a[0]); }},
      });
  return info;
}

}  // namespace tavrin
