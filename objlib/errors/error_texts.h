// The library's own error codes and the fixed texts of its raised errors. Clients compare
// these texts, so they are kept exactly as the library has always written them (typos too).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ovclnt32.h"
#include "zelrpc/statuses.h"

namespace tavrin {

enum : int32_t {
  kNoMemory = VT_NO_MEMORY,         // call-level: memory could not be allocated
  kFileNotOpen = VT_WRONG_SESSION,  // call-level: file or sequential file not open
  kNotConnected = VT_NO_SESSION,    // call-level: session not connected
  kBadLevel = 40001,                // a dynamic array asked for a level below the text mark
  kBadArgument = 40003,             // argument out of range or missing; also replaces the two below
  kNoMoreOutput = 40005,            // NextBlock of a command with no output waiting
  kNotAwaitingInput = 40006,        // Reply to a command that is not waiting for input
  // What "-OVORNF" answers about a named field, reported as the library's own.
  kNotDataDescriptor = zelrpc::kNotDataDescriptor,    // the dictionary record is not a data descriptor
  kBadDictionaryRecord = zelrpc::kBadDictionaryItem,  // malformed record, or input conversion status 1
  kConversionFailed = zelrpc::kUnknownConversion,     // input conversion status 2
  kCannotParse = 40100,                               // a reply could not be taken apart; an array view without parent
};

// Server statuses for an argument out of range, which the library reports as kBadArgument.
inline constexpr int32_t kServerBadArgument = 30010;
inline constexpr int32_t kServerArgumentRangeFirst = 33201;
inline constexpr int32_t kServerArgumentRangeLast = 33209;

namespace texts {

// Descriptions of the errors each class raises.
inline constexpr std::u16string_view kSession = u"Session - Tavrin Error";
inline constexpr std::u16string_view kFile = u"ZelFile - Tavrin Error";
inline constexpr std::u16string_view kDictionary = u"ZelDictionary - Tavrin Error";
inline constexpr std::u16string_view kSelectList = u"ZelSelect - Tavrin Error";
inline constexpr std::u16string_view kCommand = u"ZelCommand - Tavrin Error";
inline constexpr std::u16string_view kSeqFile = u"ZelSeqFile - Tavrin Error";
inline constexpr std::u16string_view kSubroutine = u"ZelRPC - Tavrin Error";
inline constexpr std::u16string_view kTransaction = u"ZelTransaction - Tavrin Error";
inline constexpr std::u16string_view kNlsMap = u"ZelNLSMap - Tavrin Error";
inline constexpr std::u16string_view kNlsLocale = u"ZelNLSLocale - Tavrin Error";

// Used with numbered(): "14012 - IDS_OUTOFMEMORY - Tavrin Out of Memory".
inline constexpr std::u16string_view kOutOfMemory = u"IDS_OUTOFMEMORY - Tavrin Out of Memory";
// Used with numbered() and 40003.
inline constexpr std::u16string_view kCantOpenFile = u"IDS_CANTOPENFILE - Tavrin can't open the file";

// Argument errors raised directly, whatever ExceptionOnError holds.
inline constexpr std::u16string_view kCannotConvertToDynArray =
    u"IDS_BADARG - Tavrin - Unable to convert to a dynamic array.";
inline constexpr std::u16string_view kCannotConvertToString =
    u"IDS_BADSTRINGTYPE - Tavrin - Unable to convert to a string.";
inline constexpr std::u16string_view kArgumentNotADynArray = u"IDS_BADARG - Tavrin - Argument is not a dynamic array.";
inline constexpr std::u16string_view kArgumentTypeIncorrect = u"IDS_BADARG - Tavrin - Argument type is incorrect";
inline constexpr std::u16string_view kBadFileArgument = u"IDS_BADARG - Tavrin - Bad file argument.";
// SelectMatchingAk has always spelled it this way.
inline constexpr std::u16string_view kBadFileArgumentMatchingAk = u"IDS_BADARG - Tavrin - Bad file argurment.";
// FormList's wording differs from kArgumentNotADynArray by the missing "a".
inline constexpr std::u16string_view kArgumentNotDynArray = u"IDS_BADARG - Tavrin - Argument is not dynamic array.";
inline constexpr std::u16string_view kNoNlsMap = u"Tavrin - No NLSMap Object";
// Resource 109: an object without its internal state.
inline constexpr std::u16string_view kInterfaceInternalError = u"Tavrin - Interface Internal Error.";

}  // namespace texts

// "%d - %s": a code and a text, as the numbered messages are written.
std::u16string numbered(int32_t code, std::u16string_view text);

}  // namespace tavrin
