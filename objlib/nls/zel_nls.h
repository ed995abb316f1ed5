// ZelNLSMap (the session's character map and its mark values) and ZelNLSLocale.
#pragma once

#include <cstdint>
#include <string>

#include "objlib/errors/errors.h"
#include "objlib/ids.h"

namespace tavrin {

class ZelNLSMap final : public au::DispatchObject<ZelNLSMap>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelNLSMap> create(int32_t session, bool exception_on_error);

  au::HRESULT set_name(std::string name);
  std::string server_name();
  // The server's mark for a key (1 SQL null, 2 text, 3 subvalue, 4 value, 5 field, 6 item);
  // empty on failure, the code kept in this object's status block.
  std::string mark_value(int32_t key);
  const std::string& client_name() const { return client_name_; }

 private:
  ZelNLSMap(int32_t session, bool exception_on_error) : ErrorReporter(errors(), session, exception_on_error) {}
  ~ZelNLSMap() override = default;
  std::string client_name_;
};

// So far the session's locale object offers its error model only; ClientNames, ServerNames and
// SetName come with the rest of the national-language objects.
class ZelNLSLocale final : public au::DispatchObject<ZelNLSLocale>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelNLSLocale> create(int32_t session, bool exception_on_error);

 private:
  ZelNLSLocale(int32_t session, bool exception_on_error) : ErrorReporter(errors(), session, exception_on_error) {}
  ~ZelNLSLocale() override = default;
};

}  // namespace tavrin
