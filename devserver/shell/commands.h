// The command processor of a session: verbs, paragraphs, output in blocks and prompts.
//
// A command runs to its end at once unless it asks a question; its output waits in the
// processor and goes to the client in blocks of at most the size the client asks for. A
// question is answered from the session's queued input (DATA) when there is some, else the
// command waits for the client's reply. Nothing a client sends reaches an operating-system
// shell: every verb is a function here, and a file is always a VOC name of the account.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "devserver/engine/session.h"

namespace devserver::engine {

inline constexpr const char* kOutputNewline = "\r\n";
inline constexpr int32_t kLoginBlock = 32768;          // output block of the login paragraph
inline constexpr int32_t kMaxCommandBlock = 16 << 20;  // largest block a client may ask for
inline constexpr int kMaxCommandLines = 10000;         // lines one command may run (paragraphs)

struct CommandResult {
  // kCommandDone when the command ran to its end; kCommandMore or kCommandInput while it
  // still produces output or waits for input; kNoCommand / kNotWaitingForInput for a
  // continuation that does not fit the command's state.
  int32_t status = 1;
  std::string output;
  int32_t value1 = 0;  // the command's return code
  int32_t value2 = 0;  // ids waiting in select list 0 afterwards
};

struct VerbInfo {
  const char* name;
  const char* usage;
};
// The verbs the processor knows, for the README and HELP.
std::span<const VerbInfo> verbs();

class CommandProcessor {
 public:
  explicit CommandProcessor(Session& session) : session_(session) {}

  bool active() const { return active_; }
  // Procedure code 15: a new command (a command still in progress is abandoned).
  CommandResult execute(std::string_view command, int32_t block);
  // Procedure code 66: the next block.
  CommandResult resume(int32_t block);
  // Procedure code 67: the answer to the question the command asked.
  CommandResult reply(std::string_view text, int32_t block);
  // Procedure code 68: abandons the command. kOk, or kNoCommand.
  int32_t cancel();
  // The account's VOC record "LOGIN", when it is a paragraph.
  std::optional<CommandResult> login();

  // For the verbs.
  struct Run;
  using Answer = std::function<void(Run&, std::string_view)>;

 private:
  void pump();
  void run_line(std::string_view line);
  CommandResult deliver(int32_t block);

  Session& session_;
  bool active_ = false;
  std::string out_;
  size_t sent_ = 0;  // bytes of out_ already delivered
  std::deque<std::string> lines_;
  Answer pending_;
  int32_t rc_ = 0;
  int lines_run_ = 0;
};

}  // namespace devserver::engine
