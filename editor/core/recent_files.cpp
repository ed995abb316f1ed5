#include "editor/core/recent_files.h"

#include "connections/settings.h"
#include "platform/registry/registry.h"

namespace reg = platform::registry;

namespace penlow {

namespace {

std::string ValueName(uint32_t index) { return "RecentFile" + std::to_string(index); }

long Write(reg::HKey key, uint32_t index, const std::string& data) {
  return reg::set_value(key, ValueName(index), reg::kRegMultiSz, data.data(), static_cast<uint32_t>(data.size()));
}

// Entries are compared without their final NUL.
std::string_view Comparable(std::string_view data) {
  if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  return data;
}

}  // namespace

std::string RecentFileEntry(std::string_view connection, std::string_view file, std::string_view program) {
  std::string e;
  for (std::string_view part : {connection, file, program}) {
    e += part;
    e += '\0';
  }
  e += '\0';
  return e;
}

std::string RecentFileCaption(std::string_view data) {
  // A well-formed entry ends in two NULs; only NULs are dropped, so an entry written by another
  // tool without them keeps its last names whole.
  for (int i = 0; i < 2 && !data.empty() && data.back() == '\0'; ++i) data.remove_suffix(1);
  std::string caption(data);
  for (char& c : caption)
    if (c == '\0') c = '/';
  return caption;
}

RecentFileTarget SplitRecentFileCaption(std::string_view caption) {
  RecentFileTarget t;
  std::string* parts[] = {&t.connection, &t.file, &t.program};
  size_t part = 0;
  for (char c : caption) {
    if (c == '/') {
      if (++part == 3) break;
      continue;
    }
    *parts[part] += c;
  }
  return t;
}

RecentFilesRead ReadRecentFiles() {
  RecentFilesRead r;
  reg::KeyHolder key;
  r.status = reg::open_key(reg::HKEY_LOCAL_MACHINE, SectionPath(kRecentFiles), key.out());
  if (r.status != reg::kSuccess) return r;
  for (uint32_t i = 0; i < kMaxRecentFiles; ++i) {
    std::string name;
    std::vector<uint8_t> data;
    reg::Status s = reg::enum_value(key.get(), i, &name, nullptr, &data);
    if (s == reg::kErrorNoMoreItems) break;
    if (s != reg::kSuccess) {
      r.status = s;
      break;
    }
    r.captions.push_back(RecentFileCaption(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
  }
  return r;
}

long AddRecentFileEntry(std::string_view connection, std::string_view file, std::string_view program) {
  const std::string entry = RecentFileEntry(connection, file, program);
  reg::KeyHolder key;
  if (reg::open_key(reg::HKEY_LOCAL_MACHINE, SectionPath(kRecentFiles), key.out()) != reg::kSuccess) {
    reg::Status s = reg::create_key(reg::HKEY_LOCAL_MACHINE, SectionPath(kRecentFiles), key.out());
    if (s != reg::kSuccess) return s;
    return Write(key.get(), 0, entry);
  }

  // previous: the entry read at the last index, which moves one place down. It starts as the
  // new entry so that a key without values gets the new entry as RecentFile0.
  std::string previous = entry;
  uint32_t index = 0;
  for (; index < kMaxRecentFiles; ++index) {
    std::string name;
    std::vector<uint8_t> data;
    reg::Status s = reg::enum_value(key.get(), index, &name, nullptr, &data);
    if (s == reg::kErrorNoMoreItems) break;
    if (s != reg::kSuccess) return s;
    std::string current(reinterpret_cast<const char*>(data.data()), data.size());
    // A value that already holds what moves there is not written again: reopening the latest
    // program costs no write to the store.
    const std::string& value = index == 0 ? entry : previous;
    if (current != value) {
      s = Write(key.get(), index, value);
      if (s != reg::kSuccess) return s;
    }
    if (Comparable(current) == Comparable(entry)) return reg::kSuccess;
    previous = std::move(current);
  }
  // The enumeration ended at an index without a value: the last entry read moves there.
  // After 20 entries the oldest is dropped instead.
  if (index < kMaxRecentFiles) return Write(key.get(), index, previous);
  return reg::kSuccess;
}

std::string ElideMiddle(std::string_view caption, size_t max_chars) {
  if (caption.size() <= max_chars) return std::string(caption);
  if (max_chars <= 3) return std::string(caption.substr(0, max_chars));
  size_t keep = max_chars - 3;
  size_t head = (keep + 1) / 2;
  size_t tail = keep - head;
  return std::string(caption.substr(0, head)) + "..." + std::string(caption.substr(caption.size() - tail));
}

}  // namespace penlow
