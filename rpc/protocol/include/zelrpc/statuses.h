// Server statuses that both ends give a meaning to: the server sends them, the client library
// acts on them. Every other server status is the server's own, passed through unchanged.
#pragma once

#include <cstdint>

namespace zelrpc {

inline constexpr int32_t kCommandDone = 1;        // a command ran to its end; a trailer packet follows
inline constexpr int32_t kMoreOutput = 22002;     // a command has more output waiting
inline constexpr int32_t kListExhausted = 22004;  // the select list is empty or read to its end
inline constexpr int32_t kTextResult = 22009;     // a file fact whose value is text
inline constexpr int32_t kAwaitingInput = 39119;  // a command waits for input
inline constexpr int32_t kUnknownMap = 39136;     // the server has no map of that name

}  // namespace zelrpc
