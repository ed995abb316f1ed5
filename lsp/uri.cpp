/*
 * Turns client URIs into document names and back. ParseUri drops any query or fragment, then
 * accepts either a file URI of this machine, whose path is percent-decoded and lexically
 * normalized, or a penlow URI of exactly three percent-decoded parts, each of which must pass
 * SoundPart. FileUri and ProgramUri build the reverse forms with PercentEncode. They keep "/" only
 * in a file path, so a "/" inside a program part becomes %2F and cannot split the three parts.
 * Every refusal leaves its reason in the optional why.
 */
#include "lsp/uri.h"

namespace penlow::lsp {

namespace {

// Gives the value of one hex digit in either case, or -1 so that a caller can reject a broken
// escape.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Lets a refusing branch set its reason and return in one expression; when why is null, the text
// is dropped.
bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// A part of a program's name: not empty, no "/", no control character, not "." or "..".
bool SoundPart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part)
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string PercentDecode(std::string_view s, bool* ok) {
  std::string out;
  out.reserve(s.size());
  *ok = true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the string. For a trailing "%4", i + 2 equals the size, so hi
    // and lo are -1 and decoding fails with ok false and an empty result. "%41" gives 4*16+1 = 65,
    // "A", and i then skips both digits.
    int hi = i + 2 < s.size() ? Hex(s[i + 1]) : -1, lo = i + 2 < s.size() ? Hex(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      *ok = false;
      return {};
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string PercentEncode(std::string_view s, bool keep_slash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Each byte outside the unreserved set becomes %XX in upper-case hex, one escape per byte of a
    // multi-byte UTF-8 character. A space, 0x20, becomes %20.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::optional<DocumentName> ParseUri(std::string_view uri, std::string* why) {
  // Query and fragment name nothing in a file or a program.
  if (size_t cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
  if (StartsNoCase(uri, "file://")) {
    std::string_view rest = uri.substr(7);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return Fail(why, "a file URI without a path"), std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return Fail(why, "a file URI of another machine"), std::nullopt;
    bool ok = false;
    std::string path = PercentDecode(rest.substr(slash), &ok);
    if (!ok) return Fail(why, "a file URI with a broken %-escape"), std::nullopt;
    // A %00 decodes to a NUL byte, which a file system path cannot hold, so it is refused here.
    if (path.find('\0') != std::string::npos) return Fail(why, "a file URI with a NUL"), std::nullopt;
    // The path keeps its leading "/" from rest. lexically_normal folds "." and ".." by text alone,
    // without looking at the disk.
    return DocumentName{std::filesystem::path(path).lexically_normal(), std::nullopt};
  }
  if (StartsNoCase(uri, "penlow://")) {
    std::string_view rest = uri.substr(9);
    ServerProgram p;
    std::string* parts[] = {&p.connection, &p.file, &p.program};
    for (size_t i = 0; i < 3; ++i) {
      size_t slash = rest.find('/');
      if ((i < 2) == (slash == std::string_view::npos))
        return Fail(why, "a penlow URI is penlow://CONNECTION/FILE/PROGRAM"), std::nullopt;
      bool ok = false;
      *parts[i] = PercentDecode(rest.substr(0, slash), &ok);
      if (!ok) return Fail(why, "a penlow URI with a broken %-escape"), std::nullopt;
      if (!SoundPart(*parts[i]))
        return Fail(why, "a penlow URI whose connection, file or program is empty, \".\", \"..\" or holds a \"/\""),
               std::nullopt;
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return DocumentName{std::nullopt, std::move(p)};
  }
  Fail(why, "a URI of a scheme other than file and penlow");
  return std::nullopt;
}

// keep_slash is true, so path separators stay as they are while every other special byte is
// escaped.
std::string FileUri(const std::filesystem::path& path) { return "file://" + PercentEncode(path.string(), true); }

std::string ProgramUri(const ServerProgram& p) {
  return std::string(kProgramScheme) + "://" + PercentEncode(p.connection, false) + "/" + PercentEncode(p.file, false) +
         "/" + PercentEncode(p.program, false);
}

}  // namespace penlow::lsp
