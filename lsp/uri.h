// The documents a client names: local files (file:///path) and programs on a server, by a
// connection profile of the settings store, penlow://CONNECTION/FILE/PROGRAM (each part
// percent-encoded). A program's URI names one record of one file: no part may hold a "/" or
// be "." or "..", so no URI reaches outside its file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penlow::lsp {

inline constexpr std::string_view kProgramScheme = "penlow";

struct ServerProgram {
  std::string connection;
  std::string file;
  std::string program;
  bool operator==(const ServerProgram&) const = default;
};

struct DocumentName {
  std::optional<std::filesystem::path> path;  // file: an absolute, lexically normal path
  std::optional<ServerProgram> program;       // penlow:
  bool operator==(const DocumentName&) const = default;
};

// Nothing for another scheme or a malformed URI; why says which.
std::optional<DocumentName> ParseUri(std::string_view uri, std::string* why = nullptr);

std::string FileUri(const std::filesystem::path& path);
std::string ProgramUri(const ServerProgram& program);

std::string PercentDecode(std::string_view s, bool* ok);
// Encodes everything but unreserved characters (and "/" when keep_slash).
std::string PercentEncode(std::string_view s, bool keep_slash);

}  // namespace penlow::lsp
