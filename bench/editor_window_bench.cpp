// penlow's editor windows, offscreen, against a devserver on loopback:
// - opening a program of 1 MiB through the document table: the server read, the window and the
//   colouring of the whole text, against reading the same program through the call-level
//   library alone (open, blocks of 1,000,000 bytes to the end, close); and the same open up to
//   the window painted, which colours only what it shows; and the floor under both, a bare
//   control taking the text and styles worked out beforehand;
// - one keystroke in the middle of a 20,000-line program (the insertion, then whatever the window
//   repaints for it) against the same in an empty document and in a program of 200 lines (more
//   than one screen): colouring is incremental when the last ratio stays near 1.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "connections/profiles.h"
#include "devserver/testing/devserver_fixture.h"
#include "editor/core/general.h"
#include "editor/ui/code_max.h"
#include "editor/ui/documents.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_mdi.h"
#include "ovclnt32.h"
#include "platform/automation/automation.h"
#include "ratio_reporter.h"

namespace au = platform::automation;
namespace fs = std::filesystem;

namespace {

constexpr size_t kBigBytes = 1 << 20;
constexpr int32_t kBlock = 1000000;
constexpr int kManyLines = 20000;
const char* const kAccount = "DEMO.ORVANE";

class Silent : public penlow::Prompt {
 public:
  penlow::Answer Message(const std::string& text, const std::string& title, penlow::Buttons, penlow::Icon) override {
    std::fprintf(stderr, "editor_window_bench: %s: %s\n", title.c_str(), text.c_str());
    return penlow::Answer::kNo;
  }
  std::string Input(const std::string&, const std::string&, const std::string&) override { return {}; }
};

// A BASIC program of about the given size, lines of keywords, strings and comments.
std::string Program(size_t bytes, int lines) {
  static const char* const kLines[] = {"* a comment line of the program", "PRINT \"Hello, \" : NAME ; * greet",
                                       "IF X > 10 THEN X = X - 1 ELSE X = X + 1",
                                       "READ REC FROM F.CUST, ID ELSE REC = ''",
                                       "CRT OCONV(DATE(), 'D4/') : ' ' : TIMEDATE()"};
  std::string s;
  for (int i = 0; (bytes == 0 || s.size() < bytes) && (lines == 0 || i < lines); ++i) {
    s += kLines[i % 5];
    s += "\r\n";
  }
  if (bytes != 0) s.resize(bytes);
  return s;
}

struct World {
  fs::path dir;
  std::unique_ptr<devserver::testing::DevServer> server;
  Silent prompt;
  std::unique_ptr<penlow::modGeneral> general;
  std::unique_ptr<penlow::frmMDI> frame;
  penlow::Documents* docs = nullptr;
  int32_t vt_session = 0;

  bool start() {
    std::string templ = (fs::temp_directory_path() / "editor-window-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return false;
    dir = templ;
    setenv("PENLOW_REGISTRY", (dir / "registry.db").c_str(), 1);
    if (au::register_server(TAVRIN_PATH) != au::S_OK) return false;
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) return false;
    fs::path bp = fs::path(server->root()) / "accounts" / kAccount / "BP";
    std::ofstream(bp / "BIG", std::ios::binary) << Program(kBigBytes, 0);

    int32_t status = 0;
    vt_session = VTOpenSession(server->host_spec().c_str(), server->user().c_str(), server->password().c_str(),
                               kAccount, &status, nullptr, nullptr, nullptr, 0, 0, nullptr);
    if (vt_session <= 0) return false;

    if (penlow::SaveProfile("Bench", "Orvane", server->host_spec(), kAccount) != 0) return false;
    general = std::make_unique<penlow::modGeneral>(prompt, PENLOW_DATA_DIR);
    general->CurrentConnection = {"Bench", kAccount, "ORVANE", server->host_spec()};
    if (!general->ConnectSession(kAccount, server->host_spec(), server->user(), server->password())) return false;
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
    VTSetSession(vt_session);
    VTQuit();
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

void BM_vt_read_program(benchmark::State& state) {
  VTSetSession(g->vt_session);
  for (auto _ : state) {
    int32_t seq = 0, code = 0;
    if (VTOpenSeq(&seq, 2, "BP", 3, "BIG", 0, &code) != 0) state.SkipWithError("VTOpenSeq failed");
    size_t total = 0;
    for (;;) {
      VTBuffer block{};
      int32_t st = VTReadBlk(seq, &block, kBlock, &code);
      total += size_t(block.length);
      if (block.length != 0) VTFree(block.data);
      if (st != 0 || block.length < kBlock) break;
    }
    if (total != kBigBytes) state.SkipWithError("VTReadBlk read too little");
    VTCloseSeq(seq);
  }
}

// Opens the 1 MiB program, then `finish` does what the row measures beyond the open; the close
// is not timed.
template <class Finish>
void Open(benchmark::State& state, Finish finish) {
  for (auto _ : state) {
    int slot = g->docs->table().OpenDocument("Bench", "BP", "BIG");
    penlow::frmEditor* e = g->docs->Editor(slot);
    if (e == nullptr) {
      state.SkipWithError("OpenDocument failed");
      break;
    }
    finish(e->cmxEditor);
    state.PauseTiming();
    e->mnuFileClose_Click();
    Settle();
    state.ResumeTiming();
  }
}

// Colour everything, not only what is shown.
void BM_open_document(benchmark::State& state) {
  Open(state, [](penlow::CodeMax* c) { c->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1); });
}

// What a user waits for: the window painted with what it shows coloured; the control colours
// the rest as it comes into view.
void BM_open_document_shown(benchmark::State& state) {
  Open(state, [](penlow::CodeMax* c) { c->repaint(); });
}

// The floor under any open with this control: a bare control taking the text and a style for
// every byte, worked out beforehand (no read, no window, no colouring of ours).
void BM_control_takes_text_and_styles(benchmark::State& state) {
  const std::string text = Program(kBigBytes, 0);
  const std::string styles(text.size(), '\1');
  for (auto _ : state) {
    auto control = std::make_unique<QsciScintilla>();
    control->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    control->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, text.size(), text.data());
    control->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL);
    control->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, styles.size(), styles.data());
    benchmark::DoNotOptimize(control->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED));
    state.PauseTiming();
    control.reset();
    state.ResumeTiming();
  }
}

// One key typed in the middle of a document and the window repainted.
void Type(benchmark::State& state, const std::string& text) {
  g->docs->NewDocument();
  penlow::frmEditor* e = g->docs->ActiveEditor();
  penlow::CodeMax* c = e->cmxEditor;
  c->SetText(text);
  c->setCursorPosition(c->LineCount() / 2, 0);
  c->repaint();
  for (auto _ : state) {
    c->InsertText("X");
    QApplication::processEvents();
  }
  g->general->Documents[static_cast<size_t>(e->Tag())].Modified = false;
  e->mnuFileClose_Click();
  Settle();
}

void BM_type_empty(benchmark::State& state) { Type(state, ""); }
void BM_type_200_lines(benchmark::State& state) { Type(state, Program(0, 200)); }
void BM_type_20000_lines(benchmark::State& state) { Type(state, Program(0, kManyLines)); }

BENCHMARK(BM_vt_read_program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_document)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_document_shown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_control_takes_text_and_styles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_type_empty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_type_200_lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_type_20000_lines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  World world;
  g = &world;
  if (!world.start()) {
    std::fprintf(stderr, "editor_window_bench: could not set up the server, the session and the frame\n");
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_open_document", "BM_vt_read_program", "Open 1 MiB (read+window+colour) vs VT read");
  reporter.add_ratio("BM_open_document_shown", "BM_vt_read_program",
                     "Open 1 MiB, painted, colour of what shows, vs VT read");
  reporter.add_ratio("BM_control_takes_text_and_styles", "BM_vt_read_program",
                     "A bare control taking 1 MiB and its styles vs VT read");
  reporter.add_ratio("BM_type_20000_lines", "BM_type_empty", "Keystroke in 20,000 lines vs empty document");
  reporter.add_ratio("BM_type_20000_lines", "BM_type_200_lines", "Keystroke in 20,000 lines vs 200 lines");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  world.stop();
  benchmark::Shutdown();
  return 0;
}
