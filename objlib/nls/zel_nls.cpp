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
  return au::ComPtr<ZelNLSMap>::adopt(new (std::nothrow) ZelNLSMap(session, exception_on_error));
}

au::HRESULT ZelNLSMap::set_name(std::string name) {
  client_name_ = std::move(name);
  operation([&](int32_t* code) { return vt().set_map(length_of(client_name_), client_name_.data(), code); });
  return exit_check();
}

std::string ZelNLSMap::server_name() {
  VtBuffer name;
  if (!operation([&] { return vt().get_map(name.get()); })) return {};
  return std::string(name.bytes());
}

std::string ZelNLSMap::mark_value(int32_t key) {
  VtBuffer mark;
  if (!operation([&] { return vt().get_mark_value(key, mark.get()); })) return {};
  return std::string(mark.bytes());
}

const ErrorClass& ZelNLSLocale::errors() {
  static const ErrorClass c{kClsidZelNLSLocale, texts::kNlsLocale};
  return c;
}

au::ComPtr<ZelNLSLocale> ZelNLSLocale::create(int32_t session, bool exception_on_error) {
  return au::ComPtr<ZelNLSLocale>::adopt(new (std::nothrow) ZelNLSLocale(session, exception_on_error));
}

namespace {
ZelNLSMap& map(au::IDispatch& d) { return static_cast<ZelNLSMap&>(d); }
}  // namespace

const au::InterfaceInfo& ZelNLSMap::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::Variant;
  static const au::InterfaceInfo info(
      kIidIZelNLSMap, u"IZelNLSMap", u"The character map between client and server",
      {
          {u"ClientName", 1, au::kGet, {}, au::VT_BSTR, u"The map name last requested",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = text_of(map(d).client_name());
             return au::S_OK;
           }},
          error_member<ZelNLSMap>(2),
          {u"ServerName", 3, au::kGet, {}, au::VT_BSTR, u"The map in force on the server",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = text_of(map(d).server_name());
             return map(d).exit_check();
           }},
          exception_on_error_get<ZelNLSMap>(4),
          exception_on_error_put<ZelNLSMap>(4),
          {u"SetName", 5, au::kMethod, {{u"MapName", au::VT_BSTR}}, au::VT_EMPTY, u"Sets the map by name",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return map(d).set_name(bytes_of(a[0].text())); }},
      });
  return info;
}

const au::InterfaceInfo& ZelNLSLocale::interface_info() {
  static const au::InterfaceInfo info(kIidIZelNLSLocale, u"IZelNLSLocale", u"The server locale",
                                      {
                                          error_member<ZelNLSLocale>(3),
                                          exception_on_error_get<ZelNLSLocale>(4),
                                          exception_on_error_put<ZelNLSLocale>(4),
                                      });
  return info;
}

}  // namespace tavrin
