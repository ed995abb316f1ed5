// clsQuenGlobalConstant: the mark characters.
#pragma once

#include "quen/common/quen_object.h"

namespace quenclodbc {

class GlobalConstant final : public QuenObject<GlobalConstant, 0> {
 public:
  static constexpr uint16_t kCode = 0;
  static const au::InterfaceInfo& interface_info();
};

}  // namespace quenclodbc
