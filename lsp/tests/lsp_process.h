// A language client for the tests: runs the real penlow-lsp with pipes on its standard input
// and output, frames what it sends and cuts what comes back with the server's own reader, and
// keeps the notifications that arrive between answers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lsp/framing.h"

namespace penlow::lsp::testing {

using json = nlohmann::json;

class LspProcess {
 public:
  explicit LspProcess(std::vector<std::string> args = {}, std::vector<std::pair<std::string, std::string>> env = {}) {
    char templ[] = "/tmp/penlow-lsp-err-XXXXXX";
    int err = mkstemp(templ);
    stderr_path_ = templ;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err, 2);
      close(in[1]);
      close(out[0]);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(PENLOW_LSP_BINARY)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err);
    to_ = in[1];
    from_ = out[0];
    signal(SIGPIPE, SIG_IGN);
  }

  ~LspProcess() {
    Finish();
    std::filesystem::remove(stderr_path_);
  }

  void SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Send(const json& message) { SendRaw(FrameMessage(message.dump())); }

  void Notify(const std::string& method, json params) {
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }

  // Sends a request and reads up to its answer: the whole response message.
  json Request(const std::string& method, json params) {
    const int id = next_id_++;
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return ResponseTo(id);
  }

  json ResponseTo(const json& id) {
    for (;;) {
      json m = Read();
      if (m.is_null()) return json{{"error", {{"code", 0}, {"message", "no answer: the server ended or was silent"}}}};
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    }
  }

  // The next response, whatever its id (notifications on the way are kept).
  json NextResponse() {
    for (;;) {
      json m = Read();
      if (m.is_null() || (m.contains("id") && !m.contains("method"))) return m;
    }
  }

  // Reads until a notification of the method arrives (the ones before are kept too).
  json WaitNotification(const std::string& method) {
    for (size_t i = seen_; i < notifications.size(); ++i)
      if (notifications[i]["method"] == method) {
        seen_ = i + 1;
        return notifications[i];
      }
    for (;;) {
      json m = Read();
      if (m.is_null()) return m;
      if (m.value("method", "") == method) {
        seen_ = notifications.size();
        return m;
      }
    }
  }

  // The last diagnostics published for a URI so far.
  json Diagnostics(const std::string& uri) const {
    json last;
    for (const json& n : notifications)
      if (n["method"] == "textDocument/publishDiagnostics" && n["params"]["uri"] == uri) last = n["params"];
    return last;
  }

  // Closes the server's input and waits: its exit status.
  int Finish() {
    if (to_ >= 0) close(to_);
    to_ = -1;
    if (pid_ <= 0) return status_;
    // Drain what it still writes, so that it never blocks on a full pipe.
    while (!Read().is_null()) {
    }
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (from_ >= 0) close(from_);
    from_ = -1;
    return status_;
  }

  std::string Log() const {
    std::ifstream in(stderr_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<json> notifications;  // from the server: notifications and its requests
  json configuration;               // the answer to workspace/configuration

 private:
  // The next message, answering the server's requests on the way; null when the output ends.
  json Read() {
    for (;;) {
      while (std::optional<Frame> f = reader_.Next()) {
        if (!f->error.empty()) {
          ADD_FAILURE() << "bad frame from the server: " << f->error;
          continue;
        }
        json m = json::parse(f->body, nullptr, false);
        if (m.is_discarded()) {
          ADD_FAILURE() << "not JSON from the server: " << f->body;
          continue;
        }
        if (m.contains("method")) {
          notifications.push_back(m);
          if (m.contains("id") && m["method"] == "workspace/configuration")
            Send({{"jsonrpc", "2.0"}, {"id", m["id"]}, {"result", json::array({configuration})}});
        }
        return m;
      }
      if (from_ < 0) return nullptr;
      // A guard against a hung server, not a time limit on an answer.
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) {
        ADD_FAILURE() << "penlow-lsp said nothing for two minutes";
        return nullptr;
      }
      char buf[65536];
      ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) return nullptr;
      reader_.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int status_ = -1;
  int next_id_ = 1;
  size_t seen_ = 0;
  std::string stderr_path_;
  FrameReader reader_;
};

inline json TextDocument(const std::string& uri) { return {{"uri", uri}}; }
inline json At(const std::string& uri, int line, int character) {
  return {{"textDocument", TextDocument(uri)}, {"position", {{"line", line}, {"character", character}}}};
}

}  // namespace penlow::lsp::testing
