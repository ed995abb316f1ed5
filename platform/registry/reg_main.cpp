// reg: reads and writes the registry store from the command line.
//
//   reg query  KEY [/v NAME | /ve] [/s]
//   reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
//   reg export KEY [FILE]
//
// KEY starts with HKLM, HKEY_LOCAL_MACHINE, HKCR or HKEY_CLASSES_ROOT. Options may also be
// written with '-'. Exit status 0 on success, 1 on failure (with a line on stderr).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/ascii.h"

namespace reg = platform::registry;

namespace {

// Everything main parses from the command line, read by the do_ functions; value and data stay
// empty and type stays REG_SZ when their options are not given.
struct Args {
  std::string op;
  std::string root_name;  // as printed: HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT
  reg::HKey root = reg::kNullKey;
  std::string subkey;
  bool has_value = false;  // /v or /ve given
  std::string value;
  bool all_values = false;  // /va
  bool recurse = false;     // /s
  std::string type = "REG_SZ";
  bool has_data = false;
  std::string data;
  std::string file;
};

int fail(const std::string& what) {
  std::cerr << "ERROR: " << what << "\n";
  return 1;
}

int fail_status(const std::string& what, reg::Status s) {
  // A missing key or value is reported in words; any other status is shown as its number, followed
  // by the store's last message when there is one.
  std::string detail = s == reg::kErrorFileNotFound ? "not found" : std::to_string(s);
  std::string msg = reg::last_error_message();
  if (s != reg::kErrorFileNotFound && !msg.empty()) detail += " (" + msg + ")";
  return fail(what + ": " + detail);
}

// Key roots, value types and options are case-blind, as on Windows.
using platform::text::upper;

// Splits at the first backslash: 'hklm\Software\X' gives root HKEY_LOCAL_MACHINE and subkey
// 'Software\X', while a bare 'HKLM' gives an empty subkey, meaning the root itself. Any other root
// prefix is rejected.
bool parse_key(const std::string& text, Args& a) {
  size_t slash = text.find('\\');
  std::string root = upper(text.substr(0, slash));
  a.subkey = slash == std::string::npos ? "" : text.substr(slash + 1);
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    a.root = reg::HKEY_LOCAL_MACHINE;
    a.root_name = "HKEY_LOCAL_MACHINE";
  } else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") {
    a.root = reg::HKEY_CLASSES_ROOT;
    a.root_name = "HKEY_CLASSES_ROOT";
  } else {
    return false;
  }
  return true;
}

const char* type_name(uint32_t t) {
  switch (t) {
    case reg::kRegNone: return "REG_NONE";
    case reg::kRegSz: return "REG_SZ";
    case reg::kRegExpandSz: return "REG_EXPAND_SZ";
    case reg::kRegBinary: return "REG_BINARY";
    case reg::kRegDword: return "REG_DWORD";
    case reg::kRegMultiSz: return "REG_MULTI_SZ";
    default: return nullptr;
  }
}

// Inverse of type_name over the six known types, compared upper-case, so 'reg_dword' gives
// kRegDword; any other name leaves *t untouched and returns false.
bool type_number(const std::string& name, uint32_t* t) {
  for (uint32_t n :
       {reg::kRegNone, reg::kRegSz, reg::kRegExpandSz, reg::kRegBinary, reg::kRegDword, reg::kRegMultiSz}) {
    if (upper(name) == type_name(n)) {
      *t = n;
      return true;
    }
  }
  return false;
}

// Two hex digits per byte joined by sep, e.g. bytes 0a and ff with "," and lower case give
// "0a,ff"; buf holds two digits and the terminating NUL.
std::string hex_bytes(const std::vector<uint8_t>& d, const char* sep, bool upper_case) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < d.size(); ++i) {
    if (i != 0) out += sep;
    std::snprintf(buf, sizeof buf, upper_case ? "%02X" : "%02x", d[i]);
    out += buf;
  }
  return out;
}

// Drops only one trailing NUL, so stored string data prints without its terminator while any NUL
// inside stays.
std::string without_nul(const std::vector<uint8_t>& d) {
  std::string s(d.begin(), d.end());
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Data as `reg query` shows it.
std::string show(uint32_t type, const std::vector<uint8_t>& d) {
  switch (type) {
    case reg::kRegSz:
    case reg::kRegExpandSz: return without_nul(d);
    // Prints the list on one line with a literal backslash-zero between parts, the same form
    // do_add splits /d data at.
    case reg::kRegMultiSz: {
      std::string out;
      auto parts = reg::decode_multi_string(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
      for (size_t i = 0; i < parts.size(); ++i) out += (i != 0 ? "\\0" : "") + parts[i];
      return out;
    }
    case reg::kRegDword:
      // Only exactly four bytes read as a number; a REG_DWORD of any other length falls through to
      // the hex dump.
      if (d.size() == 4) {
        uint32_t v;
        std::memcpy(&v, d.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
      }
      [[fallthrough]];
    // Binary, REG_NONE and unknown types print as upper-case hex with no separators.
    default: return hex_bytes(d, "", true);
  }
}

std::string path_of(const Args& a, const std::string& sub) {
  return sub.empty() ? a.root_name : a.root_name + "\\" + sub;
}

// Prints the key's path, its values and a blank line, then its subkeys: only their paths, or with
// recurse each subkey's own listing, depth first. Stops at the first failure and returns its exit
// status.
int query_key(const Args& a, reg::HKey key, const std::string& sub, bool recurse) {
  std::cout << path_of(a, sub) << "\n";
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  reg::Status s;
  // Values are fetched by rising index until the store reports no more items; any other status
  // ends the listing as a failure.
  for (uint32_t i = 0; (s = reg::enum_value(key, i, &name, &type, &data)) == reg::kSuccess; ++i) {
    // Reached only with /s, since do_query handles a single named value itself; each key then
    // shows just the value with that name, compared case-blind.
    if (a.has_value && upper(name) != upper(a.value)) continue;
    const char* tn = type_name(type);
    std::cout << "    " << (name.empty() ? "(Default)" : name) << "    "
              << (tn != nullptr ? tn : ("REG_" + std::to_string(type)).c_str()) << "    " << show(type, data) << "\n";
  }
  if (s != reg::kErrorNoMoreItems) return fail_status("reading " + path_of(a, sub), s);
  std::cout << "\n";
  // Names are gathered first, so enumeration of this key ends before any child is opened.
  std::vector<std::string> children;
  for (uint32_t i = 0; (s = reg::enum_key(key, i, &name)) == reg::kSuccess; ++i) children.push_back(name);
  if (s != reg::kErrorNoMoreItems) return fail_status("reading " + path_of(a, sub), s);
  for (const std::string& child : children) {
    // Child paths are built relative to the root, e.g. sub 'Software' and child 'X' give
    // 'Software\X'.
    std::string child_sub = sub.empty() ? child : sub + "\\" + child;
    if (!recurse) {
      std::cout << path_of(a, child_sub) << "\n";
      continue;
    }
    reg::KeyHolder h;
    if (reg::Status e = reg::open_key(key, child, h.out()); e != reg::kSuccess) {
      return fail_status("opening " + path_of(a, child_sub), e);
    }
    if (int rc = query_key(a, h.get(), child_sub, true); rc != 0) return rc;
  }
  return 0;
}

int do_query(const Args& a) {
  reg::KeyHolder key;
  if (reg::Status s = reg::open_key(a.root, a.subkey, key.out()); s != reg::kSuccess) {
    return fail_status("opening " + path_of(a, a.subkey), s);
  }
  // A single named value is read in two calls: the first, with no buffer, learns the size, and the
  // second fills a buffer of that size.
  if (a.has_value && !a.recurse) {
    uint32_t type = 0;
    std::string bytes;
    uint32_t size = 0;
    reg::Status s = reg::query_value(key.get(), a.value, &type, nullptr, &size);
    if (s == reg::kSuccess) {
      bytes.resize(size);
      s = reg::query_value(key.get(), a.value, &type, bytes.data(), &size);
    }
    if (s != reg::kSuccess) return fail_status("reading value '" + a.value + "'", s);
    // After the second call, size is the number of bytes actually written, which trims the copy to
    // the value.
    std::vector<uint8_t> d(bytes.begin(), bytes.begin() + size);
    const char* tn = type_name(type);
    std::cout << path_of(a, a.subkey) << "\n    " << (a.value.empty() ? "(Default)" : a.value) << "    "
              << (tn != nullptr ? tn : "REG_?") << "    " << show(type, d) << "\n\n";
    return 0;
  }
  return query_key(a, key.get(), a.subkey, a.recurse);
}

// Commas and spaces are ignored and digits are taken in pairs, so "0a, ff" gives bytes 0a and ff;
// any other character or an odd count of digits rejects the whole text.
bool parse_hex(const std::string& text, std::vector<uint8_t>* out) {
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    out->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// Encodes /d as bytes for the chosen type before touching the store, so bad data fails before the
// key is created.
int do_add(const Args& a) {
  uint32_t type = 0;
  if (!type_number(a.type, &type)) return fail("unknown type " + a.type);
  std::string bytes;
  switch (type) {
    case reg::kRegSz:
    case reg::kRegExpandSz:
      bytes = a.data;
      // REG_SZ and REG_EXPAND_SZ are stored with a terminating NUL, as show and without_nul
      // expect.
      bytes.push_back('\0');
      break;
    case reg::kRegMultiSz: {
      std::vector<std::string> parts;
      // Without /d the list is empty; with /d each literal backslash-zero separates two strings,
      // so 'a\0b' becomes a and b, and an empty /d gives one empty string.
      if (a.has_data) {
        size_t start = 0;
        while (true) {
          size_t end = a.data.find("\\0", start);
          parts.push_back(a.data.substr(start, end == std::string::npos ? end : end - start));
          if (end == std::string::npos) break;
          start = end + 2;
        }
      }
      bytes = reg::encode_multi_string(parts);
      break;
    }
    case reg::kRegDword: {
      char* end = nullptr;
      errno = 0;
      // Base 0 accepts decimal, 0x hex and leading-0 octal, e.g. '0x10' is 16.
      unsigned long long v = std::strtoull(a.data.c_str(), &end, 0);
      // strtoull accepts a leading minus and negates, so the sign is checked separately; trailing
      // text, overflow and values above 32 bits are rejected too.
      if (a.data.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull || a.data[0] == '-') {
        return fail("REG_DWORD data must be a number from 0 to 4294967295");
      }
      uint32_t d = static_cast<uint32_t>(v);
      // The four bytes are copied in the machine's own byte order, the order show and export_value
      // read back with memcpy.
      bytes.assign(reinterpret_cast<const char*>(&d), 4);
      break;
    }
    default: {
      std::vector<uint8_t> d;
      if (!parse_hex(a.data, &d)) return fail("binary data must be hexadecimal digits");
      bytes.assign(d.begin(), d.end());
    }
  }
  reg::KeyHolder key;
  if (reg::Status s = reg::create_key(a.root, a.subkey, key.out()); s != reg::kSuccess) {
    return fail_status("creating " + path_of(a, a.subkey), s);
  }
  // With no /v, /ve or /d and the default type, the command only creates the key; /ve alone still
  // writes an empty default string.
  if (!a.has_value && !a.has_data && a.type == "REG_SZ") return 0;  // just the key
  if (reg::Status s = reg::set_value(key.get(), a.value, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
      s != reg::kSuccess) {
    return fail_status("writing value '" + a.value + "'", s);
  }
  return 0;
}

int do_delete(const Args& a) {
  // Without /v, /ve or /va the key itself is deleted, with its whole subtree.
  if (!a.has_value && !a.all_values) {
    if (reg::Status s = reg::delete_tree(a.root, a.subkey); s != reg::kSuccess) {
      return fail_status("deleting " + path_of(a, a.subkey), s);
    }
    return 0;
  }
  reg::KeyHolder key;
  if (reg::Status s = reg::open_key(a.root, a.subkey, key.out()); s != reg::kSuccess) {
    return fail_status("opening " + path_of(a, a.subkey), s);
  }
  if (a.has_value) {
    if (reg::Status s = reg::delete_value(key.get(), a.value); s != reg::kSuccess) {
      return fail_status("deleting value '" + a.value + "'", s);
    }
    return 0;
  }
  std::string name;
  reg::Status s;
  // Always asks for index 0: each deletion moves the remaining values down, so rising indexes
  // would skip every other one. The loop ends when the key has no values left.
  while ((s = reg::enum_value(key.get(), 0, &name, nullptr, nullptr)) == reg::kSuccess) {
    if (reg::Status e = reg::delete_value(key.get(), name); e != reg::kSuccess) {
      return fail_status("deleting value '" + name + "'", e);
    }
  }
  return s == reg::kErrorNoMoreItems ? 0 : fail_status("reading " + path_of(a, a.subkey), s);
}

// Wraps in double quotes, with a backslash put before every backslash or double quote inside.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// One value line of the export text.
std::string export_value(const std::string& name, uint32_t type, const std::vector<uint8_t>& d) {
  std::string line = name.empty() ? "@=" : quoted(name) + "=";
  // Only REG_SZ data ending in a NUL, with no other NUL, CR or LF before it, can be written as a
  // quoted string; anything else falls back to a hex form that keeps every byte.
  bool plain_string =
      type == reg::kRegSz && !d.empty() && d.back() == 0 &&
      std::find_if(d.begin(), d.end() - 1, [](uint8_t c) { return c == 0 || c == '\n' || c == '\r'; }) == d.end() - 1;
  if (plain_string) return line + quoted(without_nul(d));
  if (type == reg::kRegDword && d.size() == 4) {
    uint32_t v;
    std::memcpy(&v, d.data(), 4);
    char buf[20];
    // Eight lower-case hex digits, e.g. 255 becomes dword:000000ff.
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    return line + buf;
  }
  if (type == reg::kRegBinary) return line + "hex:" + hex_bytes(d, ",", false);
  // Every other type, including REG_EXPAND_SZ, REG_MULTI_SZ, REG_NONE and DWORDs of the wrong
  // length, is written as hex( followed by its type number in decimal and ):.
  return line + "hex(" + std::to_string(type) + "):" + hex_bytes(d, ",", false);
}

// Same walk as query_key with recursion always on: a bracketed path, one line per value, a blank
// line, then each subkey depth first.
int export_key(const Args& a, reg::HKey key, const std::string& sub, std::ostream& out) {
  out << "[" << path_of(a, sub) << "]\n";
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  reg::Status s;
  for (uint32_t i = 0; (s = reg::enum_value(key, i, &name, &type, &data)) == reg::kSuccess; ++i) {
    out << export_value(name, type, data) << "\n";
  }
  if (s != reg::kErrorNoMoreItems) return fail_status("reading " + path_of(a, sub), s);
  out << "\n";
  std::vector<std::string> children;
  for (uint32_t i = 0; (s = reg::enum_key(key, i, &name)) == reg::kSuccess; ++i) children.push_back(name);
  if (s != reg::kErrorNoMoreItems) return fail_status("reading " + path_of(a, sub), s);
  for (const std::string& child : children) {
    std::string child_sub = sub.empty() ? child : sub + "\\" + child;
    reg::KeyHolder h;
    if (reg::Status e = reg::open_key(key, child, h.out()); e != reg::kSuccess) {
      return fail_status("opening " + path_of(a, child_sub), e);
    }
    if (int rc = export_key(a, h.get(), child_sub, out); rc != 0) return rc;
  }
  return 0;
}

int do_export(const Args& a) {
  reg::KeyHolder key;
  if (reg::Status s = reg::open_key(a.root, a.subkey, key.out()); s != reg::kSuccess) {
    return fail_status("opening " + path_of(a, a.subkey), s);
  }
  // The whole export is built in memory first, so a read failure part way leaves the output file
  // or standard output untouched.
  std::ostringstream text;
  text << "REGEDIT4\n\n";
  if (int rc = export_key(a, key.get(), a.subkey, text); rc != 0) return rc;
  if (a.file.empty() || a.file == "-") {
    std::cout << text.str();
    return std::cout.good() ? 0 : fail("writing standard output");
  }
  // trunc replaces an existing file; the stream's state after close reflects a failed open, write
  // or close.
  std::ofstream f(a.file, std::ios::binary | std::ios::trunc);
  f << text.str();
  f.close();
  if (!f) return fail("cannot write " + a.file + ": " + std::strerror(errno));
  return 0;
}

int usage() {
  std::cerr << "usage:\n"
               "  reg query  KEY [/v NAME | /ve] [/s]\n"
               "  reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
               "  reg delete KEY [/v NAME | /ve | /va] [/f]\n"
               "  reg export KEY [FILE]\n"
               "KEY: HKLM\\path or HKCR\\path. TYPE: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ\n"
               "(strings separated by \\0), REG_DWORD, REG_BINARY (hex digits), REG_NONE.\n"
               "Store: $PENLOW_REGISTRY, else "
            << "/var/lib/penlow/registry.db\n";
  return 1;
}

}  // namespace

// The operation and key come first and are fixed; options follow in any order, and a later one
// overwrites an earlier one of the same kind.
int main(int argc, char** argv) {
  if (argc < 3) return usage();
  Args a;
  a.op = upper(argv[1]);
  if (!parse_key(argv[2], a)) return fail(std::string("invalid key name: ") + argv[2]);
  for (int i = 3; i < argc; ++i) {
    std::string opt = argv[i];
    // export's first argument after the key is its file, taken as given so that a path like
    // /tmp/x.reg is not read as an option.
    if (a.op == "EXPORT" && i == 3) {  // the file, which may well start with '/'
      a.file = opt;
      continue;
    }
    // '/v' and '-v' both give 'V'; a lone '/' or '-' or a word without a prefix gives an empty
    // string and fails as an unknown option.
    std::string o = opt.size() > 1 && (opt[0] == '/' || opt[0] == '-') ? upper(opt.substr(1)) : "";
    // Consumes the next argument as the option's operand, returning false when the option is last
    // on the line.
    auto next = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    if (o == "V") {
      if (!next(&a.value)) return usage();
      a.has_value = true;
    } else if (o == "VE") {
      a.has_value = true;
      a.value.clear();
    } else if (o == "VA") {
      a.all_values = true;
    } else if (o == "S") {
      a.recurse = true;
    } else if (o == "T") {
      if (!next(&a.type)) return usage();
      // Uppercased so the type matches in type_number and in do_add's REG_SZ check.
      a.type = upper(a.type);
    } else if (o == "D") {
      if (!next(&a.data)) return usage();
      a.has_data = true;
    } else if (o == "F" || o == "Y") {
      // Never prompts, so forcing changes nothing.
    } else {
      return fail("unknown option " + opt);
    }
  }
  // Options are checked only for being known; each operation reads the ones it uses and ignores
  // the rest, e.g. /s on add.
  if (a.op == "QUERY") return do_query(a);
  if (a.op == "ADD") return do_add(a);
  if (a.op == "DELETE") return do_delete(a);
  if (a.op == "EXPORT") return do_export(a);
  // An unknown operation is caught only here, after the key and options have parsed.
  return usage();
}
