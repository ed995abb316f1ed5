#include "editor/core/check_command.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "analysis/analysis.h"
#include "editor/core/syntax.h"

namespace penlow {

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: penlow --check [--kind orvane|vondrel|quen] FILE...\n"
               "  checks BASIC programs without a server: blocks left open or ended without their start,\n"
               "  jumps to labels that do not exist, labels defined twice, NEXT of another FOR's variable,\n"
               "  strings without their end\n"
               "  --kind  the server the programs are written for (default orvane)\n"
               "  -       reads a program from standard input\n"
               "prints FILE:LINE:COL: error|warning: message for each problem; exits 0 when there is none,\n"
               "1 when there are, 2 for wrong arguments or a file that cannot be read\n");
}

bool ReadAll(std::FILE* f, std::string& text) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return !std::ferror(f);
}

}  // namespace

std::filesystem::path ProgramDirectory(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0 ? argv0 : "", ec);
  return self.parent_path();
}

int RunCheckCommand(const std::vector<std::string>& args, const std::filesystem::path& dataDir, std::FILE* in,
                    std::FILE* out, std::FILE* err) {
  analysis::Options options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--kind") {
      if (i + 1 >= args.size()) {
        std::fprintf(err, "penlow: --kind needs orvane, vondrel or quen\n");
        return 2;
      }
      std::optional<analysis::ServerKind> kind = analysis::ParseServerKind(args[++i]);
      if (!kind) {
        std::fprintf(err, "penlow: --kind takes orvane, vondrel or quen, not \"%s\"\n", args[i].c_str());
        return 2;
      }
      options.kind = *kind;
    } else if (a == "-h" || a == "--help") {
      Usage(out);
      return 0;
    } else if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(err, "penlow: unknown argument \"%s\" for --check\n", a.c_str());
      Usage(err);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(err, "penlow: --check needs at least one FILE (- for standard input)\n");
    Usage(err);
    return 2;
  }

  // The keywords come from the syntax data the editor colours with, so both read BASIC alike.
  SyntaxDefinition syntax = ReadSyntaxDefinition(dataDir / kSyntaxFile);
  if (!syntax.usable()) {
    std::fprintf(err, "penlow: no keywords to check with: %s\n", syntax.problem.c_str());
    return 2;
  }
  const analysis::Vocabulary vocabulary(syntax.lists.comments, syntax.lists.delimiters, syntax.lists.keywords);

  bool unreadable = false, problems = false;
  for (const std::string& name : files) {
    std::string text;
    bool read;
    int why = 0;
    if (name == "-") {
      read = ReadAll(in, text);
      why = errno;
    } else {
      std::FILE* f = std::fopen(name.c_str(), "rb");
      read = f && ReadAll(f, text);
      why = errno;
      if (f) std::fclose(f);
    }
    if (!read) {
      std::fprintf(err, "penlow: cannot read %s: %s\n", name.c_str(), std::strerror(why));
      unreadable = true;
      continue;
    }
    for (const analysis::Problem& p : analysis::Analyze(text, vocabulary, options).problems) {
      problems = true;
      std::fprintf(out, "%s:%d:%d: %s: %s\n", name.c_str(), p.where.line + 1, p.where.column + 1,
                   p.severity == analysis::Severity::kError ? "error" : "warning", p.message.c_str());
    }
  }
  if (std::fflush(out) != 0) unreadable = true;
  return unreadable ? 2 : problems ? 1 : 0;
}

}  // namespace penlow
