/*
 * Stores connection profiles as values of one registry key. Each value's name is the profile's
 * name, and its data is a multi-string of type, address and account. ListProfiles enumerates the
 * names, ReadProfile splits a value back into its parts, and SaveProfile and DeleteProfile write
 * and remove values. These calls answer the registry status instead of showing it.
 */
#include "connections/profiles.h"

#include "connections/settings.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii.h"

namespace reg = platform::registry;

namespace penlow {

std::string UpperCase(std::string_view text) { return platform::text::upper(text); }

ProfileNames ListProfiles() {
  ProfileNames r;
  reg::KeyHolder key;
  r.status = reg::open_key(reg::HKEY_LOCAL_MACHINE, SectionPath(kConnections), key.out());
  if (r.status != reg::kSuccess) return r;
  std::string name;
  // Enumeration stops at the end-of-items status. Any other error also ends it, keeping the names
  // read so far together with that status.
  for (uint32_t i = 0;; ++i) {
    reg::Status s = reg::enum_value(key.get(), i, &name, nullptr, nullptr);
    if (s == reg::kErrorNoMoreItems) break;
    if (s != reg::kSuccess) {
      r.status = s;
      break;
    }
    r.names.push_back(name);
  }
  return r;
}

long ReadProfile(std::string_view name, ConnectionInfo* out) {
  *out = ConnectionInfo{};
  out->ConnectionName = std::string(name);
  reg::KeyHolder key;
  reg::Status s = reg::open_key(reg::HKEY_LOCAL_MACHINE, SectionPath(kConnections), key.out());
  if (s != reg::kSuccess) return s;
  // The first query only learns the size; the second reads into a buffer of that size.
  uint32_t type = 0, size = 0;
  s = reg::query_value(key.get(), name, &type, nullptr, &size);
  if (s != reg::kSuccess) return s;
  std::string data(size, '\0');
  s = reg::query_value(key.get(), name, &type, data.data(), &size);
  if (s != reg::kSuccess) return s;
  // Cut to the size that the second query reported.
  data.resize(size);
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at each NUL. For data written by ProfileValue, the final double NUL yields one extra
  // empty part, which is ignored because only the first three parts are used.
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    parts.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() > 0) out->DatabaseType = parts[0];
  if (parts.size() > 1) out->IPAddress = parts[1];
  if (parts.size() > 2) out->AccountName = parts[2];
  return reg::kSuccess;
}

// Each part ends in a NUL and one more NUL closes the list, so "A", "B" and "C" give A\0B\0C\0\0.
std::string ProfileValue(std::string_view type, std::string_view address, std::string_view account) {
  std::string v;
  for (std::string_view part : {type, address, account}) {
    v += part;
    v += '\0';
  }
  v += '\0';
  return v;
}

long SaveProfile(std::string_view name, std::string_view type, std::string_view address, std::string_view account) {
  reg::KeyHolder key;
  // The key is created here rather than only opened, as the reads and the delete do.
  reg::Status s = reg::create_key(reg::HKEY_LOCAL_MACHINE, SectionPath(kConnections), key.out());
  if (s != reg::kSuccess) return s;
  std::string data = ProfileValue(type, address, account);
  return reg::set_value(key.get(), name, reg::kRegMultiSz, data.data(), static_cast<uint32_t>(data.size()));
}

long DeleteProfile(std::string_view name) {
  reg::KeyHolder key;
  reg::Status s = reg::open_key(reg::HKEY_LOCAL_MACHINE, SectionPath(kConnections), key.out());
  if (s != reg::kSuccess) return s;
  return reg::delete_value(key.get(), name);
}

}  // namespace penlow
