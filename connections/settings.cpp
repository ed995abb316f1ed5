#include "connections/settings.h"

#include "platform/registry/registry.h"

#include <vector>

namespace reg = platform::registry;

namespace penlow {

std::string SectionPath(std::string_view section) {
  std::string path(kRootKey);
  path += '\\';
  path += section;
  return path;
}

long ReadSetting(std::string_view section, std::string_view name, std::string* value) {
  value->clear();
  reg::KeyHolder key;
  reg::Status s = reg::open_key(reg::HKEY_LOCAL_MACHINE, SectionPath(section), key.out());
  if (s != reg::kSuccess) {
    // Any key that cannot be opened is made, so that the tree is complete after a first start.
    // A user who may only read the store (the machine's, outside the group of its writers)
    // reads a missing key as empty.
    reg::Status made = reg::create_key(reg::HKEY_LOCAL_MACHINE, SectionPath(section), key.out());
    return s == reg::kErrorFileNotFound && made == reg::kErrorAccessDenied ? reg::kSuccess : made;
  }

  std::vector<char> buffer(kSettingBufferSize);
  uint32_t type = 0;
  uint32_t size = static_cast<uint32_t>(buffer.size());
  s = reg::query_value(key.get(), name, &type, buffer.data(), &size);
  if (s == reg::kErrorFileNotFound) return reg::kSuccess;
  if (s == reg::kErrorMoreData) {
    // Longer than the buffer: the first 254 characters count, as they always have.
    buffer.resize(size);
    s = reg::query_value(key.get(), name, &type, buffer.data(), &size);
    if (s == reg::kSuccess && size > kSettingBufferSize - 1) size = kSettingBufferSize;
  }
  if (s != reg::kSuccess) return s;

  // Drop the terminating NUL. A value written without one (another tool, another type) keeps
  // its last character; a value of no bytes is empty.
  std::string text(buffer.data(), size);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  if (text.size() > kSettingBufferSize - 1) text.resize(kSettingBufferSize - 1);

  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return reg::kSuccess;
  size_t last = text.find_last_not_of(' ');
  *value = text.substr(first, last - first + 1);
  return reg::kSuccess;
}

long WriteSetting(std::string_view section, std::string_view name, std::string_view value) {
  reg::KeyHolder key;
  reg::Status s = reg::create_key(reg::HKEY_LOCAL_MACHINE, SectionPath(section), key.out());
  if (s != reg::kSuccess) return s;
  std::string data(value);
  data.push_back('\0');
  return reg::set_value(key.get(), name, reg::kRegSz, data.data(), static_cast<uint32_t>(data.size()));
}

std::string SettingsFailureText(long status, std::string_view section, std::string_view name, bool writing) {
  std::string text = writing ? "The setting could not be saved: " : "The setting could not be read: ";
  text += "HKEY_LOCAL_MACHINE\\" + SectionPath(section);
  if (!name.empty()) {
    text += "\\";
    text += name;
  }
  text += " (error " + std::to_string(status);
  std::string detail = reg::last_error_message();
  if (!detail.empty()) text += ": " + detail;
  text += "). Settings store: " + reg::store_path();
  // The machine's store is written by its group only; say how a user gets settings to keep.
  if (writing && status == reg::kErrorAccessDenied) {
    text +=
        ". This user may not change it: ask to join the group that may (penlow, for the "
        "installed store), or name a store of your own with PENLOW_REGISTRY.";
  }
  return text;
}

}  // namespace penlow
