// Server statuses that both ends give a meaning to: the server sends them, the client library
// acts on them. Every other server status is the server's own, passed through unchanged.
#pragma once

#include <cstdint>

namespace zelrpc {

inline constexpr int32_t kCommandDone = 1;         // a command ran to its end; a trailer packet follows
inline constexpr int32_t kMoreOutput = 22002;      // a command has more output waiting
inline constexpr int32_t kListExhausted = 22004;   // the select list is empty or read to its end
inline constexpr int32_t kTextResult = 22009;      // a file fact whose value is text
inline constexpr int32_t kAwaitingInput = 39119;   // a command waits for input
inline constexpr int32_t kUnknownMap = 39136;      // the server has no map of that name
inline constexpr int32_t kRecordNotFound = 30001;  // the record does not exist (a new program)
inline constexpr int32_t kEndOfFile = 30020;       // a sequential file read past its data

// What the cataloged subroutine "-OVORNF" answers about a named field; the object library
// reports them as its own errors.
inline constexpr int32_t kNotDataDescriptor = 40007;  // the item is neither a D- nor an I-type
inline constexpr int32_t kBadDictionaryItem = 40008;  // no such item, no field number, or invalid data
inline constexpr int32_t kUnknownConversion = 40009;  // the item's conversion code is not known

// Server statuses that say the connection or session is gone; a client that sees one treats
// its session as ended.
inline constexpr int32_t kConnectionLost = 14551;
inline constexpr int32_t kServerConnectionLost = 39115;
inline constexpr int32_t kServerSessionEnded = 39117;
inline constexpr int32_t kSeqConnectionLost = 22005;  // a sequential file's connection is gone
// Every status of the RPC library lies in this range: the connection itself has failed.
inline constexpr int32_t kRpcStatusFirst = 81000;
inline constexpr int32_t kRpcStatusLast = 81999;

}  // namespace zelrpc
