// The procedure codes of the call table: the first argument of every request after the
// greeting. The client library sends them and the server dispatches on them by these names.
#pragma once

#include <cstdint>
#include <span>

namespace zelrpc::proc {

enum Code : int32_t {
  kAlpha = 1,
  kClearData = 2,
  kClearFile = 3,
  kClearSelect = 4,  // also the login, before a connection has logged in
  kClose = 5,
  kCloseSeq = 6,
  kConvert = 9,
  kCount = 10,
  kData = 11,
  kDate = 12,
  kDCount = 13,
  kDelete = 14,
  kExecute = 15,
  kExtract = 16,
  kField = 17,
  kFieldStore = 18,
  kFileInfo = 19,
  kFileLock = 20,
  kFileUnlock = 21,
  kFmt = 22,
  kFormList = 23,
  kGetList = 24,
  kGetValue = 25,
  kIConv = 26,
  kIndices = 27,
  kInsert = 28,
  kIType = 29,
  kLocate = 30,
  kLock = 31,
  kLower = 32,
  kOConv = 33,
  kOpen = 34,
  kOpenSeq = 35,
  kRaise = 36,
  kRead = 37,
  kReadBlk = 38,
  kReadList = 39,
  kReadNext = 40,
  kReadSeq = 41,
  kReadv = 42,
  kRecordLock = 43,
  kRecordLocked = 44,
  kRelease = 45,
  kReplace = 46,
  kSeek = 47,
  kSelect = 48,
  kSelectIndex = 49,
  kSetValue = 50,
  kStrDel = 51,
  kSubCall = 52,
  kTime = 53,
  kTimeDate = 54,
  kTimeOut = 55,
  kTrans = 56,
  kTransaction = 57,
  kTrim = 58,
  kUnlock = 59,
  kWeofSeq = 60,
  kWrite = 61,
  kWriteBlk = 62,
  kWriteSeq = 64,
  kWritev = 65,
  kExecuteContinue = 66,
  kInputReply = 67,
  kCancel = 68,
  kServerInfo = 69,
  kSetMap = 70,
  kGetMap = 71,
  kSetLocale = 72,
  kGetLocale = 73,
};
inline constexpr int32_t kLogin = kClearSelect;

// The client kind the library announces at login.
inline constexpr int32_t kClientKind = 6;
// The login's arguments: kLogin, kClientKind, user, password (XOR-ed with the password key),
// account. The password is the one argument no trace may show.
inline constexpr int kLoginPasswordArg = 3;

struct Procedure {
  Code code;
  const char* name;  // as the server's log and its protocol notes name it
};

// Every code once, in ascending order.
std::span<const Procedure> procedures();
// The name of a code, or nullptr for one the table lacks.
const char* procedure_name(int32_t code);

}  // namespace zelrpc::proc
