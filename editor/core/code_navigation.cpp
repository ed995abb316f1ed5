#include "editor/core/code_navigation.h"

#include "analysis/lexer.h"

#include <algorithm>
#include <utility>

namespace penlow {

namespace {

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool Holds(const std::vector<std::string>& programs, const std::string& program) {
  return std::find(programs.begin(), programs.end(), program) != programs.end();
}

}  // namespace

std::optional<ProgramTarget> ProgramTargetOf(const analysis::NameRef& name, std::string_view own_file) {
  switch (name.kind) {
    case analysis::NameKind::kInclude:
      if (name.name.empty()) return std::nullopt;
      return ProgramTarget{name.file.empty() ? std::string(own_file) : name.file, name.name};
    case analysis::NameKind::kProgram: {
      if (name.call != analysis::CallKind::kChain) {
        std::string_view program = name.name;
        if (!program.empty() && (program[0] == '*' || program[0] == '!')) program.remove_prefix(1);
        if (program.empty()) return std::nullopt;
        return ProgramTarget{{}, std::string(program)};
      }
      std::vector<std::string_view> w = Words(name.name);
      if (w.empty()) return std::nullopt;
      if (w.size() >= 3 && analysis::EqualsNoCase(w[0], "RUN")) return ProgramTarget{std::string(w[1]), std::string(w[2])};
      return ProgramTarget{{}, std::string(w[0])};
    }
    default:
      return std::nullopt;
  }
}

bool FilesHoldingProgram(DatabaseSession& session, const std::string& program, const std::string& own_file,
                         std::vector<std::string>* files) {
  files->clear();
  std::vector<std::string> programs;
  if (!own_file.empty() && session.ListPrograms(own_file, &programs) && Holds(programs, program)) {
    files->push_back(own_file);
    return true;
  }
  std::vector<std::string> all;
  if (!session.ListFiles(&all)) return false;
  bool ok = true;
  for (const std::string& file : all) {
    if (file == own_file) continue;
    if (!session.ListPrograms(file, &programs)) {
      ok = false;
      continue;
    }
    if (Holds(programs, program)) files->push_back(file);
  }
  return ok;
}

std::vector<AccountReference> ReferencesInText(std::string_view text, const analysis::Vocabulary& vocabulary,
                                               const analysis::NameRef& name, const analysis::Options& options,
                                               const std::string& file, const std::string& program) {
  std::vector<AccountReference> out;
  std::vector<analysis::Span> spans = analysis::FindReferences(text, vocabulary, name, options);
  if (spans.empty()) return out;
  const std::vector<std::string_view> lines = analysis::SplitLines(text);
  for (const analysis::Span& s : spans) {
    std::string line =
        s.line >= 0 && static_cast<size_t>(s.line) < lines.size() ? std::string(lines[static_cast<size_t>(s.line)]) : "";
    out.push_back({file, program, s, std::move(line)});
  }
  return out;
}

AccountSearch FindReferencesInAccount(DatabaseSession& session, const analysis::Vocabulary& vocabulary,
                                      const analysis::NameRef& name, const analysis::Options& options,
                                      const SearchProgress& progress, const OpenProgramText& open_text) {
  AccountSearch result;
  std::vector<std::string> files;
  if (!session.ListFiles(&files)) {
    result.failed = true;
    return result;
  }
  // Every program is listed first, so that the progress knows how far it has to go.
  std::vector<std::pair<std::string, std::string>> programs;
  std::vector<std::string> listed;
  for (const std::string& file : files) {
    if (!progress(0, 0, file, {})) {
      result.cancelled = true;
      return result;
    }
    if (!session.ListPrograms(file, &listed)) {
      result.failed = true;
      continue;
    }
    std::sort(listed.begin(), listed.end());
    for (std::string& p : listed) programs.emplace_back(file, std::move(p));
  }
  result.programs = static_cast<int>(programs.size());
  for (const auto& [file, program] : programs) {
    if (!progress(result.searched, result.programs, file, program)) {
      result.cancelled = true;
      return result;
    }
    std::optional<std::string> open = open_text ? open_text(file, program) : std::nullopt;
    std::string text;
    if (open) {
      text = std::move(*open);
    } else {
      ProgramText read = session.ReadProgram(file, program);
      if (!read.ok) {
        result.failed = true;
        ++result.searched;
        continue;
      }
      text = std::move(read.text);
    }
    std::vector<AccountReference> found = ReferencesInText(text, vocabulary, name, options, file, program);
    std::move(found.begin(), found.end(), std::back_inserter(result.references));
    ++result.searched;
  }
  progress(result.searched, result.programs, {}, {});
  return result;
}

}  // namespace penlow
