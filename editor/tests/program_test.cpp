// The penlow program as a user starts it: its arguments, and a screenshot run that nobody
// watches finishing with a picture even when start-up has something to say.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/core/prompt.h"
#include "platform/testing/run_tool.h"

namespace fs = std::filesystem;
using platform::testing::run_tool;

namespace {

class PenlowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "penlow-program-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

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
  fs::path program = dir_ / "penlow";
  fs::copy_file(PENLOW_BINARY, program);
  fs::path picture = dir_ / "shot.png";
  std::string out;
  ASSERT_EQ(run_tool(program.string(), {"--screenshot", picture.string()}, &out, true), 0) << out;
  EXPECT_NE(out.find("The error texts could not be read"), std::string::npos) << out;
  ASSERT_TRUE(fs::exists(picture));
  std::ifstream png(picture, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_GT(fs::file_size(picture), 10000u);
}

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
    EXPECT_EQ(prompt.Message("Saved", "Penlow", Buttons::kOk, Icon::kNone), Answer::kOk);
    EXPECT_EQ(prompt.Message("Save changes?", "", Buttons::kYesNoCancel, Icon::kQuestion), Answer::kCancel);
    EXPECT_EQ(prompt.Message("Replace?", "", Buttons::kYesNo, Icon::kQuestion), Answer::kNo);
    EXPECT_EQ(prompt.Message("Go on?", "", Buttons::kOkCancel, Icon::kQuestion), Answer::kCancel);
    EXPECT_EQ(prompt.Input("Program name", "Open", "MAIN"), "");
    EXPECT_EQ(prompt.Message("caf\xe9", "", Buttons::kOk, Icon::kNone), Answer::kOk);
  }
  std::fclose(mem);
  std::string text(buf, size);
  std::free(buf);
  EXPECT_NE(text.find("penlow: Penlow: Saved\n"), std::string::npos) << text;
  EXPECT_NE(text.find("penlow: Save changes?\n"), std::string::npos) << text;
  EXPECT_NE(text.find("penlow: Open: Program name (no answer"), std::string::npos) << text;
  EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos) << "ANSI text reaches the terminal as UTF-8";
}

}  // namespace

namespace {

// The formatter runs from the program without a display: nothing of Qt starts.
TEST(PenlowFormat, RunsWithoutADisplay) {
  fs::path file = fs::temp_directory_path() / ("penlow-format-" + std::to_string(::getpid()) + ".bas");
  std::ofstream(file) << "IF X THEN\nY\nEND\n";
  ::unsetenv("QT_QPA_PLATFORM");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  std::string out;
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--format", "--indent", "2", file.string()}, &out), 0) << out;
  EXPECT_EQ(out, "       IF X THEN\n         Y\n       END\n");
  EXPECT_EQ(run_tool(PENLOW_BINARY, {"--format", "--margin"}, &out, true), 2);
  EXPECT_NE(out.find("--margin needs a number of columns"), std::string::npos) << out;
  fs::remove(file);
}

}  // namespace
