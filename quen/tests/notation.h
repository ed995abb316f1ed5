// Test notation for marked text: ^ stands for AM, ] for VM, \ for SVM.
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "quen/dynarray/dyn_text.h"

namespace quen_test {

inline std::u16string M(std::string_view s) {
  std::u16string out;
  for (char c : s) {
    out += c == '^' ? quenclodbc::kAM : c == ']' ? quenclodbc::kVM : c == '\\' ? quenclodbc::kSVM : char16_t(c);
  }
  return out;
}

inline std::string N(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out += c == quenclodbc::kAM    ? '^'
           : c == quenclodbc::kVM  ? ']'
           : c == quenclodbc::kSVM ? '\\'
                                   : static_cast<char>(c);
  }
  return out;
}

}  // namespace quen_test
