// The registry's tree of keys and typed values, kept in one per-machine SQLite store.
//
// Store: $PENLOW_REGISTRY when set and not empty, else /var/lib/penlow/registry.db. The file
// (and its folder) is created on first use. Several processes may read and write it at once;
// every change is one transaction, so a writer killed half-way leaves the store as it was
// before that change. A process keeps one connection and reopens it when the variable names
// another file (handles of the old store then answer kErrorInvalidHandle). A store the process
// may only read (a machine's store opened by a user outside its writers) is read as usual, and
// every change then answers kErrorAccessDenied.
//
// Names of keys and values are UTF-8 and compared without regard to ASCII case; a key keeps
// the spelling it was created with. Values and subkeys enumerate in the order they were first
// created; changing a value keeps its place. Data is stored byte for byte: a string value holds
// its terminating NUL and a multi-string value each string's NUL plus one more, and the size
// that query_value reports is that stored byte count.
//
// Functions return a Win32 error number (0 = success), never throw, and may be called from any
// thread (one mutex guards the process's connection and handle table).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define PLATFORM_REGISTRY_API __attribute__((visibility("default")))

namespace platform::registry {

using Status = long;

inline constexpr Status kSuccess = 0;
inline constexpr Status kErrorFileNotFound = 2;  // key or value does not exist
inline constexpr Status kErrorAccessDenied = 5;  // store not writable; key with subkeys
inline constexpr Status kErrorInvalidHandle = 6;
inline constexpr Status kErrorOutOfMemory = 14;
inline constexpr Status kErrorDiskFull = 112;
inline constexpr Status kErrorInvalidParameter = 87;
inline constexpr Status kErrorBusy = 170;         // another process held the store too long
inline constexpr Status kErrorMoreData = 234;     // buffer too small; size holds the need
inline constexpr Status kErrorNoMoreItems = 259;  // enumeration index past the end
inline constexpr Status kErrorBadDb = 1009;       // the store file is not a registry store
inline constexpr Status kErrorRegistryIo = 1016;
inline constexpr Status kErrorKeyDeleted = 1018;       // the open key was deleted meanwhile
inline constexpr Status kErrorUnsupportedType = 1630;  // typed read of a value of another type

// Value types, with the registry's numbers.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

enum class HKey : uint32_t {};
inline constexpr HKey kNullKey{0};
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes.
inline constexpr HKey HKEY_CLASSES_ROOT{0x80000000u};
inline constexpr HKey HKEY_LOCAL_MACHINE{0x80000002u};

PLATFORM_REGISTRY_API std::string store_path();
// SQLite's message for the last failure of this thread's calls, for diagnostics.
PLATFORM_REGISTRY_API std::string last_error_message();

// subkey is a backslash-separated path below parent; "" opens parent itself again.
PLATFORM_REGISTRY_API Status open_key(HKey parent, std::string_view subkey, HKey* out);
// Opens the key, creating it and any missing keys on its path. created (if given) tells
// whether the last key was new.
PLATFORM_REGISTRY_API Status create_key(HKey parent, std::string_view subkey, HKey* out, bool* created = nullptr);
PLATFORM_REGISTRY_API Status close_key(HKey key);
// Deletes a key that has no subkeys, with its values (as the registry does).
PLATFORM_REGISTRY_API Status delete_key(HKey parent, std::string_view subkey);
// Deletes a key with everything below it.
PLATFORM_REGISTRY_API Status delete_tree(HKey parent, std::string_view subkey);

// name "" is the key's default value. size is in/out: the buffer's size, then the stored
// size. data null asks for type and size only; a too small buffer gives kErrorMoreData.
PLATFORM_REGISTRY_API Status query_value(HKey key, std::string_view name, uint32_t* type, void* data, uint32_t* size);
PLATFORM_REGISTRY_API Status set_value(HKey key, std::string_view name, uint32_t type, const void* data, uint32_t size);
PLATFORM_REGISTRY_API Status delete_value(HKey key, std::string_view name);

// The index-th value / subkey in creation order; kErrorNoMoreItems past the last one.
PLATFORM_REGISTRY_API Status enum_value(HKey key, uint32_t index, std::string* name, uint32_t* type,
                                        std::vector<uint8_t>* data);
PLATFORM_REGISTRY_API Status enum_key(HKey key, uint32_t index, std::string* name);

// Typed helpers over query_value / set_value.
PLATFORM_REGISTRY_API Status set_string(HKey key, std::string_view name, std::string_view v);
// Reads a string or expandable string without its terminating NUL.
PLATFORM_REGISTRY_API Status get_string(HKey key, std::string_view name, std::string* v);
// Strings may be empty; none may contain a NUL (kErrorInvalidParameter).
PLATFORM_REGISTRY_API Status set_multi_string(HKey key, std::string_view name, const std::vector<std::string>& v);
PLATFORM_REGISTRY_API Status get_multi_string(HKey key, std::string_view name, std::vector<std::string>* v);
PLATFORM_REGISTRY_API Status set_dword(HKey key, std::string_view name, uint32_t v);
PLATFORM_REGISTRY_API Status get_dword(HKey key, std::string_view name, uint32_t* v);

// Multi-string data <-> strings: each string, NUL, and one more NUL at the end.
PLATFORM_REGISTRY_API std::string encode_multi_string(const std::vector<std::string>& v);
PLATFORM_REGISTRY_API std::vector<std::string> decode_multi_string(std::string_view data);

// Closes a key on scope exit.
class KeyHolder {
 public:
  KeyHolder() = default;
  explicit KeyHolder(HKey k) : key_(k) {}
  ~KeyHolder() { reset(); }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  HKey get() const { return key_; }
  HKey* out() {
    reset();
    return &key_;
  }
  void reset() {
    if (key_ != kNullKey) close_key(key_);
    key_ = kNullKey;
  }

 private:
  HKey key_ = kNullKey;
};

}  // namespace platform::registry
