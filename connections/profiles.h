// Connection profiles: the values of Software\Penlow\Connections, one per profile, named by the
// connection name, each a multi-string of database type, server address and account.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace penlow {

// A profile's four values; DatabaseType as stored ("Orvane") or upper-cased ("ORVANE") where
// a reader compares it.
struct ConnectionInfo {
  std::string ConnectionName;
  std::string AccountName;
  std::string DatabaseType;
  std::string IPAddress;
};

// The types the connection window offers, in its order.
inline constexpr const char* kDatabaseTypes[] = {"Orvane", "Vondrel", "Ganth Quen", "jBase"};

// Upper-case as every reader of the type compares it (ASCII letters only).
std::string UpperCase(std::string_view text);

struct ProfileNames {
  long status = 0;                 // the store's status; 2 (not found) when the key is missing
  std::vector<std::string> names;  // in enumeration order
};
ProfileNames ListProfiles();

// The stored value split at NUL into type, address and account (missing strings stay empty).
// DatabaseType keeps its stored case. Returns the store's status.
long ReadProfile(std::string_view name, ConnectionInfo* out);

// The value data: type, NUL, address, NUL, account, NUL, NUL.
std::string ProfileValue(std::string_view type, std::string_view address, std::string_view account);

// Creates the key when needed and stores (or replaces) the profile. Returns the store's status.
long SaveProfile(std::string_view name, std::string_view type, std::string_view address, std::string_view account);
// Removes the profile; the store's status.
long DeleteProfile(std::string_view name);

}  // namespace penlow
