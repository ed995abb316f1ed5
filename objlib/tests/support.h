// Helpers shared by the object library's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/automation/automation.h"

namespace tavrin_test {

namespace au = platform::automation;

// Byte strings written as the tests read them: blank-separated tokens, where a token of two
// upper-case hexadecimal digits is that byte ("FE", "0D") and any other token stands for its
// own characters ("A", "xyz"). "A FE B FD C" is A, field mark, B, value mark, C.
std::string bytes(std::string_view notation);
// The same notation for any bytes: printable ASCII as itself, everything else in hex.
std::string notation(std::string_view bytes);
// Text whose characters are the bytes of the notation (as the array's code page gives them).
std::u16string text(std::string_view notation);

// The dispatch object a call returned.
au::Auto returned(const au::CallResult& r);
// The whole content of an array, through its internal interface (the context is untouched).
std::string extract(const au::Auto& array);

// Every test gets a registry store of its own in a fresh folder.
class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
};

// A temporary store with libtavrin.so registered in it.
class TavrinRegistered : public TempRegistry {
 protected:
  void SetUp() override;
  au::Auto new_array();
};

}  // namespace tavrin_test
