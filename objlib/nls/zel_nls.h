// ZelNLSMap (the session's character map and its mark values) and ZelNLSLocale (the server
// locale of the five categories).
#pragma once

#include <cstdint>
#include <string>

#include "objlib/common/internal_state.h"
#include "objlib/dynarray/zel_dyn_array.h"
#include "objlib/errors/errors.h"
#include "objlib/ids.h"

namespace tavrin {

class ZelNLSMap final : public au::DispatchObject<ZelNLSMap>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelNLSMap> create(int32_t session, bool exception_on_error);

  au::HRESULT set_name(std::string name);
  au::HRESULT server_name(std::string* name);
  // The server's mark for a key (1 SQL null, 2 text, 3 subvalue, 4 value, 5 field, 6 item);
  // empty on failure, the code kept in this object's status block.
  std::string mark_value(int32_t key);
  const std::string& client_name() const { return client_name_; }

 private:
  ZelNLSMap(int32_t session, bool exception_on_error)
      : ErrorReporter(errors(), session, exception_on_error), state_(session) {}
  ~ZelNLSMap() override = default;

  InternalState state_;
  std::string client_name_;
};

// Locale categories 1 time, 2 numeric, 3 monetary, 4 collation, 5 character type; 0 all.
inline constexpr int32_t kLocaleCategories = 5;

class ZelNLSLocale final : public au::DispatchObject<ZelNLSLocale>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelNLSLocale> create(int32_t session, bool exception_on_error);

  au::HRESULT client_names(au::ComPtr<ZelDynArray>* out);
  // Asks the server only for the categories whose field is still empty.
  au::HRESULT server_names(au::ComPtr<ZelDynArray>* out);
  au::HRESULT set_name(const au::Variant& name, const au::Variant& index);

 private:
  ZelNLSLocale(int32_t session, bool exception_on_error) : ErrorReporter(errors(), session, exception_on_error) {}
  ~ZelNLSLocale() override = default;

  // Creates the array on first need; false (14012 stored) when it cannot be had.
  bool ensure(au::ComPtr<ZelDynArray>& array);
  // Field `category` of the server names becomes what the server reports (empty on failure).
  void refresh_server_name(int32_t category);
  // One VTSetLocale through the operation protocol.
  bool set_locale(int32_t category, std::string_view name);
  void put_field(ZelDynArray& array, int32_t field, std::string_view bytes);

  au::ComPtr<ZelDynArray> client_names_;
  au::ComPtr<ZelDynArray> server_names_;
};

}  // namespace tavrin
