// penlow's program browser listings through the database layer (the registered session
// control, called by name) against walking the same select lists with the call-level library
// alone, on a devserver on loopback: the files of an Orvane account of 1,000 program files
// (the layer opens each VOC file once to read its type), and the programs of a file of 10,000.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "connections/tavrin_backend.h"
#include "devserver/testing/devserver_fixture.h"
#include "editor/core/general.h"
#include "ovclnt32.h"
#include "platform/automation/automation.h"
#include "ratio_reporter.h"

namespace au = platform::automation;
namespace fs = std::filesystem;

namespace {

// Setup creates F0000 to F0999 and also PROGS, alongside whatever files the account already holds,
// so the file listings are only required to reach at least this many.
constexpr int kFiles = 1000;
// PROGS holds nothing but the programs written in start, so program listings must match this count
// exactly.
constexpr int kPrograms = 10000;
const char* const kAccount = "DEMO.ORVANE";

// The layer's prompt: messages go to stderr and are answered OK, and input requests get an empty
// string, so nothing waits on a user during the run.
class Silent : public penlow::Prompt {
 public:
  penlow::Answer Message(const std::string& text, const std::string& title, penlow::Buttons, penlow::Icon) override {
    std::fprintf(stderr, "editor_browse_bench: %s: %s\n", title.c_str(), text.c_str());
    return penlow::Answer::kOk;
  }
  std::string Input(const std::string&, const std::string&, const std::string&) override { return {}; }
};

struct World {
  fs::path dir;
  std::unique_ptr<devserver::testing::DevServer> server;
  Silent prompt;
  std::unique_ptr<penlow::modGeneral> general;
  penlow::DatabaseSession* session = nullptr;
  int32_t vt_session = 0;

  // Runs a command on whichever VT session is current and frees its output buffer when one came
  // back; a nonzero status is printed with the command and gives false.
  bool exec(const std::string& command) {
    VTBuffer out{};
    int32_t v1 = 0, v2 = 0;
    int32_t st = VTExecute(int32_t(command.size()), command.data(), &out, 65536, &v1, &v2);
    if (out.length != 0) VTFree(out.data);
    if (st != 0) std::fprintf(stderr, "editor_browse_bench: %s: status %d\n", command.c_str(), st);
    return st == 0;
  }

  bool start() {
    std::string templ = (fs::temp_directory_path() / "editor-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return false;
    dir = templ;
    // Set before register_server, and the temporary folder that holds it is removed in stop.
    setenv("PENLOW_REGISTRY", (dir / "registry.db").c_str(), 1);
    if (au::register_server(TAVRIN_PATH) != au::S_OK) return false;
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) return false;

    int32_t status = 0;
    // A positive handle is kept so that each VT benchmark can make this session current again
    // before its calls.
    vt_session = VTOpenSession(server->host_spec().c_str(), server->user().c_str(), server->password().c_str(),
                               kAccount, &status, nullptr, nullptr, nullptr, 0, 0, nullptr);
    if (vt_session <= 0) return false;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      // Four zero-padded digits give F0000 to F9999, so the 16-byte buffer always has room.
      std::snprintf(name, sizeof name, "F%04d", i);
      if (!exec(std::string("CREATE.FILE ") + name + " 1")) return false;
    }
    // The programs of a directory file are plain files in its folder.
    if (!exec("CREATE.FILE PROGS 1")) return false;
    fs::path progs = fs::path(server->root()) / "accounts" / kAccount / "PROGS";
    // Each program is a four-byte file written straight into the folder, not through the server.
    for (int i = 0; i < kPrograms; ++i) std::ofstream(progs / ("P" + std::to_string(i))) << "END\n";

    general = std::make_unique<penlow::modGeneral>(prompt, dir);
    // The connection must carry the name "Bench" before Session("Bench") can find the session that
    // ConnectSession opens.
    general->CurrentConnection = {"Bench", kAccount, "ORVANE", server->host_spec()};
    if (!general->ConnectSession(kAccount, server->host_spec(), server->user(), server->password())) return false;
    session = general->Session("Bench");
    return session != nullptr;
  }
  // The layer disconnects and the VT session quits before the server is reset, so both clients go
  // while the server still runs; libraries are freed only after that.
  void stop() {
    general->DisconnectAll();
    general.reset();
    // VTQuit acts on the current session, so this session is made current first.
    VTSetSession(vt_session);
    VTQuit();
    server.reset();
    au::free_unused_libraries();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
World g;

// Walks list 0 to its end; the number of ids.
size_t walk_list() {
  size_t n = 0;
  for (;;) {
    VTBuffer id{};
    int32_t st = VTReadNext(0, &id);
    if (id.length != 0) VTFree(id.data);
    if (st != 0) break;
    ++n;
  }
  return n;
}

void BM_vt_list_files(benchmark::State& state) {
  for (auto _ : state) {
    // The VT session is made current on every iteration, so the select runs here whatever the
    // layer's calls left current.
    VTSetSession(g.vt_session);
    if (!g.exec(std::string(penlow::kOrvaneFileSelect))) state.SkipWithError("SSELECT failed");
    if (walk_list() < size_t(kFiles)) state.SkipWithError("too few files");
  }
}

void BM_layer_list_files(benchmark::State& state) {
  std::vector<std::string> files;
  for (auto _ : state) {
    // The same vector is passed in on every iteration.
    if (!g.session->ListFiles(&files) || files.size() < size_t(kFiles)) state.SkipWithError("ListFiles failed");
  }
}

void BM_vt_list_programs(benchmark::State& state) {
  VTSetSession(g.vt_session);
  int32_t file = 0, code = 0;
  // The file is opened once, outside the timed loop, so each iteration times only the select and
  // the walk.
  if (VTOpen(&file, 0, 5, "PROGS", &code) != 0) state.SkipWithError("VTOpen failed");
  for (auto _ : state) {
    if (VTSelect(file, 0) != 0) state.SkipWithError("VTSelect failed");
    if (walk_list() != size_t(kPrograms)) state.SkipWithError("wrong count");
  }
  VTClose(file);
}

void BM_layer_list_programs(benchmark::State& state) {
  std::vector<std::string> programs;
  for (auto _ : state) {
    if (!g.session->ListPrograms("PROGS", &programs) || programs.size() != size_t(kPrograms))
      state.SkipWithError("ListPrograms failed");
  }
}

BENCHMARK(BM_vt_list_files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_layer_list_files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vt_list_programs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_layer_list_programs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!g.start()) {
    std::fprintf(stderr, "editor_browse_bench: could not set up the server and the session\n");
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  // The layer's time is the first operand and the select walk's time the second.
  reporter.add_ratio("BM_layer_list_files", "BM_vt_list_files",
                     "Orvane files of 1,000: layer (the server picks the directory files) vs VT select walk");
  reporter.add_ratio("BM_layer_list_programs", "BM_vt_list_programs",
                     "Programs of a file of 10,000: layer vs VT select walk");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Stopping the world before Shutdown closes the sessions and the server while the benchmark
  // library is still set up.
  g.stop();
  benchmark::Shutdown();
  return 0;
}
