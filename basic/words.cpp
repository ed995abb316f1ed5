/*
 * Maps a word, in any case, to its W meaning through a fixed upper-case table, and says which
 * statement meanings take clauses. The table must stay sorted, which a compile-time check
 * enforces. On first use it is grouped into buckets by length and first character, so Classify
 * compares a word only with entries of the same length and start. Several spellings can share one
 * meaning: READU and READVL both give kRead.
 */
#include "basic/words.h"

#include <array>
#include <vector>

#include "platform/text/ascii.h"

namespace penlow::basic {

namespace {

// One spelling and its meaning. The text is upper case, which Classify relies on when it
// upper-cases only the word it is given.
struct Entry {
  std::string_view text;
  W w;
};

// Sorted by text, so that a duplicate stands out.
constexpr Entry kWords[] = {
    {"$DEFINE", W::kDollarDirective},
    {"$ELSE", W::kDollarDirective},
    {"$ENDIF", W::kDollarDirective},
    {"$IFDEF", W::kDollarDirective},
    {"$IFNDEF", W::kDollarDirective},
    {"$INCLUDE", W::kDollarInclude},
    {"$INSERT", W::kDollarInclude},
    {"$OPTIONS", W::kDollarOptions},
    {"$UNDEFINE", W::kDollarDirective},
    {"AND", W::kAnd},
    {"AT", W::kAt},
    {"BEFORE", W::kBefore},
    {"BEGIN", W::kBegin},
    {"BY", W::kBy},
    {"CALL", W::kCall},
    {"CALLING", W::kCalling},
    {"CAPTURING", W::kCapturing},
    {"CASE", W::kCase},
    {"CAT", W::kCat},
    {"CHAIN", W::kChain},
    {"COM", W::kCommon},
    {"COMMON", W::kCommon},
    {"CONTINUE", W::kContinue},
    {"CRT", W::kPrint},
    {"DEFFUN", W::kDeffun},
    {"DELETE", W::kDelete},
    {"DIM", W::kDim},
    {"DIMENSION", W::kDim},
    {"DISPLAY", W::kPrint},
    {"DO", W::kDo},
    {"EACH", W::kEach},
    {"ELSE", W::kElse},
    {"END", W::kEnd},
    {"ENTER", W::kEnter},
    {"EQ", W::kEq},
    {"EQU", W::kEquate},
    {"EQUATE", W::kEquate},
    {"ERROR", W::kError},
    {"EXECUTE", W::kExecute},
    {"EXIT", W::kExit},
    {"FILELOCK", W::kLock},
    {"FIND", W::kFind},
    {"FINDSTR", W::kFind},
    {"FOR", W::kFor},
    {"FROM", W::kFrom},
    {"FUNCTION", W::kFunction},
    {"GE", W::kGe},
    {"GO", W::kGo},
    {"GOSUB", W::kGosub},
    {"GOTO", W::kGoto},
    {"GT", W::kGt},
    {"IF", W::kIf},
    {"IN", W::kIn},
    {"INCLUDE", W::kInclude},
    {"INPUT", W::kInput},
    {"INPUTIF", W::kInput},
    {"INPUTNULL", W::kInput},
    {"LE", W::kLe},
    {"LIKE", W::kLike},
    {"LIT", W::kLit},
    {"LOCAL", W::kLocal},
    {"LOCATE", W::kLocate},
    {"LOCK", W::kLock},
    {"LOCKED", W::kLocked},
    {"LOOP", W::kLoop},
    {"LT", W::kLt},
    {"MAT", W::kMat},
    {"MATCH", W::kMatch},
    {"MATCHES", W::kMatch},
    {"MATREAD", W::kMatRead},
    {"MATREADL", W::kMatRead},
    {"MATREADU", W::kMatRead},
    {"MATWRITE", W::kWrite},
    {"MATWRITEU", W::kWrite},
    {"NE", W::kNe},
    {"NEXT", W::kNext},
    {"ON", W::kOn},
    {"OPEN", W::kOpen},
    {"OPENDEV", W::kOpen},
    {"OPENPATH", W::kOpen},
    {"OPENSEQ", W::kOpen},
    {"OR", W::kOr},
    {"PASSLIST", W::kPasslist},
    {"PERFORM", W::kPerform},
    {"PRINT", W::kPrint},
    {"PROCREAD", W::kReadSeq},
    {"PROGRAM", W::kProgram},
    {"READ", W::kRead},
    {"READBLK", W::kReadSeq},
    {"READL", W::kRead},
    {"READLIST", W::kReadNext},
    {"READNEXT", W::kReadNext},
    {"READSEQ", W::kReadSeq},
    {"READT", W::kReadSeq},
    {"READU", W::kRead},
    {"READV", W::kRead},
    {"READVL", W::kRead},
    {"READVU", W::kRead},
    {"RELEASE", W::kLock},
    {"REMOVE", W::kRemove},
    {"REPEAT", W::kRepeat},
    {"RETURN", W::kReturn},
    {"RETURNING", W::kReturning},
    {"SETTING", W::kSetting},
    {"STEP", W::kStep},
    {"SUB", W::kSubroutine},
    {"SUBROUTINE", W::kSubroutine},
    {"THEN", W::kThen},
    {"TO", W::kTo},
    {"TRANSACTION", W::kTransaction},
    {"UNLOCK", W::kLock},
    {"UNTIL", W::kUntil},
    {"USING", W::kUsing},
    {"WHILE", W::kWhile},
    {"WITH", W::kWith},
    {"WRITE", W::kWrite},
    {"WRITEBLK", W::kWrite},
    {"WRITESEQ", W::kWrite},
    {"WRITESEQF", W::kWrite},
    {"WRITET", W::kWrite},
    {"WRITEU", W::kWrite},
    {"WRITEV", W::kWrite},
    {"WRITEVU", W::kWrite},
};

// Each entry must be strictly greater than the one before, so a duplicate spelling fails as well
// as an out-of-order one. Being constexpr, this runs inside the static_assert at compile time.
constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kWords); ++i)
    if (!(kWords[i - 1].text < kWords[i].text)) return false;
  return true;
}
static_assert(Sorted(), "kWords must stay sorted");

// The longest entry's length, that of TRANSACTION. Buckets have one slot for each length from 0 to
// this, so a longer entry would index past the array.
constexpr size_t kLongest = 11;

// Index of a word's first character among A-Z, $ and anything else.
size_t FirstIndex(char c) {
  c = platform::text::upper(c);
  // E.g. 'g' becomes 'G' and goes to bucket 6, and '$' gives 26. A digit or '#' gives 27, a bucket
  // no entry fills, because every entry starts with a letter or $.
  return c >= 'A' && c <= 'Z' ? static_cast<size_t>(c - 'A') : c == '$' ? 26 : 27;
}

// Words grouped by length and first character, so that most names are turned away at once.
struct Table {
  // Indexed [length][first index]. Each bucket keeps the order of kWords.
  std::array<std::array<std::vector<Entry>, 28>, kLongest + 1> buckets;
  Table() {
    for (const Entry& e : kWords) buckets[e.text.size()][FirstIndex(e.text[0])].push_back(e);
  }
};

}  // namespace

// The table is built on the first call; C++ runs that initialisation once even when several
// threads call at the same time.
W Classify(std::string_view word) {
  // Never destroyed: a language server's worker may still be classifying while the process exits.
  static const Table& table = *new Table;
  // These checks come before any indexing: an empty word has no first character, and a longer word
  // has no length bucket.
  if (word.empty() || word.size() > kLongest) return W::kNone;
  // Only entries of the same length and, case-blind, the same first character are compared. E.g.
  // goSub looks in bucket [5][6], which holds GOSUB alone.
  for (const Entry& e : table.buckets[word.size()][FirstIndex(word[0])]) {
    // Starts at 1 because the bucket already matched the first character.
    size_t i = 1;
    while (i < word.size() && platform::text::upper(word[i]) == e.text[i]) ++i;
    // Lengths are equal, so reaching the word's end means a full match; a mismatch stops early and
    // the next entry is tried.
    if (i == word.size()) return e.w;
  }
  return W::kNone;
}

// E.g. Classify("READU") gives kRead, which is true here, while kPrint, kInput and kRemove give
// false.
bool EndsClauses(W w) {
  switch (w) {
    case W::kRead:
    case W::kMatRead:
    case W::kReadNext:
    case W::kReadSeq:
    case W::kOpen:
    case W::kLocate:
    case W::kFind:
    case W::kWrite:
    case W::kDelete:
    case W::kLock:
    case W::kIf: return true;
    default: return false;
  }
}

}  // namespace penlow::basic
