/*
 * Reads and writes the root's configuration file and supplies the kind names, name check and
 * password hashing it relies on. Config::load parses the file line by line into users and
 * accounts, Config::save writes both back whole through a temporary file, and find_account looks
 * accounts up afterwards; the hash functions use crypt(3)'s reentrant calls with yescrypt
 * settings.
 */
#include "devserver/text.h"
#include "devserver/engine/config.h"

#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace devserver::engine {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Orvane: return "orvane";
    case Kind::Vondrel: return "vondrel";
    case Kind::Quen: return "quen";
  }
  return "?";
}

std::optional<Kind> parse_kind(std::string_view text) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "orvane") return Kind::Orvane;
  if (t == "vondrel") return Kind::Vondrel;
  if (t == "quen") return Kind::Quen;
  return std::nullopt;
}

// Names are 1 to 64 characters, and since / is not allowed, a name joined under accounts stays one
// folder name.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

namespace {

// Strips blanks, tabs and carriage returns, so CRLF files parse like LF files.
std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

using text::lower;

}  // namespace

bool Config::load(const std::string& root, std::string& why) {
  users.clear();
  accounts.clear();
  fs::path file = fs::path(root) / kFileName;
  std::ifstream in(file);
  if (!in) {
    if (!fs::exists(file)) return true;
    why = "cannot read " + file.string();
    return false;
  }
  enum { None, User, Account } section = None;
  std::string name;
  std::string line;
  int n = 0;
  // Reasons name the file and the line counted from 1, e.g. root/devserver.conf:7: unknown key
  // "x".
  auto bad = [&](const std::string& what) {
    why = file.string() + ":" + std::to_string(n) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++n;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']') return bad("unclosed section");
      std::string inner = trim(std::string_view(t).substr(1, t.size() - 2));
      size_t sp = inner.find(' ');
      std::string what = lower(inner.substr(0, sp));
      name = sp == std::string::npos ? "" : trim(std::string_view(inner).substr(sp + 1));
      if (!valid_name(name)) return bad("bad name \"" + name + "\"");
      if (what == "user") {
        section = User;
        // Creates the user with an empty hash, so a section without a password line still adds a
        // user.
        users[name];
      } else if (what == "account") {
        section = Account;
        AccountInfo a;
        a.name = name;
        // The path defaults to root/accounts/name and the kind to the struct's default until the
        // section's own keys replace them; a repeated account header adds a second entry.
        a.path = (fs::path(root) / "accounts" / name).string();
        accounts.push_back(a);
      } else {
        return bad("unknown section \"" + what + "\"");
      }
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return bad("expected key = value");
    std::string key = lower(trim(std::string_view(t).substr(0, eq)));
    std::string value = trim(std::string_view(t).substr(eq + 1));
    if (section == User && key == "password") {
      users[name] = value;
    } else if (section == Account && key == "kind") {
      auto k = parse_kind(value);
      if (!k) return bad("kind must be orvane, vondrel or quen");
      accounts.back().kind = *k;
    } else if (section == Account && key == "path") {
      fs::path p(value);
      accounts.back().path = (p.is_absolute() ? p : fs::path(root) / p).lexically_normal().string();
    } else {
      return bad("unknown key \"" + key + "\"");
    }
  }
  return true;
}

bool Config::save(const std::string& root, std::string& why) const {
  std::ostringstream out;
  out << "# devserver configuration: users and accounts.\n"
         "# Passwords are crypt(3) yescrypt hashes; set them with devserver --add-user.\n";
  for (const auto& [name, hash] : users) out << "\n[user " << name << "]\npassword = " << hash << "\n";
  for (const auto& a : accounts) {
    fs::path p(a.path);
    // A path under the root is written relative, e.g. root/accounts/X as accounts/X; one whose
    // relative form starts with .. or is empty is written as it is.
    fs::path rel = p.lexically_relative(root);
    bool inside = !rel.empty() && *rel.begin() != "..";
    out << "\n[account " << a.name << "]\nkind = " << kind_name(a.kind)
        << "\npath = " << (inside ? rel.string() : p.string()) << "\n";
  }
  std::string text = out.str();
  fs::path file = fs::path(root) / kFileName;
  std::string tmp = file.string() + ".new";
  // Mode 0600 as the file holds password hashes; the data is written and synced before the rename
  // replaces the old file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close is called before the && test, so it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    why = file.string() + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

const AccountInfo* Config::find_account(std::string_view name_or_path) const {
  for (const auto& a : accounts)
    if (a.name == name_or_path) return &a;
  // The case-insensitive lookup accepts only a single hit, so names that differ only in case are
  // ambiguous and fall through to the path test.
  const AccountInfo* found = nullptr;
  int matches = 0;
  std::string l = lower(name_or_path);
  for (const auto& a : accounts) {
    if (lower(a.name) == l) {
      found = &a;
      ++matches;
    }
  }
  if (matches == 1) return found;
  if (name_or_path.find('/') == std::string_view::npos) return nullptr;
  // A path names an account only when it is the same folder as one of them.
  std::error_code ec;
  // weakly_canonical resolves the parts that exist, so spellings of the same folder through .. or
  // a symbolic link compare equal.
  fs::path given = fs::weakly_canonical(fs::path(name_or_path), ec);
  if (ec) return nullptr;
  for (const auto& a : accounts) {
    fs::path mine = fs::weakly_canonical(a.path, ec);
    if (!ec && mine == given) return &a;
  }
  return nullptr;
}

std::string hash_password(std::string_view password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // The yescrypt prefix $y$, 0 for the default cost, and a null buffer so the library draws its
  // own random bytes.
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* h = crypt_rn(pw.c_str(), salt, data.get(), sizeof *data);
  std::string out = h != nullptr && h[0] == '$' ? h : "";
  explicit_bzero(pw.data(), pw.size());
  return out;
}

bool verify_password(std::string_view password, const std::string& hash) {
  if (hash.size() < 4 || hash[0] != '$') return false;
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  // Using the stored hash as the setting makes crypt reuse its salt and parameters, so the right
  // password reproduces it exactly.
  const char* h = crypt_rn(pw.c_str(), hash.c_str(), data.get(), sizeof *data);
  explicit_bzero(pw.data(), pw.size());
  if (h == nullptr || std::strlen(h) != hash.size()) return false;
  // Every byte is XORed into diff with no early exit, so the timing depends only on the length.
  unsigned char diff = 0;
  for (size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(h[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace devserver::engine
