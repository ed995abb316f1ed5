// The system's "ANSI code page": single-byte text as the servers and the object libraries see
// it, plus the machine facts (code page number, thread locale, computer name) sent at login.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::codepage {

// The number reported to servers as the client's ANSI code page.
inline constexpr unsigned kAnsiCodePage = 1252;
unsigned ansi_code_page();

// Bytes -> text: every byte becomes the character of the same code (U+0000..U+00FF), so that
// to_bytes(to_text(b)) == b for every byte string, the marks 0xFB..0xFF and 0x80 included.
std::u16string to_text(std::string_view bytes);
// The same into `out`, reusing its storage: a walk that converts element after element
// allocates only when an element is longer than any before it.
void to_text(std::string_view bytes, std::u16string& out);

// Bytes -> UTF-8 of the same characters as to_text: every byte is the character of its code,
// so 0xFE becomes U+00FE (two bytes of UTF-8). For terminals and peers that speak UTF-8.
std::string to_utf8(std::string_view bytes);

// Text -> bytes, one byte per character: U+0000..U+00FF keep their code, the windows-1252
// characters of 0x80..0x9F (euro sign, curly quotes, ...) become those bytes, and anything
// else becomes '?'. A surrogate pair is one character and gives one '?'.
std::string to_bytes(std::u16string_view text);
// The byte of one UTF-16 unit, or '?' when the code page has none.
char to_byte(char16_t c);

// Windows locale identifier of a POSIX locale name such as "de_DE.UTF-8" or "fr_CA@euro";
// a known language with an unknown territory gives that language's primary locale, and
// anything unknown ("C", "POSIX", "", "xx_YY") gives 0x0409.
uint16_t locale_id_from_name(std::string_view posix_name);

// The calling thread's locale identifier: from its current LC_CTYPE locale when the program
// has chosen one (uselocale/setlocale), else from LC_ALL, LC_CTYPE, LANG in that order.
uint16_t thread_locale_id();

// The computer name: this machine's host name, as platform/net compares it for local pipes.
// Returns 0 or the errno of the failure.
int computer_name(std::string& name);

}  // namespace platform::codepage
