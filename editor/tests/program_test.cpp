// The penlow program as a user starts it: its arguments, and a screenshot run that nobody
// watches finishing with a picture even when start-up has something to say.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "connections/prompt.h"
#include "platform/testing/run_tool.h"

namespace fs = std::filesystem;
using platform::testing::run_tool;

namespace {

// Each test gets a fresh temporary folder, and PENLOW_REGISTRY points into it, so settings written
// by the run start empty and go with the folder. The offscreen platform lets windows be made
// without a display.
class PenlowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "penlow-program-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the string must be writable and the folder exists
    // only if the call succeeds.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// Help exits with 0, and any argument error exits with 2. The runs passing true as the fourth
// argument expect their error text in the same captured output.
TEST_F(PenlowProgram, HelpAndWrongArguments) {
  std::string out;
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--help"}, &out), 0);
  EXPECT_NE(out.find("usage: penlow"), std::string::npos) << out;
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--bogus"}, &out, true), 2);
  EXPECT_NE(out.find("unknown argument \"--bogus\""), std::string::npos) << out;
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--screenshot"}, &out, true), 2);
  EXPECT_NE(out.find("needs a file name"), std::string::npos) << out;
}

// A copy of the program in a folder without its data files: the missing error texts are said
// on standard error, and the picture is still taken.
TEST_F(PenlowProgram, ScreenshotWithoutErrorTextsStillFinishesWithAPicture) {
  // The copy sits alone in the temporary folder, away from the data files beside the built
  // program.
  fs::path program = dir_ / "penlow";
  fs::copy_file(PENLOW_BINARY, program);
  fs::path picture = dir_ / "shot.png";
  std::string out;
  ASSERT_EQ(run_tool(program.string(), {"--screenshot", picture.string()}, &out, true), 0) << out;
  EXPECT_NE(out.find("The error texts could not be read"), std::string::npos) << out;
  ASSERT_TRUE(fs::exists(picture));
  std::ifstream png(picture, std::ios::binary);
  // A PNG file starts with one signature byte followed by the letters "PNG", so bytes 1 to 3 are
  // compared.
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // The size bound rules out an empty or near-empty image.
  EXPECT_GT(fs::file_size(picture), 10000u);
}

// open_memstream collects everything written to mem in a growing buffer. buf and size are only
// read after fclose, once the last write has been flushed.
TEST(UnattendedPrompt, WritesEveryMessageAndAnswersWithTheEscapeButton) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* mem = ::open_memstream(&buf, &size);
  ASSERT_NE(mem, nullptr);
  {
    penlow::UnattendedPrompt prompt(mem);
    using penlow::Answer;
    using penlow::Buttons;
    using penlow::Icon;
    // Each question is answered with its escape button: OK when OK is the only choice, Cancel when
    // Cancel is offered, and No for Yes/No.
    EXPECT_EQ(prompt.Message("Saved", "Penlow", Buttons::kOk, Icon::kNone), Answer::kOk);
    EXPECT_EQ(prompt.Message("Save changes?", "", Buttons::kYesNoCancel, Icon::kQuestion), Answer::kCancel);
    EXPECT_EQ(prompt.Message("Replace?", "", Buttons::kYesNo, Icon::kQuestion), Answer::kNo);
    EXPECT_EQ(prompt.Message("Go on?", "", Buttons::kOkCancel, Icon::kQuestion), Answer::kCancel);
    // Input never waits for anyone: it returns an empty answer and says so in the output.
    EXPECT_EQ(prompt.Input("Program name", "Open", "MAIN"), "");
    // The byte \xe9 is the ANSI e-acute, and the output must carry it as the UTF-8 pair \xc3\xa9.
    EXPECT_EQ(prompt.Message("caf\xe9", "", Buttons::kOk, Icon::kNone), Answer::kOk);
  }
  std::fclose(mem);
  std::string text(buf, size);
  std::free(buf);
  // A non-empty title is put between the "penlow:" prefix and the message, while an empty one is
  // left out.
  EXPECT_NE(text.find("penlow: Penlow: Saved\n"), std::string::npos) << text;
  EXPECT_NE(text.find("penlow: Save changes?\n"), std::string::npos) << text;
  EXPECT_NE(text.find("penlow: Open: Program name (no answer"), std::string::npos) << text;
  EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos) << "ANSI text reaches the terminal as UTF-8";
}

}  // namespace

namespace {

// The formatter runs from the program without a display: nothing of Qt starts.
TEST(PenlowFormat, RunsWithoutADisplay) {
  // The process id in the name keeps parallel runs of this test from sharing a file.
  fs::path file = fs::temp_directory_path() / ("penlow-format-" + std::to_string(::getpid()) + ".bas");
  // The temporary ofstream is closed at the end of the statement, so the file is complete before
  // the tool reads it.
  std::ofstream(file) << "IF X THEN\nY\nEND\n";
  ::unsetenv("QT_QPA_PLATFORM");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  std::string out;
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--format", "--indent", "2", file.string()}, &out), 0) << out;
  // Each line starts at the seven-column margin, and each nesting level adds the two columns asked
  // for with --indent, giving 7 and 9 spaces.
  EXPECT_EQ(out, "       IF X THEN\n         Y\n       END\n");
  // --margin as the last argument has no number after it, which is an argument error with exit
  // status 2.
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--format", "--margin"}, &out, true), 2);
  EXPECT_NE(out.find("--margin needs a number of columns"), std::string::npos) << out;
  fs::remove(file);
}

}  // namespace

namespace {

// The checker runs from the program without a display, reading the keyword data beside it,
// and answers in the form build tools parse.
class PenlowCheck : public ::testing::Test {
 protected:
  // Unsetting the display variables makes any attempt to start Qt fail, so the checker must work
  // without one.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "penlow-check-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Binary mode keeps CR LF exactly as written in the text.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir_;
};

// The exit status is 0 when nothing is found and 1 for any finding, warnings included. Lines read
// "path:line:column: severity: message", with both numbers counted from 1. For example, "   GOSUB
// MISSING" puts MISSING at column 10: three spaces plus the six characters "GOSUB ", then the
// name.
TEST_F(PenlowCheck, ExitStatusAndOutputForm) {
  const std::string clean =
      Write("CLEAN", "IF X THEN\r\n   GOSUB 10\r\nEND ELSE\r\n   X = 1\r\nEND\r\nSTOP\r\n10 RETURN\r\n");
  const std::string faulty = Write("FAULTY", "FOR I = 1 TO 3\n   GOSUB MISSING\nNEXT J\nPRINT 'open\n");
  const std::string warned = Write("WARNED", "CRT \\open\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // A clean file adds no output even when listed before a file with findings. The backslash string
  // is reported as a warning only under the vondrel kind.
  const Case cases[] = {
      {{"--check", clean}, 0, ""},
      {{"--check", "--kind", "quen", clean, PENLOW_TEST_DATA "/ledger.bas"}, 0, ""},
      {{"--check", faulty},
       1,
       faulty + ":2:10: error: label MISSING is not defined\n" + faulty +
           ":3:6: error: NEXT J does not match FOR I at line 1\n" + faulty + ":4:7: error: unterminated string\n"},
      {{"--check", "--kind", "vondrel", clean, warned}, 1, warned + ":1:5: warning: unterminated string\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The last argument, a file name, labels any failure.
    EXPECT_EQ(run_tool(PENLOW_BINARY, c.args, &out), c.status) << c.args.back();
    EXPECT_EQ(out, c.out) << c.args.back();
  }
}

// Every case exits with 2 and the expected text appears somewhere in the output.
TEST_F(PenlowCheck, WrongArgumentsAndUnreadableFilesExitWithTwo) {
  const std::string clean = Write("CLEAN", "X = 1\n");
  const std::string faulty = Write("FAULTY", "NEXT I\n");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // An unreadable file or a folder makes the exit status 2, even though the faulty file between
  // them would alone give 1.
  const Case cases[] = {
      {{"--check"}, "--check needs at least one FILE"},
      {{"--check", "--kind"}, "--kind needs orvane, vondrel, quen or an Orvane flavour"},
      {{"--check", "--kind", "jbase", clean},
       "--kind takes orvane, vondrel, quen or an Orvane flavour (orvane-u, -p, "
       "-r, -m), not \"jbase\""},
      {{"--check", "--bogus", clean}, "unknown argument \"--bogus\" for --check"},
      // The readable files are still checked and reported.
      {{"--check", (dir_ / "missing").string(), faulty, dir_.string()},
       "cannot read " + (dir_ / "missing").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run_tool(PENLOW_BINARY, c.args, &out, true), 2) << c.says;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // The same run again, this time to see that the readable file's finding and the folder's refusal
  // are both printed.
  std::string out;
  run_tool(PENLOW_BINARY, {"--check", (dir_ / "missing").string(), faulty, dir_.string()}, &out, true);
  EXPECT_NE(out.find(faulty + ":1:1: error: NEXT without FOR"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot read " + dir_.string() + ": Is a directory"), std::string::npos) << out;

  // --help after --check prints the checker's own usage and exits with 0.
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--check", "--help"}, &out), 0);
  EXPECT_NE(out.find("usage: penlow --check"), std::string::npos) << out;
}

// Without the keyword data beside it the checker cannot read BASIC as the editor does: it says
// so instead of guessing.
TEST_F(PenlowCheck, WithoutTheKeywordDataItRefuses) {
  // The copied program has no keyword data beside it, so the checker exits with 2. The message
  // names the file it looked for in the program's own folder.
  fs::path program = dir_ / "penlow";
  fs::copy_file(PENLOW_BINARY, program);
  const std::string clean = Write("CLEAN", "X = 1\n");
  std::string out;
  EXPECT_EQ(run_tool(program.string(), {"--check", clean}, &out, true), 2);
  EXPECT_NE(out.find((dir_ / "Zelref.txt").string() + " could not be opened"), std::string::npos) << out;
}

}  // namespace
