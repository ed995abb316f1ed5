// The error-text table (ErrorTexts) loaded from "Ovoaif.txt", and the titles of the error
// categories.
//
// The file is read as a comma-separated input list: each line, or each comma-separated part of
// a line, is one field, with surrounding blanks dropped and double-quoted fields unquoted. A
// field that contains "OVE_" (any case) is an entry: its number is the numeric value of at most
// seven characters after the first "=", its text everything after the first apostrophe (the
// whole field when there is none). Number 0 is no entry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

// The fields of a comma-separated input list.
std::vector<std::string> ReadInputFields(std::string_view content);

class ErrorTexts {
 public:
  // The text for error n, or null when the table has none.
  const std::string* Find(int32_t n) const;
  size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }

  // Adds the entries of a file's content. A number met again keeps its first text and is
  // listed in duplicates() instead.
  void Parse(std::string_view content);
  const std::vector<int32_t>& duplicates() const { return duplicates_; }

 private:
  std::map<int32_t, std::string> texts_;
  std::vector<int32_t> duplicates_;
};

// One entry field -> number and text; false when the field is no entry or its number is 0.
bool ParseErrorEntry(std::string_view field, int32_t* number, std::string* text);

// The title of the error box for error n (empty below 10000).
std::string ErrorTitle(int32_t n);

// The message ShowError builds: the text, then " -->File: " file when a file is named and
// " -->Record: " record when both are.
std::string ErrorMessage(std::string_view text, std::string_view file, std::string_view record);

}  // namespace penlow
