/*
 * Classifies a word case-blind as one of the statement words the analysis acts on, or kNone.
 * Several spellings share a kind: SUB and SUBROUTINE, COM and COMMON, every OPEN and READ form. A
 * table built on first use sorts the entries by length and by first character. A lookup then
 * compares the rest of the word, upper-cased, only against entries in its own bucket.
 */
#include "analysis/words.h"

#include <array>
#include <vector>

#include "analysis/vocabulary.h"

namespace penlow::analysis {

namespace {

struct Entry {
  std::string_view text;
  Kw kw;
};

// Every text is upper case, because Classify upper-cases only the word and compares it with the
// text as written here.
constexpr Entry kWords[] = {
    {"IF", Kw::kIf},
    {"THEN", Kw::kThen},
    {"ELSE", Kw::kElse},
    {"END", Kw::kEnd},
    {"BEGIN", Kw::kBegin},
    {"CASE", Kw::kCase},
    {"FOR", Kw::kFor},
    {"NEXT", Kw::kNext},
    {"LOOP", Kw::kLoop},
    {"REPEAT", Kw::kRepeat},
    {"WHILE", Kw::kWhile},
    {"UNTIL", Kw::kUntil},
    {"DO", Kw::kDo},
    {"LOCKED", Kw::kLocked},
    {"ON", Kw::kOn},
    {"ERROR", Kw::kError},
    {"GOSUB", Kw::kGosub},
    {"GOTO", Kw::kGoto},
    {"GO", Kw::kGo},
    {"TO", Kw::kTo},
    {"RETURN", Kw::kReturn},
    {"CALL", Kw::kCall},
    {"CHAIN", Kw::kChain},
    {"ENTER", Kw::kEnter},
    {"EXECUTE", Kw::kExecute},
    {"PERFORM", Kw::kPerform},
    {"SUBROUTINE", Kw::kSubroutine},
    {"SUB", Kw::kSubroutine},
    {"FUNCTION", Kw::kFunction},
    {"PROGRAM", Kw::kProgram},
    {"DEFFUN", Kw::kDeffun},
    {"COMMON", Kw::kCommon},
    {"COM", Kw::kCommon},
    {"DIM", Kw::kDim},
    {"DIMENSION", Kw::kDim},
    {"EQU", Kw::kEquate},
    {"EQUATE", Kw::kEquate},
    {"LIT", Kw::kLit},
    {"OPEN", Kw::kOpen},
    {"OPENSEQ", Kw::kOpen},
    {"OPENPATH", Kw::kOpen},
    {"OPENDEV", Kw::kOpen},
    {"READ", Kw::kRead},
    {"READU", Kw::kRead},
    {"READL", Kw::kRead},
    {"READV", Kw::kRead},
    {"READVU", Kw::kRead},
    {"READVL", Kw::kRead},
    {"READSEQ", Kw::kRead},
    {"READNEXT", Kw::kRead},
    {"READLIST", Kw::kRead},
    {"READBLK", Kw::kRead},
    {"READT", Kw::kRead},
    {"MATREAD", Kw::kMatRead},
    {"MATREADU", Kw::kMatRead},
    {"MATREADL", Kw::kMatRead},
    {"MAT", Kw::kMat},
    {"SETTING", Kw::kSetting},
    {"INPUT", Kw::kInput},
    {"INCLUDE", Kw::kInclude},
    {"$INCLUDE", Kw::kDollarInclude},
    {"$INSERT", Kw::kDollarInclude},
    {"TRANSACTION", Kw::kTransaction},
};

// Must be at least the longest text's length, TRANSACTION at 11, since the table has buckets for
// lengths 0 to kLongest and indexes them by an entry's size.
constexpr size_t kLongest = 11;

// Index of a word's first character among A-Z, $ and anything else.
size_t FirstIndex(char c) {
  // Gives 28 groups: for example "gosub" goes to 6, "$INSERT" to 26, and a digit or any other
  // character to 27.
  c = Upper(c);
  return c >= 'A' && c <= 'Z' ? static_cast<size_t>(c - 'A') : c == '$' ? 26 : 27;
}

// Words grouped by length and first character, so that most names are turned away at once.
struct Table {
  // Indexed as buckets[length][first-character group].
  std::array<std::array<std::vector<Entry>, 28>, kLongest + 1> buckets;
  Table() {
    for (const Entry& e : kWords) buckets[e.text.size()][FirstIndex(e.text[0])].push_back(e);
  }
};

}  // namespace

Kw Classify(std::string_view word) {
  // Never destroyed: a language server's worker may still be classifying while the process exits.
  static const Table& table = *new Table;
  // Empty or over-long words have no bucket and are turned away before any indexing.
  if (word.empty() || word.size() > kLongest) return Kw::kNone;
  // The bucket already matches the first character case-blind, so the comparison starts at 1. For
  // example, "Gosub" looks only in buckets[5][6] and checks O, S, U, B against GOSUB.
  for (const Entry& e : table.buckets[word.size()][FirstIndex(word[0])]) {
    size_t i = 1;
    while (i < word.size() && Upper(word[i]) == e.text[i]) ++i;
    // Every character matched and the lengths are equal, so the word is this entry.
    if (i == word.size()) return e.kw;
  }
  return Kw::kNone;
}

}  // namespace penlow::analysis
