// The dynamic array's field operations on text: attributes split by AM, values by VM,
// subvalues by SVM. Numbers (amc, vmc, svmc, positions) count from 1. No server involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelrpc/marks.h"

namespace quenclodbc {

// The marks as Unicode text: the characters code page 1252 gives the mark bytes.
constexpr char16_t AsText(char mark) { return static_cast<unsigned char>(mark); }
inline constexpr char16_t kSB = AsText(zelrpc::kTextMark);
inline constexpr char16_t kSVM = AsText(zelrpc::kSubvalueMark);
inline constexpr char16_t kVM = AsText(zelrpc::kValueMark);
inline constexpr char16_t kAM = AsText(zelrpc::kFieldMark);
inline constexpr char16_t kSM = AsText(zelrpc::kItemMark);
// SVM, VM, AM, SM: a delimiter found inside it is compared by character codes.
inline constexpr char16_t kMarkRunText[] = {kSVM, kVM, kAM, kSM};
inline constexpr std::u16string_view kMarkRun(kMarkRunText, 4);

// 0: character codes as they are; 1: text comparison ignoring case.
enum CompareMode : int { kBinary = 0, kText = 1 };

// Where the last element looked up lies, level by level (attribute, value, subvalue), so that a
// walk by index goes on from there instead of scanning from the start. A level's record belongs
// to the element the level above records; positions count characters of the text it was made on.
struct WalkHint {
  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  struct Level {
    int32_t n = 0;          // 0: nothing remembered
    size_t begin = 0;       // the element's first character
    size_t end = kUnknown;  // the mark that ends it, or its parent's end
  };
  Level level[3];

  void clear() { *this = {}; }
  // The text changed from character p on: a record made of characters before p still holds,
  // an end at or after p does not.
  void changed_from(size_t p);
};

struct Element {
  size_t pos = 0;  // 0-based offset of the element's first character
  size_t len = 0;
  int32_t miss_am = 0, miss_vm = 0, miss_svm = 0;
  char16_t level = kAM;  // the mark of the element's level
  bool missing() const { return (miss_am | miss_vm | miss_svm) != 0; }
};

// Each operation on marked text comes twice: on UTF-16 text and on Latin-1 bytes (one byte per
// character U+0000..U+00FF, the marks 0xFB..0xFF included), which the dynamic array keeps while
// its text allows. The hint, when given, is used and kept true across the change.
Element find_element(std::u16string_view text, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint = nullptr);
Element find_element(std::string_view bytes, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint = nullptr);
std::u16string extract(std::u16string_view text, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint = nullptr);
// The element as text into `out`, reusing its storage: a walk allocates only for a longer element.
void extract_into(std::u16string_view text, int32_t amc, int32_t vmc, int32_t svmc, std::u16string& out,
                  WalkHint* hint = nullptr);
void extract_into(std::string_view bytes, int32_t amc, int32_t vmc, int32_t svmc, std::u16string& out,
                  WalkHint* hint = nullptr);
void replace_element(std::u16string& text, int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value,
                     WalkHint* hint = nullptr);
void replace_element(std::string& bytes, int32_t amc, int32_t vmc, int32_t svmc, std::string_view value,
                     WalkHint* hint = nullptr);
void insert_element(std::u16string& text, int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value,
                    WalkHint* hint = nullptr);
void insert_element(std::string& bytes, int32_t amc, int32_t vmc, int32_t svmc, std::string_view value,
                    WalkHint* hint = nullptr);
void delete_element(std::u16string& text, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint = nullptr);
void delete_element(std::string& bytes, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint = nullptr);

// Overlapping occurrences of delimiter; the length of text for an empty delimiter.
int32_t count_of(std::u16string_view text, std::u16string_view delimiter, int mode);
// -1, 0 or 1.
int compare_element(std::u16string_view a, std::u16string_view b, bool right_justified, int mode);

struct Located {
  bool found = false;
  int32_t position = 0;
};
Located locate(std::u16string_view text, std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start,
               std::u16string_view sequence, int mode);
Located locate(std::string_view bytes, std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start,
               std::u16string_view sequence, int mode);

// Maps characters of `from` to those of `to` (or removes them); returns the number of matches.
int32_t convert(std::u16string& text, std::u16string_view from, std::u16string_view to, int mode);
// The position of the instance-th occurrence ignoring case, 0 when there are fewer.
int32_t index_of(std::u16string_view text, std::u16string_view search, int32_t instance);
void trim_blanks(std::u16string& text);
// Values and attributes as one ascending list, joined by the mark the text starts with.
std::u16string sort_elements(std::u16string_view text);

// Upper case of Latin-1 and ASCII letters, as text comparison sees them.
char16_t fold(char16_t c);
bool equal_text(std::u16string_view a, std::u16string_view b, int mode);

}  // namespace quenclodbc
