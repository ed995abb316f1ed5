/*
 * Implements the tests' shared helpers: converting between the blank-separated byte notation and
 * raw bytes or text, pulling a dispatch result or an array's content out of automation calls, and
 * fixtures that give each test a private registry store and then register the library in it.
 * TavrinRegistered::SetUp runs TempRegistry::SetUp first so the registration lands in the fresh
 * store.
 */
#include "objlib/tests/support.h"

#include <cstdlib>

#include "objlib/dynarray/zel_dyn_array.h"
#include "platform/codepage/codepage.h"

namespace tavrin_test {

namespace fs = std::filesystem;

namespace {

// Only upper-case digits count, so "fe" stays as the two characters f and e; -1 marks any
// non-digit.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string bytes(std::string_view notation) {
  std::string out;
  size_t i = 0;
  while (i < notation.size()) {
    if (notation[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = notation.find(' ', i);
    if (end == std::string_view::npos) end = notation.size();
    std::string_view token = notation.substr(i, end - i);
    // E.g. "A FE BC" gives 'A', byte 0xFE, then byte 0xBC; a two-character token such as "G1" or
    // "fe" is copied as text.
    if (token.size() == 2 && hex(token[0]) >= 0 && hex(token[1]) >= 0) {
      out += static_cast<char>(hex(token[0]) * 16 + hex(token[1]));
    } else {
      out += token;
    }
    i = end;
  }
  return out;
}

std::string notation(std::string_view b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char c : b) {
    auto u = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    // Space (0x20), control bytes and bytes from 0x7F up are written as two hex digits, so "A\x01"
    // becomes "A 01", which bytes() reads back.
    if (u > 0x20 && u < 0x7F) {
      out += c;
    } else {
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out;
}

std::u16string text(std::string_view n) { return platform::codepage::to_text(bytes(n)); }

au::Auto returned(const au::CallResult& r) {
  // A failed call or a non-object value gives an empty Auto, which callers can test with
  // ASSERT_TRUE.
  if (!r.ok() || r.value.type() != au::VT_DISPATCH) return {};
  return au::Auto(au::ComPtr<au::IDispatch>(r.value.dispatch()));
}

std::string extract(const au::Auto& array) {
  au::ComPtr<tavrin::IZelDynArrayInternal> internal;
  au::ComPtr<au::IDispatch> d(array.get());
  EXPECT_EQ(d.query(&internal), au::S_OK);
  // The failed EXPECT is already recorded; this marker string also makes any later comparison of
  // the content fail visibly.
  if (!internal) return "<no internal interface>";
  std::u16string t;
  EXPECT_EQ(internal->get_Extract(&t), au::S_OK);
  return platform::codepage::to_bytes(t);
}

void TempRegistry::SetUp() {
  std::string templ = (fs::temp_directory_path() / "tavrin-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so templ then holds the name of the folder it created.
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  dir_ = templ;
  // Overwrites any earlier value, so the registry opened afterwards lives in this test's folder.
  setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
}

void TempRegistry::TearDown() {
  au::free_unused_libraries();
  std::error_code ec;
  // The error_code overload reports failures in ec instead of throwing, so cleanup never aborts
  // the test.
  fs::remove_all(dir_, ec);
}

void TavrinRegistered::SetUp() {
  TempRegistry::SetUp();
  ASSERT_EQ(au::register_server(TAVRIN_PATH), au::S_OK);
}

au::Auto TavrinRegistered::new_array() {
  au::Auto a;
  EXPECT_EQ(au::Auto::create("Tavrin.ZelDynArray", &a), au::S_OK);
  return a;
}

}  // namespace tavrin_test
