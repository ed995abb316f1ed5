/*
 * Runs the formatter as a command. It parses the arguments into margin, indent, an in-place flag
 * and file names, then formats standard input or each file with FormatText, using LF only as a
 * fallback line end. Output goes to the out stream; with -i, each file is instead replaced by
 * writing a temporary file beside it and renaming it over. A file that cannot be read or written
 * sets status 1, and the remaining files are still done. Argument errors return 2 before any input
 * is read.
 */
#include "editor/core/format_command.h"

#include "editor/core/formatter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace penlow {

namespace {

namespace fs = std::filesystem;

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: penlow --format [--margin N] [--indent N] [-i] [FILE...]\n"
               "  re-indents BASIC programs: statements start after N columns (--margin, default 7),\n"
               "  each block level adds N more (--indent, default 3)\n"
               "  -i  write each FILE in place instead of to standard output\n"
               "  with no FILE, standard input is formatted to standard output\n");
}

// The whole text must be a decimal integer from 0 to kMaxFormatColumns: "12" gives 12, while
// "12x", "-1" and "+3" fail. On failure out is left unchanged.
bool ParseColumns(const std::string& text, int& out) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > kMaxFormatColumns) return false;
  out = v;
  return true;
}

// LF is used only when the text has no line end at all; otherwise the text's own ends are kept.
std::string Format(const std::string& text, const FormatOptions& options) { return FormatText(text, options, "\n"); }

// Appends 64 KiB chunks until fread returns 0; reaching end of file alone counts as success, and
// only the stream's error flag makes it false.
bool ReadAll(std::FILE* f, std::string& text) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return !std::ferror(f);
}

// Writes beside the file and renames over it, so that a failure leaves the old text whole.
bool WriteInPlace(const fs::path& path, const std::string& text, std::string& why) {
  // The mode is read first so the replacement can carry the same permission bits; a missing file
  // fails here before any temporary is made.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  fs::path tmp = path;
  tmp += ".penlow-format.tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    f.flush();
    if (!f) {
      why = std::strerror(errno);
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  ::chmod(tmp.c_str(), st.st_mode & 07777);
  // The rename replaces the original in one step; if it fails, the temporary is removed and the
  // old file stays as it was.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    std::error_code ec;
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

int RunFormatCommand(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  FormatOptions options;
  bool inPlace = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--margin" || a == "--indent") {
      if (i + 1 >= args.size()) {
        std::fprintf(err, "penlow: %s needs a number of columns\n", a.c_str());
        return 2;
      }
      // Binds straight to the option field so ParseColumns writes it in place; repeating a flag
      // lets the later value win.
      int& target = a == "--margin" ? options.Margin : options.Indent;
      if (!ParseColumns(args[++i], target)) {
        std::fprintf(err, "penlow: %s takes a whole number from 0 to %d, not \"%s\"\n", a.c_str(), kMaxFormatColumns,
                     args[i].c_str());
        return 2;
      }
    } else if (a == "-i" || a == "--in-place") {
      inPlace = true;
    } else if (a == "-h" || a == "--help") {
      Usage(out);
      return 0;
    } else if (a == "--") {
      // After "--" every remaining argument is a file name, even one that starts with '-'.
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(err, "penlow: unknown argument \"%s\" for --format\n", a.c_str());
      Usage(err);
      return 2;
    } else {
      files.push_back(a);
    }
  }

  if (files.empty()) {
    // With no files there is nothing to write back to, so -i is an argument error.
    if (inPlace) {
      std::fprintf(err, "penlow: -i needs at least one FILE to write in place\n");
      return 2;
    }
    std::string text;
    if (!ReadAll(in, text)) {
      std::fprintf(err, "penlow: cannot read standard input: %s\n", std::strerror(errno));
      return 1;
    }
    std::string formatted = Format(text, options);
    std::fwrite(formatted.data(), 1, formatted.size(), out);
    return std::fflush(out) == 0 ? 0 : 1;
  }

  int status = 0;
  for (const std::string& name : files) {
    std::string text;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    bool read = f && ReadAll(f, text);
    // errno is saved before fclose so the message reports the open or read failure.
    int why = errno;
    if (f) std::fclose(f);
    if (!read) {
      std::fprintf(err, "penlow: cannot read %s: %s\n", name.c_str(), std::strerror(why));
      status = 1;
      continue;
    }
    std::string formatted = Format(text, options);
    if (inPlace) {
      std::string why;
      if (!WriteInPlace(name, formatted, why)) {
        std::fprintf(err, "penlow: cannot write %s: %s\n", name.c_str(), why.c_str());
        status = 1;
      }
    } else {
      std::fwrite(formatted.data(), 1, formatted.size(), out);
    }
  }
  // A failed final flush, such as on a full disk, turns an otherwise clean run into status 1.
  if (std::fflush(out) != 0) status = 1;
  return status;
}

}  // namespace penlow
