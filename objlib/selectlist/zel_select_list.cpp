#include "objlib/selectlist/zel_select_list.h"

#include <new>

#include "objlib/errors/members.h"

namespace tavrin {

const ErrorClass& ZelSelectList::errors() {
  static const ErrorClass c{kClsidZelSelectList, texts::kSelectList};
  return c;
}

au::ComPtr<ZelSelectList> ZelSelectList::create(int32_t session, bool exception_on_error, int32_t list) {
  return au::ComPtr<ZelSelectList>::adopt(new (std::nothrow) ZelSelectList(session, exception_on_error, list));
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
      });
  return info;
}

}  // namespace tavrin
