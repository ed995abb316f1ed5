// The BASIC front end on any text, under every dialect profile: the tree must give the text back
// byte for byte, its nodes must nest in order, and every problem must lie inside the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "basic/tests/support.h"
#include "basic/tree.h"

namespace fe = penlow::basic;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the profile and whether the text is read as an include item.
  const auto profiles = fe::AllProfiles();
  fe::Options options;
  options.profile = profiles[size == 0 ? 0 : data[0] % profiles.size()];
  options.fragment = size > 0 && (data[0] & 0x80) != 0;
  const fe::Tree tree = fe::Parse(text, options);
  Check(fe::Unparse(tree) == text);
  Check(fe::testing::Misnested(tree).empty());
  for (const fe::Problem& p : tree.problems) Check(p.offset + p.length <= size && !p.message.empty());
  for (const fe::JumpRef& j : tree.jumps) Check(j.label < static_cast<int32_t>(tree.labels.size()));
  (void)fe::Dump(tree);
  return 0;
}
