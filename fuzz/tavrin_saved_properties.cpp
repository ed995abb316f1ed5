// A saved property set of the session control, as a container hands it back. The first byte
// chooses: 0, the rest as it is; anything else, the rest as the entries of a set whose header
// and checksum are right, so that the entries themselves are reached. What decodes must encode
// to a set that decodes to the same entries.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "objlib/persist/saved_properties.h"

namespace {

bool same(const std::vector<tavrin::SavedProperty>& a, const std::vector<tavrin::SavedProperty>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].number != b[i].number || a[i].text != b[i].text) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  const std::vector<uint8_t> input =
      data[0] == 0 ? std::vector<uint8_t>(rest.begin(), rest.end()) : tavrin::wrap_saved_body(rest);
  std::vector<tavrin::SavedProperty> entries;
  std::string error;
  if (!tavrin::decode_saved_properties(input, &entries, &error)) {
    if (error.empty() || !entries.empty()) std::abort();  // refused: said why, handed out nothing
    return 0;
  }
  const std::vector<uint8_t> again = tavrin::encode_saved_properties(entries);
  std::vector<tavrin::SavedProperty> decoded;
  if (!tavrin::decode_saved_properties(again, &decoded, &error) || !same(entries, decoded)) std::abort();
  // Entries in their byte form encode back to exactly the input.
  if (again != input) std::abort();
  return 0;
}
