#include "quen/errors/errors.h"

#include <cstdio>

namespace quenclodbc {

int32_t& last_error_number() {
  thread_local int32_t n = 0;
  return n;
}

std::u16string LibraryErrorText(int32_t number) {
  int64_t resource = int64_t{number} - int64_t{static_cast<int32_t>(0x80040000u)};
  if (resource >= -32768 && resource <= 32767) {
    switch (resource) {
      case 1026: return u"Item is missing";
      case 1029: return u"File/Item is locked";
      case 1030: return u"Invalid call";
      case 1031: return u"Not a number";
      case 1033: return u"File not present";
      case 1034: return u"Bad conversion";
      case 1035: return u"Bad column (attribute) name/number";
      case 1039: return u"Reached end of file/item";
      case 1041: return u"Tried to call a main program as a subroutine";
      case 1043: return u"Unable to open index";
      case 1046: return u"No Index ID found";
      case 1058: return u"Bad Parameters";
      case 1060: return u"End of List";
      case 1281: return u"Unidentify Internal Error";
      case 4091: return u"Feature not implemented for ODBC connection.";
      case 4092: return u"Obsolete feature";
      case 4093: return u"Unimplemented feature.";
      case 4094: return u"Reserved for future use.";
      case 4095:
        return u"Unknown System error. Required service may not be running.\n"
               u"Make sure either QuenFsi.Exe xor QuenVme.Exe is running.\"";
      default: break;
    }
  }
  switch (number) {
    case kTypeMismatch: return u"Type mismatch";
    case kOverflow: return u"Overflow";
    case kSubscript: return u"Subscript out of range";
    case kInvalidArgument: return u"Invalid procedure call or argument";
    case au::E_OUTOFMEMORY: return u"Out of memory";
    default: break;
  }
  char buf[64];
  if (number > kSrvErr && number <= kSrvErr + 9999)
    std::snprintf(buf, sizeof buf, "Server status %d", number - kSrvErr);
  else
    std::snprintf(buf, sizeof buf, "Error %d", number);
  return au::from_utf8(buf);
}

QuenError RaiseLibraryError(int32_t number, std::u16string_view class_name, std::u16string_view context) {
  std::u16string source = kAppTitle;
  source += u" (ODBC) ";
  source += class_name;
  source += u'.';
  source += context;
  last_error_number() = number;
  return QuenError(number, std::move(source), LibraryErrorText(number));
}

std::u16string MakeHandle(uint16_t class_code, uint32_t identity) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "A55A%04X%08X", static_cast<unsigned>(class_code), static_cast<unsigned>(identity));
  return au::from_utf8(buf);
}

std::u16string without_password(std::u16string_view database) {
  std::u16string out;
  size_t i = 0;
  while (i < database.size()) {
    std::u16string_view rest = database.substr(i);
    bool pwd = rest.size() >= 4 && (rest[0] | 0x20) == u'p' && (rest[1] | 0x20) == u'w' &&
               (rest[2] | 0x20) == u'd' && rest[3] == u'=';
    // A braced value may itself hold ";".
    size_t from = pwd && rest.size() > 4 && rest[4] == u'{' ? rest.find(u'}', 5) : 0;
    size_t end = rest.find(u';', from == std::u16string_view::npos ? rest.size() : from);
    out += pwd ? rest.substr(0, 4) : rest.substr(0, end);
    if (end == std::u16string_view::npos) break;
    out += u';';
    i += end + 1;
  }
  return out;
}

au::HRESULT raise(const QuenError& e) { return au::raise_error(e.source, e.description, e.number); }

}  // namespace quenclodbc
