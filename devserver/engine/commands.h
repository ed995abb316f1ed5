// Running commands for a session. For now: paragraphs whose lines DISPLAY text, which is what
// an account's login paragraph needs; the command processor (verbs, BASIC, prompts, output in
// blocks) builds on the same result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/engine/engine.h"

namespace devserver::engine {

inline constexpr const char* kOutputNewline = "\r\n";

struct CommandResult {
  // kCommandDone when the command ran to its end; kCommandMore or kCommandInput while it
  // still produces output or waits for input.
  int32_t status = 1;
  std::string output;
  int32_t value1 = 0;  // the command's return code
  int32_t value2 = 0;  // ids waiting in select list 0 afterwards
};

// Runs a paragraph record (field 1 "PA", one command per further field).
CommandResult run_paragraph(Session& session, std::string_view record);
// The account's VOC record "LOGIN", when it is a paragraph.
std::optional<CommandResult> run_login_paragraph(Session& session);

}  // namespace devserver::engine
