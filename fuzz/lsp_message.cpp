// The language server's input: bytes cut into frames by its reader (in pieces whose size the
// input chooses) and each frame handled by the server, after an initialize and an open document
// of its own. Whatever arrives, every message it sends must be a JSON object.
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lsp/framing.h"
#include "lsp/server.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Sent(const std::string& body) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  Check(!j.is_discarded() && j.is_object());
}

std::unique_ptr<penlow::lsp::Server> Fresh() {
  // No settings store and no workspace folder: nothing outside the input is read or reached.
  setenv("PENLOW_REGISTRY", "/nonexistent/penlow-fuzz/registry.db", 1);
  auto s = std::make_unique<penlow::lsp::Server>(PENLOW_DATA_DIR, Sent, [](const std::string&) {});
  s->Receive(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})");
  s->Receive(
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///fuzz/A","version":1,"text":"X = 1\nIF X THEN\n  GOSUB 10\nEND\n10 PRINT \"é\"\nRETURN\n"}}})");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<penlow::lsp::Server> server;
  static int runs = 0;
  // A server is kept for a while (its start reads the data files), then started afresh so that
  // documents the inputs opened do not pile up.
  if (!server || server->exited() || ++runs % 200 == 0) server = Fresh();
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  penlow::lsp::FrameReader reader;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(bytes.substr(at, piece));
    while (std::optional<penlow::lsp::Frame> f = reader.Next()) {
      if (f->error.empty()) {
        server->Receive(f->body);
      } else {
        server->FrameError(f->error);
      }
    }
  }
  return 0;
}
