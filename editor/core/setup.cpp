/*
 * Builds the Setup window's values from stored setting strings, filling empty ones from the
 * header's defaults, and checks them before a save.
 */
#include "editor/core/setup.h"

#include "connections/val.h"

namespace penlow {

SetupValues SetupFromSettings(std::string_view flavor, std::string_view eclType, std::string_view tornvel,
                              std::string_view indent, std::string_view margin) {
  // Only an empty string takes the default. Any stored Tornvel-Compile other than "1", such as "0"
  // or "yes", gives false.
  auto or_default = [](std::string_view v, std::string_view d) { return std::string(v.empty() ? d : v); };
  SetupValues v;
  v.orvaneFlavor = std::string(flavor);
  v.basicType = or_default(eclType, kDefaultBasicType);
  v.tornvelCompile = or_default(tornvel, kDefaultTornvelCompile) == "1";
  v.indent = or_default(indent, kDefaultIndent);
  v.margin = or_default(margin, kDefaultMargin);
  return v;
}

std::optional<std::string_view> CheckSetup(const SetupValues& v) {
  if (Val(v.indent) > Val(v.margin)) return kIndentGreaterThanMargin;
  return std::nullopt;
}

}  // namespace penlow
