/*
 * Follows a name from one program to others on the same connection. ProgramTargetOf turns a name
 * into a file and program, and FilesHoldingProgram finds the files that hold it.
 * FindReferencesInAccount lists every program, then reads each one on the caller's thread and
 * hands its text to a Finder, whose worker thread runs ReferencesInText on it. Only the caller
 * touches the session. The worker shares the vocabulary, name and options by reference, and the
 * caller takes its result vector after the join.
 */
#include "editor/core/code_navigation.h"

#include "analysis/lexer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace penlow {

namespace {

// Splits on single spaces only and skips runs of them, so "  RUN  BP MAIN" gives RUN, BP, MAIN.
// The views point into s, which must outlive them.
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

// Finds the references in the texts handed to it on a thread of its own, in the order given,
// so that the analysis of one program overlaps the reading of the next (the session is read on
// the caller's thread only).
class Finder {
 public:
  // The worker starts inside the constructor. thread_ is declared last, so the mutex, queue and
  // flag it uses are already built by then. The three references must outlive the Finder.
  Finder(const analysis::Vocabulary& vocabulary, const analysis::NameRef& name, const analysis::Options& options)
      : vocabulary_(vocabulary), name_(name), options_(options), thread_([this] { Run(); }) {}
  ~Finder() { Finish(); }

  void Add(std::string file, std::string program, std::string text) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(file), std::move(program), std::move(text)});
    }
    ready_.notify_one();
  }
  // Waits for the texts handed in so far; the references in order.
  std::vector<AccountReference> Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      ready_.notify_one();
      thread_.join();
    }
    return std::move(found_);
  }

 private:
  struct Job {
    std::string file, program, text;
  };
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        // Returns only once closing is set and the queue is empty, so every text added before
        // Finish is searched before the join.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      std::vector<AccountReference> r = ReferencesInText(job.text, vocabulary_, name_, options_, job.file, job.program);
      // Jobs are taken front first, so found_ keeps the order in which the texts were added. No
      // lock is needed, because only this thread touches found_ before the join.
      std::move(r.begin(), r.end(), std::back_inserter(found_));
    }
  }

  const analysis::Vocabulary& vocabulary_;
  const analysis::NameRef& name_;
  const analysis::Options& options_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  bool closing_ = false;
  std::vector<AccountReference> found_;  // the thread's own until it is joined
  std::thread thread_;
};

}  // namespace

// With own file BP, an include of MAIN naming no file gives {BP, MAIN}, and CALL *SUB gives {"",
// SUB}. A CHAIN of "RUN LIB REPORT X" gives {LIB, REPORT}, while "RUN LIB" has only two words and
// gives {"", RUN}. Only one leading * or ! is dropped.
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
      if (w.size() >= 3 && analysis::EqualsNoCase(w[0], "RUN"))
        return ProgramTarget{std::string(w[1]), std::string(w[2])};
      return ProgramTarget{{}, std::string(w[0])};
    }
    default: return std::nullopt;
  }
}

// The own file is tried first and, when it holds the program, is the only answer. Otherwise every
// other listed file is tried; a failed listing makes the result false, but the remaining files are
// still tried.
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
  // Lines are split only when there is a hit. A span whose line lies outside the text gets empty
  // line text.
  const std::vector<std::string_view> lines = analysis::SplitLines(text);
  for (const analysis::Span& s : spans) {
    std::string line = s.line >= 0 && static_cast<size_t>(s.line) < lines.size()
                           ? std::string(lines[static_cast<size_t>(s.line)])
                           : "";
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
    // Cancelling during the listing returns before any text is read, so references stay empty. A
    // file that cannot be listed marks failed, and its programs are left out of the total.
    if (!progress(0, 0, file, {})) {
      result.cancelled = true;
      return result;
    }
    if (!session.ListPrograms(file, &listed)) {
      result.failed = true;
      continue;
    }
    // Programs are sorted by name within each file, and the files keep the server's order, which
    // gives the order AccountSearch describes.
    std::sort(listed.begin(), listed.end());
    for (std::string& p : listed) programs.emplace_back(file, std::move(p));
  }
  result.programs = static_cast<int>(programs.size());
  Finder finder(vocabulary, name, options);
  for (const auto& [file, program] : programs) {
    if (!progress(result.searched, result.programs, file, program)) {
      result.cancelled = true;
      break;
    }
    std::optional<std::string> open = open_text ? open_text(file, program) : std::nullopt;
    // Counted before the read, so a program whose read fails still counts as searched. An open
    // window's text is used in place of the stored one.
    ++result.searched;
    if (open) {
      finder.Add(file, program, std::move(*open));
      continue;
    }
    ProgramText read = session.ReadProgram(file, program);
    if (!read.ok) {
      result.failed = true;
      continue;
    }
    finder.Add(file, program, std::move(read.text));
  }
  // Also reached after a cancel: the texts already handed to the finder are still searched, and
  // their references are returned.
  result.references = finder.Finish();
  // Without a cancel every program was counted, so this last call has done equal to total and
  // empty names. Its answer is ignored.
  if (!result.cancelled) progress(result.searched, result.programs, {}, {});
  return result;
}

}  // namespace penlow
