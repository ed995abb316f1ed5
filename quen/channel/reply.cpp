/*
 * Parses the raw texts the server returns. decode_reply splits a whole reply into its four-digit
 * status and its payload, and take_counted walks a text made of length-prefixed parts. Both check
 * each length and character before indexing and raise QuenError on malformed input.
 */
#include "quen/channel/reply.h"

#include "quen/dynarray/dyn_text.h"
#include "quen/errors/errors.h"

namespace quenclodbc {

namespace {

QuenError malformed(const char16_t* why) {
  std::u16string d = LibraryErrorText(kInternalError);
  d += u" (";
  d += why;
  d += u')';
  return QuenError(kInternalError, u"", std::move(d));
}

}  // namespace

Reply decode_reply(std::u16string_view text) {
  if (text.size() < 4) throw malformed(u"the reply is shorter than its four-digit status");
  Reply r;
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = text[i];
    if (c < u'0' || c > u'9') throw malformed(u"the reply's status is not four digits");
    // Example: "0012 abc" gives code 12, status "0012" and payload "abc"; the fifth character is
    // skipped unread. A reply of four or five characters has an empty payload.
    r.code = r.code * 10 + (c - u'0');
  }
  r.status = text.substr(0, 4);
  if (text.size() > 5) r.payload = text.substr(5);
  return r;
}

std::vector<std::u16string> take_counted(std::u16string_view text, size_t count) {
  std::vector<std::u16string> parts;
  for (size_t i = 0; i < count; ++i) {
    size_t am = text.find(kAM);
    // The length prefix must be one to nine digits, so len is at most 999999999 and cannot
    // overflow. A mark at position 0 means the prefix is empty.
    if (am == std::u16string_view::npos || am == 0 || am > 9) throw QuenError(kInvalidArgument);
    size_t len = 0;
    for (size_t k = 0; k < am; ++k) {
      char16_t c = text[k];
      if (c < u'0' || c > u'9') throw QuenError(kInvalidArgument);
      len = len * 10 + static_cast<size_t>(c - u'0');
    }
    if (len > text.size() - am - 1) throw QuenError(kInvalidArgument);
    parts.emplace_back(text.substr(am + 1, len));
    // Example: with count 2, the text "3", mark, "abc", separator, "2", mark, "xy" gives "abc"
    // then "xy". Past the end, the rest becomes empty, and a later part fails at the mark search.
    size_t next = am + 1 + len + 1;
    text = next < text.size() ? text.substr(next) : std::u16string_view();
  }
  return parts;
}

}  // namespace quenclodbc
