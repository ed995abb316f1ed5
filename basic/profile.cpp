/*
 * Keeps the seven dialect profiles as fixed tables and finds them by name, by dialect and flavour,
 * or all at once, and checks a word against a profile's reserved list. Any field a table leaves
 * out keeps its default from the header, so kOrvane leaves FOR EACH and local routines kUnknown
 * and stays silent on them. The other six profiles spell out kRefused or kAllowed. All lookups
 * return references or pointers into these static tables, so callers can compare profiles by
 * address.
 */
#include "basic/profile.h"

#include <array>

#include "platform/text/ascii.h"

namespace penlow::basic {

namespace {

using enum Rule;

// What every kind refuses to take as a variable: the words that end or divide statements.
constexpr std::string_view kCommonReserved = "THEN ELSE REPEAT";

// The kind as the editor names it: lenient wherever the kinds disagree.
constexpr Profile kOrvane{.name = "orvane", .dialect = Dialect::kOrvane, .reserved = kCommonReserved};

// Orvane's BASICTYPE flavours. U and M have neither EACH loops nor local routines; P and R are
// the Pick-like flavours that write labels and jumps glued to their numbers.
constexpr Profile kOrvaneU{.name = "orvane-u",
                           .dialect = Dialect::kOrvane,
                           .for_each = kRefused,
                           .local_routines = kRefused,
                           .reserved = kCommonReserved};
// P and R write labels and jumps glued to their numbers and format with margin 0 and indent 2
// instead of the default 3. The two tables differ only in their names.
constexpr Profile kOrvaneP{.name = "orvane-p",
                           .dialect = Dialect::kOrvane,
                           .for_each = kRefused,
                           .local_routines = kRefused,
                           .reserved = kCommonReserved,
                           .margin = 0,
                           .indent = 2};
constexpr Profile kOrvaneR{.name = "orvane-r",
                           .dialect = Dialect::kOrvane,
                           .for_each = kRefused,
                           .local_routines = kRefused,
                           .reserved = kCommonReserved,
                           .margin = 0,
                           .indent = 2};
constexpr Profile kOrvaneM{.name = "orvane-m",
                           .dialect = Dialect::kOrvane,
                           .for_each = kRefused,
                           .local_routines = kRefused,
                           .reserved = kCommonReserved};
// Vondrel adds LOCKED to the common reserved words, so "LOCKED = 1" is an error here but not on
// the Orvane profiles.
constexpr Profile kVondrel{.name = "vondrel",
                           .dialect = Dialect::kVondrel,
                           .for_each = kRefused,
                           .local_routines = kRefused,
                           .reserved = "THEN ELSE REPEAT LOCKED"};
constexpr Profile kQuen{.name = "quen",
                        .dialect = Dialect::kQuen,
                        .for_each = kAllowed,
                        .local_routines = kAllowed,
                        .reserved = "THEN ELSE REPEAT LOCAL"};

// The array size must match the count of initializers. A shorter list would leave null entries
// that FindProfile would dereference. Names are distinct, so the scan order never picks between
// matches.
constexpr std::array<const Profile*, 7> kAll = {&kOrvane,  &kOrvaneU, &kOrvaneP, &kOrvaneR,
                                                &kOrvaneM, &kVondrel, &kQuen};

}  // namespace

const Profile* FindProfile(std::string_view name) {
  // Linear scan with a case-blind compare, so "ORVANE-P" and "orvane-p" both find kOrvaneP.
  for (const Profile* p : kAll)
    if (platform::text::equal_no_case(p->name, name)) return p;
  return nullptr;
}

// Vondrel and Quen ignore the flavour. For Orvane the flavour is upper-cased, so 'p' and 'P' both
// give kOrvaneP. The default flavour 0, or any unlisted letter, falls back to the lenient kOrvane.
const Profile& ProfileOf(Dialect dialect, char flavour) {
  switch (dialect) {
    case Dialect::kVondrel: return kVondrel;
    case Dialect::kQuen: return kQuen;
    case Dialect::kOrvane: break;
  }
  switch (platform::text::upper(flavour)) {
    case 'U': return kOrvaneU;
    case 'P': return kOrvaneP;
    case 'R': return kOrvaneR;
    case 'M': return kOrvaneM;
    default: return kOrvane;
  }
}

// The span views the static kAll, so it stays valid for the whole run.
std::span<const Profile* const> AllProfiles() { return kAll; }

// Walks the space-separated list in place without allocating. For "THEN ELSE REPEAT" and the word
// "else", the first piece is "THEN". The list is then cut to "ELSE REPEAT", and "ELSE" matches
// case-blind. An empty list returns false at once.
bool IsReserved(const Profile& profile, std::string_view word) {
  std::string_view list = profile.reserved;
  while (!list.empty()) {
    size_t space = list.find(' ');
    if (platform::text::equal_no_case(list.substr(0, space), word)) return true;
    // The last word has no space after it. substr(0, npos) has already tested the rest, so the
    // loop stops here.
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace penlow::basic
