/*
 * Turns library error numbers into text and error objects, and keeps a per-thread last error
 * number that RaiseLibraryError sets. Also formats object handles as hex text, and removes
 * password values from connection text before it is shown.
 */
#include "quen/errors/errors.h"

#include <cstdio>

namespace quenclodbc {

int32_t& last_error_number() {
  // thread_local, so each thread reads back only its own last error.
  thread_local int32_t n = 0;
  return n;
}

std::u16string LibraryErrorText(int32_t number) {
  switch (number) {
    case kSrvErr + quen::kItemMissing: return u"Item is missing";
    case kSrvErr + quen::kLocked: return u"File/Item is locked";
    case kSrvErr + quen::kInvalidCall: return u"Invalid call";
    case kSrvErr + quen::kNotNumber: return u"Not a number";
    case kSrvErr + quen::kFileMissing: return u"File not present";
    case kSrvErr + quen::kBadConversion: return u"Bad conversion";
    case kSrvErr + quen::kBadAttribute: return u"Bad column (attribute) name/number";
    case kSrvErr + quen::kEndOfItem: return u"Reached end of file/item";
    case kSrvErr + quen::kMainProgram: return u"Tried to call a main program as a subroutine";
    case kSrvErr + quen::kNoIndex: return u"Unable to open index";
    case kSrvErr + quen::kNoIndexId: return u"No Index ID found";
    case kSrvErr + quen::kBadParameters: return u"Bad Parameters";
    case kSrvErr + quen::kEndOfList: return u"End of List";
    case kInternalError: return u"Unidentify Internal Error";
    case kNotForOdbc: return u"Feature not implemented for ODBC connection.";
    case kObsoleteFeature: return u"Obsolete feature";
    case kNotImplemented: return u"Unimplemented feature.";
    case kReservedError: return u"Reserved for future use.";
    case kUnknownSystemError:
      return u"Unknown System error. Required service may not be running.\n"
             u"Make sure either QuenFsi.Exe xor QuenVme.Exe is running.\"";
    case kTypeMismatch: return u"Type mismatch";
    case kOverflow: return u"Overflow";
    case kSubscript: return u"Subscript out of range";
    case kInvalidArgument: return u"Invalid procedure call or argument";
    case au::E_OUTOFMEMORY: return u"Out of memory";
    default: break;
  }
  char buf[64];
  // A number from kSrvErr+1 to kSrvErr+9999 with no text of its own is shown as a server status,
  // with kSrvErr subtracted. Any other number is printed as it is.
  if (number > kSrvErr && number <= kSrvErr + 9999)
    std::snprintf(buf, sizeof buf, "Server status %d", number - kSrvErr);
  else
    std::snprintf(buf, sizeof buf, "Error %d", number);
  return au::from_utf8(buf);
}

// Returns the error rather than throwing it. The source reads as the title, " (ODBC) ", then the
// class name and context joined by a dot.
QuenError RaiseLibraryError(int32_t number, std::u16string_view class_name, std::u16string_view context) {
  std::u16string source = kAppTitle;
  source += u" (ODBC) ";
  source += class_name;
  source += u'.';
  source += context;
  last_error_number() = number;
  return QuenError(number, std::move(source), LibraryErrorText(number));
}

// Hex digits for kHandleMagic, the class code and the identity, zero-padded to 4, 4 and 8 digits.
std::u16string MakeHandle(uint16_t class_code, uint32_t identity) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04X%04X%08X", static_cast<unsigned>(kHandleMagic), static_cast<unsigned>(class_code),
                static_cast<unsigned>(identity));
  return au::from_utf8(buf);
}

// Copies each ;-separated part, but a part starting with pwd= (in any case) keeps only those four
// characters. For example, "uid=a;PWD={x;y};db=b" becomes "uid=a;PWD=;db=b".
std::u16string without_password(std::u16string_view database) {
  std::u16string out;
  size_t i = 0;
  while (i < database.size()) {
    std::u16string_view rest = database.substr(i);
    bool pwd = rest.size() >= 4 && (rest[0] | 0x20) == u'p' && (rest[1] | 0x20) == u'w' && (rest[2] | 0x20) == u'd' &&
               rest[3] == u'=';
    // A braced value may itself hold ";".
    size_t from = pwd && rest.size() > 4 && rest[4] == u'{' ? rest.find(u'}', 5) : 0;
    // With an unclosed brace, the search starts at the end, so everything after pwd= is dropped
    // and the loop stops.
    size_t end = rest.find(u';', from == std::u16string_view::npos ? rest.size() : from);
    out += pwd ? rest.substr(0, 4) : rest.substr(0, end);
    if (end == std::u16string_view::npos) break;
    out += u';';
    i += end + 1;
  }
  return out;
}

// Hands the error's source, description and number to au::raise_error and returns its HRESULT.
au::HRESULT raise(const QuenError& e) { return au::raise_error(e.source, e.description, e.number); }

}  // namespace quenclodbc
