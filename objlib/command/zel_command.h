// ZelCommand: runs server commands in the session and brings their output back, whole or
// block by block, and answers the prompts of commands that ask for input.
#pragma once

#include <cstdint>
#include <string>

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

  // Takes the result of the call that started or continued the command, collecting further
  // blocks when BlockSize asks for all of it, and settles the command status and error.
  void finish(int32_t rc, VtBuffer& out);
  int32_t chunk() const { return block_size > 0 ? block_size : 4096; }
  bool collecting() const { return block_size <= 0; }

  CommandState state_;
};

}  // namespace tavrin
