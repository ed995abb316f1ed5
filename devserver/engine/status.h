// Every status the development server returns, with its text. docs/statuses.md is the table
// for people (the editor's error-text file is written from it); a test keeps the two in step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zelrpc/statuses.h"

namespace devserver {

enum Status : int32_t {
  kOk = 0,
  kCommandDone = zelrpc::kCommandDone,      // a command ran to its end; output, then a trailer packet
  kCommandMore = zelrpc::kMoreOutput,       // a command has more output waiting
  kListExhausted = zelrpc::kListExhausted,  // the select list is empty or read to its end
  kTextResult = zelrpc::kTextResult,        // a file fact whose value is text
  kCommandInput = zelrpc::kAwaitingInput,   // a command waits for input
  kRecordNotFound = zelrpc::kRecordNotFound,
  kRecordLocked = 30002,  // code: the holder's user number
  kFileLocked = 30003,    // code: the holder's user number
  kTaskLocked = 30004,    // code: the holder's user number
  kBadRecordId = 30005,
  kNotDirectoryFile = 30006,
  kFileNotOpen = 30007,
  kSeqNotOpen = 30008,
  kTooManyOpen = 30009,
  kBadLockNumber = 30012,
  kBadListNumber = 30013,
  kSavedListNotFound = 30014,
  kFileNotFound = 30016,
  kBadKey = 30017,
  kStorageFailure = 30018,
  kLockNotHeld = 30019,
  kEndOfFile = zelrpc::kEndOfFile,
  kNoTransaction = 30021,
  kBadFieldNumber = 30022,
  kBadSeek = 30023,
  kBadLockMode = 30024,
  kIndexNotFound = 30025,  // the file has no index of this name
  kIndexNotBuilt = 30026,  // the index exists but BUILD.INDEX has not run
  kUnknownProcedure = 39101,
  kBadRequest = 39102,
  kNotLoggedIn = 39103,
  kUnknownService = 39104,
  kLoginRefused = 39105,
  kNoSuchAccount = 39106,
  kBadClientKind = 39107,
  kWrongAccountKind = 39108,
  kNotGreeted = 39109,
  kServerError = 39110,
  kTooManySessions = 39111,     // every session place of the server is taken
  kNoCommand = 39130,           // codes 66 to 68 with no command in progress
  kNotWaitingForInput = 39131,  // code 67 while the command does not wait for input
  kSubroutineNotFound = 39132,
  kSubroutineArguments = 39133,
  kNlsOff = 39134,  // the server runs without national language support
  kUnknownMap = zelrpc::kUnknownMap,
  kUnknownLocale = 39137,
  kITypeError = 39138,
};

struct StatusInfo {
  int32_t status;
  const char* name;  // the constant's name without the k
  const char* text;
};

// The whole table, in ascending order of status.
std::span<const StatusInfo> all_statuses();
// The text of a status, or "unknown status".
const char* status_text(int32_t status);
// What a command says of a file name the account's VOC does not hold.
std::string not_in_voc(std::string_view file);

}  // namespace devserver
