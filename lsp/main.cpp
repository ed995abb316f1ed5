// penlow-lsp: Penlow's analysis, formatter and servers for any editor with a Language Server
// Protocol client, over standard input and output.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connections/connections.h"
#include "editor/core/check_command.h"
#include "lsp/framing.h"
#include "lsp/server.h"

namespace {

constexpr const char* kUsage =
    "usage: penlow-lsp [--stdio] [--data DIR] [--log FILE]\n"
    "  speaks the Language Server Protocol on standard input and output\n"
    "  --data DIR  where Zelref.txt, Hover.txt and Ovoaif.txt are (default: beside the program,\n"
    "              or its ../share/penlow)\n"
    "  --log FILE  also appends the log lines to FILE (they always go to standard error)\n"
    "  --stdio     the transport, named as clients name it; it is the only one\n";

// Writes until every byte is out: a write interrupted by a signal is retried, and any other error
// or zero-byte write returns false.
bool WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data;
  std::string log_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stdio") continue;
    // An option given as the last argument fails this test and falls to the final branch, which
    // prints "missing value for" rather than "unknown argument".
    if ((a == "--data" || a == "--log") && i + 1 < argc) {
      if (a == "--data") {
        data = argv[++i];
      } else {
        log_file = argv[++i];
      }
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("penlow-lsp 0.1.0");
      return 0;
    } else {
      std::fprintf(stderr, "penlow-lsp: %s \"%s\"\n%s",
                   a == "--data" || a == "--log" ? "missing value for" : "unknown argument", a.c_str(), kUsage);
      return 2;
    }
  }
  if (data.empty()) data = penlow::DataFolder(penlow::ProgramDirectory(argv[0]));

  // A client that goes away mid-answer ends the server by its input closing, not by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::ofstream log_out;
  if (!log_file.empty()) {
    log_out.open(log_file, std::ios::app);
    if (!log_out) {
      std::fprintf(stderr, "penlow-lsp: cannot write the log %s: %s\n", log_file.c_str(), std::strerror(errno));
      return 2;
    }
  }
  // Once one write fails, later messages are dropped rather than attempted, and the read loop
  // below stops at its next turn.
  std::atomic<bool> output_ok = true;
  penlow::lsp::Server server(
      data,
      [&](const std::string& body) {
        if (output_ok && !WriteAll(penlow::lsp::FrameMessage(body))) output_ok = false;
      },
      [&](const std::string& line) {
        std::fprintf(stderr, "penlow-lsp: %s\n", line.c_str());
        if (log_out) log_out << line << '\n' << std::flush;
      });

  penlow::lsp::FrameReader reader;
  std::vector<char> buffer(1 << 16);
  while (!server.exited() && output_ok) {
    ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte read means standard input has closed; a read error is treated the same way, and
    // the server is left without exit.
    if (n <= 0) break;
    reader.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    // One read may hold several whole messages or only part of one, so frames are taken until the
    // reader has no complete frame left.
    while (!server.exited()) {
      std::optional<penlow::lsp::Frame> frame = reader.Next();
      if (!frame) break;
      if (!frame->error.empty()) {
        server.FrameError(frame->error);
      } else if (!server.Receive(frame->body)) {
        // Receive returning false means the body was no message. Resync makes the reader pass over
        // bytes up to the next Content-Length header without reporting another error.
        reader.Resync();
      }
    }
  }
  if (!server.exited())
    std::fprintf(stderr, "penlow-lsp: %s\n", output_ok ? "input ended before exit" : "output closed");
  // A database call that never returned holds its thread; the process ends without it.
  if (server.busy()) {
    // std::_Exit skips stdio flushing and destructors, so buffered output is flushed here first.
    std::fflush(nullptr);
    std::_Exit(server.exit_code());
  }
  return server.exit_code();
}
