// `penlow --check` in the process: a program from standard input, reported under the name "-".
#include "editor/core/check_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace penlow {
namespace {

std::string Slurp(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  return s;
}

TEST(CheckCommand, StandardInputIsNamedDash) {
  struct Case {
    std::string input;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"LOOP\n   X = 1\nREPEAT\n", 0, ""},
      {"BEGIN CASE\n   CASE 1\n", 1, "-:1:1: error: BEGIN CASE has no END CASE\n"},
  };
  for (const Case& c : cases) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    EXPECT_EQ(RunCheckCommand({"-"}, PENLOW_DATA_DIR, in, out, err), c.status) << c.input;
    EXPECT_EQ(Slurp(out), c.out);
    EXPECT_EQ(Slurp(err), "");
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace penlow
