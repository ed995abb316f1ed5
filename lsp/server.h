// The protocol front: JSON-RPC messages of the Language Server Protocol in, answers and
// notifications out, over a Workspace (workspace.h) that never sees JSON. Requests that call a
// database server, search the folder or format run on threads of their own (answers may come
// from those threads through send), so that the others are answered meanwhile. Transport-free: the
// program (main.cpp) feeds it the bodies its FrameReader cuts from standard input and writes
// what it sends, framed, to standard output; tests and the benchmark drive it directly.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace penlow::lsp {

class Workspace;

class Server {
 public:
  using Send = std::function<void(const std::string& body)>;
  using Log = std::function<void(const std::string& line)>;

  // data_dir: where Zelref.txt, Hover.txt and Ovoaif.txt are.
  Server(const std::filesystem::path& data_dir, Send send, Log log);
  ~Server();

  // One message's content. Whatever it holds, the answer is a response, an error response or
  // (for a notification) nothing, and a log line for anything refused. False when the body was
  // not JSON at all, which says the framing lost its place (FrameReader::Resync).
  bool Receive(std::string_view body);
  // Bytes that were no message (FrameReader's error): a parse error answer without an id.
  void FrameError(const std::string& why);

  bool exited() const { return exited_; }
  // A request is still at work on a thread of its own (a database call that has not returned).
  bool busy() const;
  // 0 after shutdown and exit, 1 after an exit without shutdown (or input ending before it).
  int exit_code() const { return shutdown_ ? 0 : 1; }
  // False when the data files were missing; every request is then answered with that error.
  bool ready() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool exited_ = false;
  bool shutdown_ = false;
};

}  // namespace penlow::lsp
