/*
 * Maps each procedure code to its readable name through one constant table kept sorted by code. A
 * compile-time check refuses the build unless the codes rise strictly, which rules out duplicates
 * and lets procedure_name use a binary search. procedures() exposes the whole table, and
 * procedure_name looks up one code and returns null for a code that has no entry.
 */
#include "zelrpc/procedures.h"

#include <algorithm>

namespace zelrpc::proc {
namespace {

// Entries must stay in ascending code order, not alphabetical order: a new code goes where its
// value falls, or the static_assert below fails. The names are string literals, so pointers to
// them stay valid for the whole program.
constexpr Procedure kTable[] = {
    {kAlpha, "alpha"},
    {kClearData, "clear data"},
    {kClearFile, "clear file"},
    {kClearSelect, "clear select"},
    {kClose, "close"},
    {kCloseSeq, "close sequential"},
    {kConvert, "convert"},
    {kCount, "count"},
    {kData, "data"},
    {kDate, "date"},
    {kDCount, "dcount"},
    {kDelete, "delete"},
    {kExecute, "execute"},
    {kExtract, "extract"},
    {kField, "field"},
    {kFieldStore, "field store"},
    {kFileInfo, "file info"},
    {kFileLock, "file lock"},
    {kFileUnlock, "file unlock"},
    {kFmt, "fmt"},
    {kFormList, "form list"},
    {kGetList, "get list"},
    {kGetValue, "get value"},
    {kIConv, "iconv"},
    {kIndices, "indices"},
    {kInsert, "insert"},
    {kIType, "itype"},
    {kLocate, "locate"},
    {kLock, "lock"},
    {kLower, "lower"},
    {kOConv, "oconv"},
    {kOpen, "open"},
    {kOpenSeq, "open sequential"},
    {kRaise, "raise"},
    {kRead, "read"},
    {kReadBlk, "read block"},
    {kReadList, "read list"},
    {kReadNext, "read next"},
    {kReadSeq, "read sequential"},
    {kReadv, "readv"},
    {kRecordLock, "record lock"},
    {kRecordLocked, "record locked"},
    {kRelease, "release"},
    {kReplace, "replace"},
    {kSeek, "seek"},
    {kSelect, "select"},
    {kSelectIndex, "select index"},
    {kSetValue, "set value"},
    {kStrDel, "delete element"},
    {kSubCall, "subroutine call"},
    {kTime, "time"},
    {kTimeDate, "time date"},
    {kTimeOut, "time-out"},
    {kTrans, "trans"},
    {kTransaction, "transaction"},
    {kTrim, "trim"},
    {kUnlock, "unlock"},
    {kWeofSeq, "write end of file"},
    {kWrite, "write"},
    {kWriteBlk, "write block"},
    {kWriteSeq, "write sequential"},
    {kWritev, "writev"},
    {kExecuteContinue, "execute continue"},
    {kInputReply, "input reply"},
    {kCancel, "cancel"},
    {kServerInfo, "server information"},
    {kSetMap, "set map"},
    {kGetMap, "get map"},
    {kSetLocale, "set locale"},
    {kGetLocale, "get locale"},
};

// Compares each neighbouring pair with >=, so a repeated code fails just as a descending one does.
constexpr bool ascending() {
  for (size_t i = 1; i < std::size(kTable); ++i)
    if (kTable[i - 1].code >= kTable[i].code) return false;
  return true;
}
static_assert(ascending(), "procedure codes in ascending order, each once");

}  // namespace

// The span views the static table, so it stays valid for the program's lifetime.
std::span<const Procedure> procedures() { return kTable; }

const char* procedure_name(int32_t code) {
  // lower_bound finds the first entry whose code is not below the one asked for. For code 7, which
  // has no entry, it lands on the next higher code, and the equality check below then gives null.
  auto it = std::lower_bound(std::begin(kTable), std::end(kTable), code,
                             [](const Procedure& p, int32_t c) { return p.code < c; });
  return it != std::end(kTable) && it->code == code ? it->name : nullptr;
}

}  // namespace zelrpc::proc
