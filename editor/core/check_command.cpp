/*
 * Checks BASIC programs from the command line. It parses the arguments into analysis options and a
 * file list, then builds a vocabulary from the editor's syntax data. It reads every file, or
 * standard input for "-", and analyzes them in two passes. The first pass only collects each
 * source's includes, so the second knows which files some program includes. The second pass
 * analyzes each file either as an include fragment or as a whole program that also knows its
 * included items' labels, and prints each problem found.
 */
#include "editor/core/check_command.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <set>

#include "analysis/analysis.h"
#include "basic/profile.h"
#include "editor/core/syntax.h"
#include "platform/text/ascii.h"

namespace penlow {

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: penlow --check [--kind KIND] FILE...\n"
               "  checks BASIC programs without a server: blocks left open or ended without their start,\n"
               "  jumps to labels that do not exist, labels defined twice, NEXT of another FOR's variable,\n"
               "  strings without their end, forms the dialect does not have\n"
               "  --kind  the server the programs are written for: orvane (default), vondrel or quen, or\n"
               "          a flavour's rules: orvane-u, orvane-p, orvane-r, orvane-m\n"
               "  -       reads a program from standard input\n"
               "an item another FILE includes is checked as an include item: the jump targets and block\n"
               "ends its includers provide are not missing; a program whose included items are all\n"
               "found (among the FILEs, beside it, or in ../FILE/ITEM) is checked with their labels\n"
               "prints FILE:LINE:COL: error|warning: message for each problem; exits 0 when there is none,\n"
               "1 when there are, 2 for wrong arguments or a file that cannot be read\n");
}

constexpr const char* kKinds = "orvane, vondrel, quen or an Orvane flavour (orvane-u, -p, -r, -m)";

// Appends chunks until fread returns 0. The result is false only on a stream error, so an empty
// file succeeds with empty text.
bool ReadAll(std::FILE* f, std::string& text) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return !std::ferror(f);
}

// One readable input. The includes are empty until the first analysis pass in RunCheckCommand
// fills them.
struct Source {
  std::string name;
  std::string text;
  std::vector<analysis::Include> includes;
};

// The text of an included item: one of the files given, else a file beside the program, else
// ../FILE/ITEM when the include names a file.
std::optional<std::string> FindItem(const Source& program, const analysis::Include& inc,
                                    const std::vector<Source>& sources) {
  // Given files win, in argument order. The match is case-blind on the whole file name or on the
  // name without its extension.
  for (const Source& s : sources) {
    const std::filesystem::path p(s.name);
    if (platform::text::equal_no_case(p.filename().string(), inc.item) ||
        platform::text::equal_no_case(p.stem().string(), inc.item))
      return s.text;
  }
  // Standard input has no directory, so only the given files can supply its items.
  if (program.name == "-") return std::nullopt;
  const std::filesystem::path dir = std::filesystem::path(program.name).parent_path();
  std::vector<std::filesystem::path> candidates = {dir / inc.item};
  if (!inc.file.empty()) candidates.push_back(dir / ".." / inc.file / inc.item);
  for (const std::filesystem::path& c : candidates) {
    std::FILE* f = std::fopen(c.c_str(), "rb");
    if (!f) continue;
    std::string text;
    const bool ok = ReadAll(f, text);
    std::fclose(f);
    // A candidate that opens but fails mid-read falls through to the next one.
    if (ok) return text;
  }
  return std::nullopt;
}

// The labels of every item the program includes, or nothing when one of them is not found.
std::optional<std::vector<std::string>> IncludedLabels(const Source& program, const std::vector<Source>& sources,
                                                       const analysis::Vocabulary& vocabulary,
                                                       const analysis::Options& options) {
  std::vector<std::string> labels;
  for (const analysis::Include& inc : program.includes) {
    std::optional<std::string> text = FindItem(program, inc, sources);
    if (!text) return std::nullopt;
    // Each item is analyzed as a fragment, because only its labels are used and its own unresolved
    // targets do not matter here.
    analysis::Options o = options;
    o.fragment = true;
    const analysis::Analysis a = analysis::Analyze(*text, vocabulary, o);
    // An item that includes others may hold labels this one level does not show.
    if (!a.includes.empty()) return std::nullopt;
    for (const analysis::Label& l : a.labels) labels.push_back(l.name);
  }
  return labels;
}

}  // namespace

// Prefers the link to the running executable, and falls back to argv0 made absolute when the link
// cannot be read.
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
  // All options are parsed before any file is read, so they apply to every file wherever they
  // appear; a later --kind replaces an earlier one.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--kind") {
      if (i + 1 >= args.size()) {
        std::fprintf(err, "penlow: --kind needs %s\n", kKinds);
        return 2;
      }
      const basic::Profile* profile = basic::FindProfile(args[i + 1]);
      if (!profile) {
        std::fprintf(err, "penlow: --kind takes %s, not \"%s\"\n", kKinds, args[i + 1].c_str());
        return 2;
      }
      ++i;
      // Every dialect other than Vondrel and Quen, flavours included, is checked as Orvane.
      options.kind = profile->dialect == basic::Dialect::kVondrel ? analysis::ServerKind::kVondrel
                     : profile->dialect == basic::Dialect::kQuen  ? analysis::ServerKind::kQuen
                                                                  : analysis::ServerKind::kOrvane;
      options.profile = profile;
    } else if (a == "-h" || a == "--help") {
      Usage(out);
      return 0;
    } else if (a == "--") {
      // Everything after "--" is a file, even names starting with '-'.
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

  // Read failures do not stop the loop, so the remaining files are still checked and reported.
  bool unreadable = false, problems = false;
  std::vector<Source> sources;
  for (const std::string& name : files) {
    Source src{name, {}, {}};
    bool read;
    // errno is saved before fclose so that closing cannot overwrite it; when fopen fails, the
    // value comes from fopen.
    int why = 0;
    if (name == "-") {
      read = ReadAll(in, src.text);
      why = errno;
    } else {
      std::FILE* f = std::fopen(name.c_str(), "rb");
      read = f && ReadAll(f, src.text);
      why = errno;
      if (f) std::fclose(f);
    }
    if (!read) {
      std::fprintf(err, "penlow: cannot read %s: %s\n", name.c_str(), std::strerror(why));
      unreadable = true;
      continue;
    }
    sources.push_back(std::move(src));
  }
  // The items the programs include, by record id (case-blind).
  std::set<std::string> included;
  for (Source& src : sources) {
    // This pass reads only the includes; its problems are discarded, because the second pass
    // re-analyzes with per-file options.
    src.includes = analysis::Analyze(src.text, vocabulary, options).includes;
    for (const analysis::Include& inc : src.includes) included.insert(platform::text::upper(inc.item));
  }
  for (const Source& src : sources) {
    analysis::Options o = options;
    const std::filesystem::path path(src.name);
    // A file is a fragment when any given program includes it by name or stem, compared
    // upper-cased, or when its folder and name look like an include item. Standard input is never
    // a fragment.
    o.fragment = src.name != "-" &&
                 (included.count(platform::text::upper(path.filename().string())) != 0 ||
                  included.count(platform::text::upper(path.stem().string())) != 0 ||
                  analysis::LooksLikeIncludeItem(path.parent_path().filename().string(), path.filename().string()));
    // Only whole programs with includes get included_labels; it stays empty when any item is
    // missing or itself includes others.
    if (!o.fragment && !src.includes.empty()) o.included_labels = IncludedLabels(src, sources, vocabulary, options);
    for (const analysis::Problem& p : analysis::Analyze(src.text, vocabulary, o).problems) {
      problems = true;
      // The analysis counts lines and columns from zero; the printout counts from one.
      std::fprintf(out, "%s:%d:%d: %s: %s\n", src.name.c_str(), p.where.line + 1, p.where.column + 1,
                   p.severity == analysis::Severity::kError ? "error" : "warning", p.message.c_str());
    }
  }
  // A failed flush counts like an unreadable file, so a cut-off report never exits 0 or 1.
  if (std::fflush(out) != 0) unreadable = true;
  // Status 2 outranks 1: a read or write failure is reported even when other files had problems.
  return unreadable ? 2 : problems ? 1 : 0;
}

}  // namespace penlow
