// penlow's code tools, offscreen, against a devserver on loopback:
// - one keystroke in the middle of a 20,000-line program (a letter that makes a three-letter
//   name, so completion looks for candidates, then Backspace) with the outline and the problems
//   following the typing, against the same with them off (goal: within 1.5x, a ratio of at
//   least 0.67); and, for what the worker thread saves, the same keystroke followed by the
//   analysis done at once on the GUI thread (outline, problems, folds and docks brought up to
//   date), as it would be without the pause and the worker;
// - references to a subroutine across an Orvane account of 1,000 programs of 200 lines, each
//   calling it once, so that every program is analysed (listing the files and programs,
//   reading each, finding the references), against reading those programs alone through the
//   same session (goal: at least 0.5).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/sample_program.h"
#include "connections/profiles.h"
#include "devserver/testing/devserver_fixture.h"
#include "editor/core/code_data.h"
#include "editor/core/code_navigation.h"
#include "editor/core/general.h"
#include "editor/core/syntax.h"
#include "editor/ui/code_intel.h"
#include "editor/ui/code_max.h"
#include "editor/ui/documents.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_mdi.h"
#include "platform/automation/automation.h"

namespace au = platform::automation;
namespace fs = std::filesystem;

namespace {

constexpr int kManyLines = 20000;
constexpr int kPrograms = 1000;
constexpr int kProgramLines = 200;
const char* const kAccount = "DEMO.ORVANE";
const char* const kFile = "REFS";

class Silent : public penlow::Prompt {
 public:
  penlow::Answer Message(const std::string& text, const std::string& title, penlow::Buttons, penlow::Icon) override {
    std::fprintf(stderr, "editor_code_bench: %s: %s\n", title.c_str(), text.c_str());
    return penlow::Answer::kNo;
  }
  std::string Input(const std::string&, const std::string&, const std::string&) override { return {}; }
};

// A program of the account: 200 lines of the sample, calling the subroutine once.
std::string AccountProgram(int n) {
  static const std::string body = penlow_bench::LedgerProgram(PENLOW_TEST_DATA, kProgramLines - 2);
  std::string text = "* PROGRAM " + std::to_string(n) + "\r\n      CALL TARGET.SUB(TOTAL)\r\n";
  size_t lines = 2;
  for (size_t at = 0; at < body.size() && lines < kProgramLines;) {
    size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    std::string_view line(body.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.append(line);
    text += "\r\n";
    ++lines;
    at = end + 1;
  }
  return text;
}

struct World {
  fs::path dir;
  std::unique_ptr<devserver::testing::DevServer> server;
  Silent prompt;
  std::unique_ptr<penlow::modGeneral> general;
  std::unique_ptr<penlow::frmMDI> frame;
  penlow::Documents* docs = nullptr;
  penlow::analysis::Vocabulary vocabulary;
  std::vector<std::pair<std::string, std::string>> programs;  // of the account, as listed

  bool start() {
    std::string templ = (fs::temp_directory_path() / "editor-code-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return false;
    dir = templ;
    setenv("PENLOW_REGISTRY", (dir / "registry.db").c_str(), 1);
    if (au::register_server(TAVRIN_PATH) != au::S_OK) return false;
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) return false;
    penlow::SyntaxDefinition syntax = penlow::ReadSyntaxDefinition(fs::path(PENLOW_DATA_DIR) / penlow::kSyntaxFile);
    vocabulary = penlow::MakeVocabulary(syntax.lists);

    if (penlow::SaveProfile("Bench", "Orvane", server->host_spec(), kAccount) != 0) return false;
    general = std::make_unique<penlow::modGeneral>(prompt, PENLOW_DATA_DIR);
    general->CurrentConnection = {"Bench", kAccount, "ORVANE", server->host_spec()};
    if (!general->ConnectSession(kAccount, server->host_spec(), server->user(), server->password())) return false;
    penlow::DatabaseSession* s = general->Session("Bench");
    // The programs of a directory file are plain files in its folder.
    if (!s->Execute(std::string("CREATE.FILE ") + kFile + " 1", kFile, "")) return false;
    fs::path folder = fs::path(server->root()) / "accounts" / kAccount / kFile;
    for (int i = 0; i < kPrograms; ++i)
      std::ofstream(folder / ("P" + std::to_string(i)), std::ios::binary) << AccountProgram(i);
    std::vector<std::string> files, listed;
    if (!s->ListFiles(&files)) return false;
    for (const std::string& f : files) {
      if (!s->ListPrograms(f, &listed)) return false;
      for (const std::string& p : listed) programs.emplace_back(f, p);
    }
    if (programs.size() < static_cast<size_t>(kPrograms)) return false;

    frame = std::make_unique<penlow::frmMDI>(*general);
    docs = new penlow::Documents(*general, *frame);
    frame->resize(1000, 700);
    frame->show();
    return true;
  }
  void stop() {
    frame.reset();
    general->DisconnectAll();
    general.reset();
    server.reset();
    au::free_unused_libraries();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
World* g = nullptr;

void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

void Key(penlow::CodeMax* c, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(c, &press);
  QApplication::sendEvent(c, &release);
}

enum class Live { kOff, kOn, kAtOnce };

// A letter typed after "QZ" on the middle line (a three-letter name no candidate starts with),
// then Backspace; the window repainted after each key.
void Type(benchmark::State& state, Live live) {
  static const std::string text = penlow_bench::LedgerProgram(PENLOW_TEST_DATA, kManyLines);
  g->docs->NewDocument();
  penlow::frmEditor* e = g->docs->ActiveEditor();
  penlow::CodeMax* c = e->cmxEditor;
  if (live == Live::kOff) e->Code()->SetLive(false);
  c->SetText(text);
  const int middle = c->LineCount() / 2;
  c->setCursorPosition(middle, 0);
  c->InsertText("QZ ");
  c->setCursorPosition(middle, 2);
  c->setFocus();
  // The window as a user sees it: the analysis of the whole text shown first.
  if (live != Live::kOff) e->Code()->Current();
  c->repaint();
  Settle();
  for (auto _ : state) {
    Key(c, Qt::Key_Q, "Q");
    QApplication::processEvents();
    Key(c, Qt::Key_Backspace, "");
    if (live == Live::kAtOnce) e->Code()->Current();
    QApplication::processEvents();
  }
  if (live != Live::kOff && e->Code()->Latest()->outline.empty()) state.SkipWithError("no outline");
  g->general->Documents[static_cast<size_t>(e->Tag())].Modified = false;
  e->mnuFileClose_Click();
  Settle();
}

void BM_type_live_off(benchmark::State& state) { Type(state, Live::kOff); }
void BM_type_live_on(benchmark::State& state) { Type(state, Live::kOn); }
void BM_type_analysed_at_once(benchmark::State& state) { Type(state, Live::kAtOnce); }

void BM_read_programs(benchmark::State& state) {
  penlow::DatabaseSession* s = g->general->Session("Bench");
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& [file, program] : g->programs) {
      penlow::ProgramText t = s->ReadProgram(file, program);
      if (!t.ok) state.SkipWithError("a read failed");
      bytes += t.text.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_references_in_account(benchmark::State& state) {
  penlow::DatabaseSession* s = g->general->Session("Bench");
  const penlow::analysis::NameRef name{
      penlow::analysis::NameKind::kProgram, "TARGET.SUB", {}, penlow::analysis::CallKind::kCall};
  for (auto _ : state) {
    penlow::AccountSearch r = penlow::FindReferencesInAccount(
        *s, g->vocabulary, name, {}, [](int, int, const std::string&, const std::string&) { return true; });
    if (r.references.size() != static_cast<size_t>(kPrograms) || r.searched != static_cast<int>(g->programs.size()))
      state.SkipWithError("wrong references");
  }
}

// The same search with each text searched on the reading thread, for what the search's own
// thread gains.
void BM_references_one_thread(benchmark::State& state) {
  penlow::DatabaseSession* s = g->general->Session("Bench");
  const penlow::analysis::NameRef name{
      penlow::analysis::NameKind::kProgram, "TARGET.SUB", {}, penlow::analysis::CallKind::kCall};
  for (auto _ : state) {
    std::vector<std::string> files, listed;
    size_t found = 0;
    if (!s->ListFiles(&files)) state.SkipWithError("ListFiles failed");
    for (const std::string& f : files) {
      if (!s->ListPrograms(f, &listed)) state.SkipWithError("ListPrograms failed");
      for (const std::string& p : listed)
        found += penlow::ReferencesInText(s->ReadProgram(f, p).text, g->vocabulary, name, {}, f, p).size();
    }
    if (found != static_cast<size_t>(kPrograms)) state.SkipWithError("wrong references");
  }
}

// The two parts of the search besides the reads: listing the account's programs, and finding
// the references in texts already read.
void BM_list_programs(benchmark::State& state) {
  penlow::DatabaseSession* s = g->general->Session("Bench");
  for (auto _ : state) {
    std::vector<std::string> files, listed;
    size_t n = 0;
    if (!s->ListFiles(&files)) state.SkipWithError("ListFiles failed");
    for (const std::string& f : files) {
      if (!s->ListPrograms(f, &listed)) state.SkipWithError("ListPrograms failed");
      n += listed.size();
    }
    if (n != g->programs.size()) state.SkipWithError("wrong count");
  }
}

void BM_find_in_texts(benchmark::State& state) {
  penlow::DatabaseSession* s = g->general->Session("Bench");
  std::vector<std::string> texts;
  for (const auto& [file, program] : g->programs) texts.push_back(s->ReadProgram(file, program).text);
  const penlow::analysis::NameRef name{
      penlow::analysis::NameKind::kProgram, "TARGET.SUB", {}, penlow::analysis::CallKind::kCall};
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& t : texts) found += penlow::ReferencesInText(t, g->vocabulary, name, {}, kFile, "P").size();
    if (found != static_cast<size_t>(kPrograms)) state.SkipWithError("wrong references");
  }
}

BENCHMARK(BM_type_live_off)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_type_live_on)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_type_analysed_at_once)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_read_programs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_references_in_account)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_references_one_thread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_list_programs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_in_texts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  World world;
  g = &world;
  if (!world.start()) {
    std::fprintf(stderr, "editor_code_bench: could not set up the server, the account and the frame\n");
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_type_live_on", "BM_type_live_off",
                     "Keystroke in 20,000 lines, outline+problems live vs off (goal >= 0.67)");
  reporter.add_ratio("BM_type_analysed_at_once", "BM_type_live_off",
                     "Keystroke + analysis at once on the GUI thread vs off");
  reporter.add_ratio("BM_references_in_account", "BM_read_programs",
                     "References across 1,000 programs vs reading them (goal >= 0.5)");
  reporter.add_ratio("BM_references_one_thread", "BM_read_programs",
                     "The same, each text searched on the reading thread, vs reading");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  world.stop();
  benchmark::Shutdown();
  return 0;
}
