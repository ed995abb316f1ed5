// `penlow --check` in the process: a program from standard input, reported under the name "-".
#include "editor/core/check_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// Files on disk: an item another file includes is read as an include item, a program whose
// items are all found is checked with their labels, and --kind picks a dialect's rules.
TEST(CheckCommand, IncludesAndKinds) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "check_includes";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "BP");
  std::filesystem::create_directories(dir / "INC");
  auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  // The item jumps to its includer's label and ends a block its includer opens.
  write(dir / "BP" / "MAIN", "$INCLUDE INC COMMON.H\nGOSUB SHARED\nGOSUB MISSING\nSTOP\nDONE: RETURN\n");
  write(dir / "INC" / "COMMON.H", "   GOSUB DONE\nEND ELSE\n   X = 1\nEND\nSHARED: RETURN\n");
  write(dir / "BP" / "EACH", "FOR EACH V IN S\nNEXT V\n");
  write(dir / "BP" / "STRAY", "   GOSUB DONE\nEND ELSE\n   X = 1\nEND\nSHARED: RETURN\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::string main = (dir / "BP" / "MAIN").string(), item = (dir / "INC" / "COMMON.H").string();
  const std::string each = (dir / "BP" / "EACH").string(), stray = (dir / "BP" / "STRAY").string();
  const Case cases[] = {
      // The item alone: its folder's name says it is an include item.
      {{item}, 0, ""},
      // The same text where nothing says so reads as a program.
      {{stray},
       1,
       stray + ":1:10: error: label DONE is not defined\n" + stray +
           ":2:1: error: END ELSE without a THEN/ELSE block to end\n"},
      {{main, item}, 1, main + ":3:7: error: label MISSING is not defined\n"},
      // The item is found beside the program's file: its labels are known.
      {{main}, 1, main + ":3:7: error: label MISSING is not defined\n"},
      {{"--kind", "vondrel", each}, 1, each + ":1:5: error: FOR EACH is not in this dialect\n"},
      {{"--kind", "orvane-p", each}, 1, each + ":1:5: error: FOR EACH is not in this dialect\n"},
      {{"--kind", "quen", each}, 0, ""},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunCheckCommand(c.args, PENLOW_DATA_DIR, stdin, out, err), c.status) << c.args.back();
    EXPECT_EQ(Slurp(out), c.out) << c.args.back();
    EXPECT_EQ(Slurp(err), "");
    std::fclose(out);
    std::fclose(err);
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunCheckCommand({"--kind", "orvane-x", each}, PENLOW_DATA_DIR, stdin, out, err), 2);
  EXPECT_NE(Slurp(err).find("(orvane-u, -p, -r, -m), not \"orvane-x\""), std::string::npos);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace penlow
