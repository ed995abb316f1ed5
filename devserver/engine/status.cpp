/*
 * Holds the server's table of statuses, each with its constant's name and its text, and answers
 * lookups against it. all_statuses hands out the whole table, whose ascending order is checked at
 * compile time. status_text finds one entry by binary search, which relies on that order.
 * not_in_voc builds the message a command gives for a file name the VOC lacks.
 */
#include "devserver/engine/status.h"

#include <algorithm>
#include <array>

namespace devserver {

namespace {

// The entries must stay in strictly ascending order of status, because status_text searches by
// halving. The 48 in the type must equal the number of entries: a slot left unfilled would hold
// status 0 after larger ones and fail the order check.
constexpr std::array<StatusInfo, 48> kTable{{
    {kOk, "Ok", "success"},
    {kCommandDone, "CommandDone", "the command has finished; its last output follows, then a trailer packet"},
    {kCommandMore, "CommandMore", "the command has more output waiting"},
    {kListExhausted, "ListExhausted", "the select list is empty or has been read to its end"},
    {kTextResult, "TextResult", "the file fact asked for is text; it is in the result"},
    {kRecordNotFound, "RecordNotFound", "the record does not exist"},
    {kRecordLocked, "RecordLocked", "the record is locked by another user; the code is that user's number"},
    {kFileLocked, "FileLocked", "the file is locked by another user; the code is that user's number"},
    {kTaskLocked, "TaskLocked", "the task lock is held by another user; the code is that user's number"},
    {kBadRecordId, "BadRecordId",
     "the record id is not allowed (empty, too long, holds a mark or a NUL, or names a path outside its file)"},
    {kNotDirectoryFile, "NotDirectoryFile", "sequential access needs a directory file (type 1 or 19)"},
    {kFileNotOpen, "FileNotOpen", "no open file has this handle"},
    {kSeqNotOpen, "SeqNotOpen", "no open sequential file has this handle"},
    {kTooManyOpen, "TooManyOpen", "the session has too many files open"},
    {kBadLockNumber, "BadLockNumber", "task lock numbers are 0 to 63"},
    {kBadListNumber, "BadListNumber", "select list numbers are 0 to 10"},
    {kSavedListNotFound, "SavedListNotFound", "no saved list has this name"},
    {kFileNotFound, "FileNotFound", "the VOC has no file pointer of this name, or the file is missing"},
    {kBadKey, "BadKey", "the key is not one the server knows"},
    {kStorageFailure, "StorageFailure", "the server could not read or write its storage (see the server log)"},
    {kLockNotHeld, "LockNotHeld", "the lock is held by another user and cannot be released by this one"},
    {kEndOfFile, "EndOfFile", "the end of the sequential file has been reached"},
    {kNoTransaction, "NoTransaction", "no transaction is active"},
    {kBadFieldNumber, "BadFieldNumber", "the field number is out of range"},
    {kBadSeek, "BadSeek", "the position is before the start of the file, or the origin is not 0, 1 or 2"},
    {kBadLockMode, "BadLockMode", "the lock mode is not one this call accepts"},
    {kIndexNotFound, "IndexNotFound", "the file has no index of this name"},
    {kIndexNotBuilt, "IndexNotBuilt", "the index has not been built yet (BUILD.INDEX)"},
    {kUnknownProcedure, "UnknownProcedure", "the server does not serve this procedure code"},
    {kBadRequest, "BadRequest", "the request's arguments are missing or of the wrong type"},
    {kNotLoggedIn, "NotLoggedIn", "the session has not logged in"},
    {kUnknownService, "UnknownService", "the greeting names a server program this server does not offer"},
    {kLoginRefused, "LoginRefused", "unknown user or wrong password"},
    {kNoSuchAccount, "NoSuchAccount", "no account of this name or path"},
    {kBadClientKind, "BadClientKind", "the login names a client kind the server does not serve"},
    {kWrongAccountKind, "WrongAccountKind", "the account is of the other server kind than the greeting asked for"},
    {kNotGreeted, "NotGreeted", "the first call on a connection must be the greeting"},
    {kServerError, "ServerError", "the server failed inside; the server log has the reason"},
    {kTooManySessions, "TooManySessions", "the server has as many sessions as it may serve; try again later"},
    {kCommandInput, "CommandInput", "the command waits for input"},
    {kNoCommand, "NoCommand", "no command is in progress in this session"},
    {kNotWaitingForInput, "NotWaitingForInput", "the command in progress is not waiting for input"},
    {kSubroutineNotFound, "SubroutineNotFound", "no cataloged subroutine has this name"},
    {kSubroutineArguments, "SubroutineArguments", "the subroutine takes a different number of arguments"},
    {kNlsOff, "NlsOff", "national language support is switched off on this server"},
    {kUnknownMap, "UnknownMap", "the server has no map of this name"},
    {kUnknownLocale, "UnknownLocale", "the server has no locale of this name"},
    {kITypeError, "ITypeError", "the dictionary item is not an I-type or D-type the server can evaluate"},
}};

// Uses >=, so two entries with the same status fail the check just as an out-of-order pair does.
constexpr bool sorted() {
  for (size_t i = 1; i < kTable.size(); ++i)
    if (kTable[i - 1].status >= kTable[i].status) return false;
  return true;
}

}  // namespace

std::span<const StatusInfo> all_statuses() {
  // Because the check is a static_assert, a table out of order is a build error rather than a
  // wrong text at run time.
  static_assert(sorted(), "keep the table in ascending order");
  // The array is static, so the span over all its entries stays valid for the life of the program.
  return kTable;
}

const char* status_text(int32_t status) {
  // lower_bound gives the first entry whose status is not below the one asked for; the equality
  // test then rejects a status that falls between two entries or above the last, and such a status
  // gets "unknown status".
  auto it = std::lower_bound(kTable.begin(), kTable.end(), status,
                             [](const StatusInfo& s, int32_t v) { return s.status < v; });
  return it != kTable.end() && it->status == status ? it->text : "unknown status";
}

// The file name is placed between double quotes exactly as given.
std::string not_in_voc(std::string_view file) { return "File \"" + std::string(file) + "\" is not in your VOC."; }

}  // namespace devserver
