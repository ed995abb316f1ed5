// Dialects as data: what one server kind (and its flavour) accepts where the kinds differ. Each
// rule says whether the dialect has a form, lacks it, or is not known to either way; a form the
// profile cannot tell about is always accepted without a word.
#pragma once

#include <span>
#include <string_view>

namespace penlow::basic {

enum class Rule : unsigned char { kUnknown, kAllowed, kRefused };

enum class Dialect : unsigned char { kOrvane, kVondrel, kQuen };

struct Profile {
  std::string_view name;  // "orvane", "orvane-p", "vondrel", ...
  Dialect dialect = Dialect::kOrvane;
  // Labels.
  Rule name_label_without_colon = Rule::kAllowed;  // a name alone on its line
  Rule glued_numeric_label = Rule::kAllowed;       // 100PRINT "X", 200* note
  Rule glued_jump = Rule::kAllowed;                // GOSUB100, GOTO20
  Rule keyword_label = Rule::kAllowed;             // LOCKED: ... GOTO LOCKED
  // Statements and clauses.
  Rule for_each = Rule::kUnknown;           // FOR EACH V IN LIST ... NEXT V
  Rule local_routines = Rule::kUnknown;     // LOCAL SUBROUTINE NAME(A) ... END, GOSUB NAME(X)
  Rule on_error_clause = Rule::kAllowed;    // WRITE ... ON ERROR
  Rule locked_clause = Rule::kAllowed;      // READU ... LOCKED
  Rule then_on_next_line = Rule::kAllowed;  // IF X <newline> THEN
  Rule transactions = Rule::kAllowed;       // BEGIN TRANSACTION ... END TRANSACTION
  Rule directives = Rule::kAllowed;         // #IFDEF / $IFDEF ... #ELSE ... #ENDIF
  // Words a program may not use as a variable's name: assigning one is an error.
  std::string_view reserved = {};  // upper case, separated by spaces
  // Indentation the server's own formatter writes.
  int margin = 0;
  int indent = 3;
};

// The profile of a server kind ("orvane", "vondrel", "quen") with an optional flavour after a
// hyphen: Orvane's BASICTYPE U, P, R or M ("orvane-p"). Case-blind; nothing for an unknown name.
const Profile* FindProfile(std::string_view name);
const Profile& ProfileOf(Dialect dialect, char flavour = 0);
// Every profile, for listings and tests.
std::span<const Profile* const> AllProfiles();

bool IsReserved(const Profile& profile, std::string_view word);

}  // namespace penlow::basic
