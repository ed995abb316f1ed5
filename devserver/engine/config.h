// The root folder's configuration file, devserver.conf: users and accounts.
//
//   # comments
//   [user NAME]
//   password = $y$...            crypt(3) yescrypt hash, never the password itself
//   [account NAME]
//   kind = orvane | vondrel | quen
//   path = accounts/NAME         relative to the root, or absolute
//
// The file is rewritten whole (temporary file, sync, rename) so that a crash never leaves
// half of it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::engine {

enum class Kind { Orvane, Vondrel, Quen };
const char* kind_name(Kind k);  // "orvane" / "vondrel" / "quen"
std::optional<Kind> parse_kind(std::string_view text);

struct AccountInfo {
  std::string name;
  std::string path;  // absolute
  Kind kind = Kind::Orvane;
};

struct Config {
  std::map<std::string, std::string> users;  // name -> password hash
  std::vector<AccountInfo> accounts;

  static constexpr const char* kFileName = "devserver.conf";

  // An absent file is an empty configuration. False with the reason for a file that cannot be
  // read or that has a line it does not understand.
  bool load(const std::string& root, std::string& why);
  bool save(const std::string& root, std::string& why) const;

  // By name (exact, else the one name that matches ignoring case), or by a path that names
  // the same folder as an account's path.
  const AccountInfo* find_account(std::string_view name_or_path) const;
};

// User and account names: letters, digits, ".", "_" and "-", not starting with "." or "-".
bool valid_name(std::string_view name);

// A yescrypt hash of the password with a fresh salt; "" when the system cannot make one.
std::string hash_password(std::string_view password);
// Checks a password against a stored hash, in time that does not depend on where they differ.
bool verify_password(std::string_view password, const std::string& hash);

}  // namespace devserver::engine
