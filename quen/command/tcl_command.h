// clsQuenTclCommand: a TCL command run on a connection, its output captured.
#pragma once

#include <string>

#include "quen/common/quen_object.h"
#include "quen/connection/connection.h"
#include "quen/environment/environment.h"

namespace quenclodbc {

class TclCommand final : public QuenObject<TclCommand, kClassTCL> {
 public:
  static constexpr uint16_t kCode = kClassTCL;
  static const au::InterfaceInfo& interface_info();
  // Bound to the connection; `internal` holds it without a reference (the connection owns it).
  void rsInitialize(Connection& c, bool internal);
  void brExecute(const au::Variant& a0, const au::Variant& a1);
  void brData(const std::u16string& text) {
    if (!text.empty()) {
      stacked_ = text;
      pending_ = true;
    }
  }
  au::ComPtr<DynamicArray> array_of(const std::u16string& t) const;

  std::u16string command, captured, returned;
  int16_t results = 0;
  bool results_set = false;

 private:
  au::ComPtr<Connection> conn_;  // null for the connection's own command
  ChannelPtr channel_;
  au::ComPtr<Environment> env_;
  std::u16string stacked_;
  bool pending_ = false;
};

}  // namespace quenclodbc
