// clsQuenEnvironment: the root object, with the settings its connections start from.
#pragma once

#include <string>

#include "quen/common/quen_object.h"

namespace quenclodbc {

class Environment final : public QuenObject<Environment, kClassDE> {
 public:
  static constexpr uint16_t kCode = kClassDE;
  static const au::InterfaceInfo& interface_info();
  Environment();

  // domain and database hold the last brOpenConnection's values, and initial_text holds the last
  // brOpenDynamicArray's text.
  std::u16string domain, database, initial_text, currency, decimal, grouping;
  bool casing = false;
  // casing true means binary comparison. The default, false, compares text ignoring case.
  int compare_mode() const { return casing ? kBinary : kText; }
  void set_casing(bool v) { casing = v; }

  au::ComPtr<Connection> brOpenConnection(std::u16string domain_text, std::u16string source);
  au::ComPtr<DynamicArray> brOpenDynamicArray(const au::Variant& initial);
  static std::u16string brUniqueId();
  static std::u16string version();
  static std::u16string copyright();
};

}  // namespace quenclodbc
