// Decoders of the texts the server sends back: the reply of every request, and the
// length-prefixed layouts of the "E" and "M" payloads. Outside bytes: every malformed input is
// a QuenError, never a crash.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenclodbc {

struct Reply {
  std::u16string status;   // the four status characters
  int32_t code = 0;        // status as a number
  std::u16string payload;  // from the sixth character on
};

// Cuts a reply into status and payload. Fewer than four characters, or four that are not all
// digits, raise kInternalError with a description that says what was wrong.
Reply decode_reply(std::u16string_view text);

// Takes `count` length-prefixed parts (decimal length, AM, that many characters, then one
// separating character) from text. A missing mark, a length that is no number or runs past the
// end raise kInvalidArgument.
std::vector<std::u16string> take_counted(std::u16string_view text, size_t count);

}  // namespace quenclodbc
