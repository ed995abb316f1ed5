// ZelCommand: runs server commands in the session and brings their output back, whole or
// block by block, and answers the prompts of commands that ask for input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objlib/errors/errors.h"
#include "objlib/ids.h"

namespace tavrin {

// Command status values.
inline constexpr int32_t kCommandFinished = 0;
inline constexpr int32_t kCommandAwaitingInput = 1;
inline constexpr int32_t kCommandMoreOutput = 2;

// What a command left behind; also what a login that ran a command hands over.
struct CommandState {
  int32_t status = kCommandFinished;
  std::string response;
  int32_t value1 = 0;  // the server's system return code
  int32_t value2 = 0;  // the count of selected records
};

// The command machinery, shared by the command object, SaveList and the login. Each call takes
// the session as already current, runs the call-level call (collecting every block when
// block_size is 0 or less), settles state.status and answers the code to store as the error.
int32_t command_execute(CommandState& state, std::string_view text, int32_t block_size);
int32_t command_continue(CommandState& state, int32_t block_size);
int32_t command_reply(CommandState& state, std::string_view answer, int32_t block_size);

class ZelCommand final : public au::DispatchObject<ZelCommand>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  // Null when out of memory.
  static au::ComPtr<ZelCommand> create(int32_t session, bool exception_on_error, CommandState state = {});

  au::HRESULT exec();
  au::HRESULT next_block();
  au::HRESULT reply(std::string text);
  au::HRESULT cancel();

  const CommandState& state() const { return state_; }
  std::string text;
  int32_t block_size = 0;

 private:
  ZelCommand(int32_t session, bool exception_on_error, CommandState state);
  ~ZelCommand() override = default;

  CommandState state_;
};

}  // namespace tavrin
