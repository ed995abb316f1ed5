#include "connections/settings.h"
#include "connections/tests/test_support.h"
#include "editor/core/general.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = platform::registry;

namespace penlow {
namespace {

using testing::ScriptedPrompt;

class EditorSettings : public testing::TempStore {};

TEST_F(EditorSettings, MissingKeyIsCreatedAndReadsEmpty) {
  ASSERT_FALSE(KeyExists("Software\\Penlow\\Options"));
  std::string v = "stale";
  EXPECT_EQ(ReadSetting("Options", "Margin", &v), 0);
  EXPECT_EQ(v, "");
  EXPECT_TRUE(KeyExists("Software\\Penlow\\Options"));
  EXPECT_TRUE(ValueNames("Software\\Penlow\\Options").empty());  // created without values

  // An existing key without the value reads empty too and changes nothing.
  EXPECT_EQ(ReadSetting("Options", "Indent", &v), 0);
  EXPECT_EQ(v, "");
  EXPECT_TRUE(ValueNames("Software\\Penlow\\Options").empty());
}

TEST_F(EditorSettings, SaveStoresAPlainStringWithItsNul) {
  ASSERT_EQ(WriteSetting("Options", "ECL-Type", "P"), 0);
  std::string data;
  uint32_t type = 0;
  ASSERT_TRUE(Raw("Software\\Penlow\\Options", "ECL-Type", &data, &type));
  EXPECT_EQ(type, reg::kRegSz);
  EXPECT_EQ(data, std::string("P\0", 2));
  std::string v;
  EXPECT_EQ(ReadSetting("Options", "ECL-Type", &v), 0);
  EXPECT_EQ(v, "P");

  // Saving again replaces the value in place; an empty value reads empty.
  ASSERT_EQ(WriteSetting("Options", "ECL-Type", ""), 0);
  EXPECT_EQ(ReadSetting("Options", "ECL-Type", &v), 0);
  EXPECT_EQ(v, "");
}

TEST_F(EditorSettings, ReadingRules) {
  const std::string k254(254, 'k'), k255(255, 'x'), k400 = std::string(300, 'y') + std::string(100, 'z');
  struct Case {
    const char* what;
    uint32_t type;
    std::string stored;
    std::string read;
  } cases[] = {
      {"spaces trimmed on both sides only", reg::kRegSz, std::string("  a b  \0", 8), "a b"},
      {"tabs are not spaces", reg::kRegSz, std::string("\ta\t\0", 4), "\ta\t"},
      {"only spaces", reg::kRegSz, std::string("   \0", 4), ""},
      {"254 characters fit", reg::kRegSz, k254 + '\0', k254},
      {"255 characters lose the last", reg::kRegSz, k255 + '\0', k255.substr(0, 254)},
      {"400 characters give the first 254", reg::kRegSz, k400 + '\0', k400.substr(0, 254)},
      {"written without its NUL keeps its last character", reg::kRegSz, "abc", "abc"},
      {"no bytes at all", reg::kRegSz, "", ""},
      {"the type is not examined", reg::kRegMultiSz, std::string("x\0\0", 3), std::string("x\0", 2)},
      {"trailing space before a long cut", reg::kRegSz, std::string(253, 'q') + "  tail" + '\0', std::string(253, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRaw("Software\\Penlow\\Options", "V", c.type, c.stored);
    std::string v;
    EXPECT_EQ(ReadSetting("Options", "V", &v), 0);
    EXPECT_EQ(v, c.read);
  }
}

TEST_F(EditorSettings, UpperCaseModeIsTrueOnlyForTrue) {
  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  EXPECT_FALSE(g.ReadUpperCaseMode());  // first start
  for (const char* stored : {"true", "TRUE", "1", "yes", "False", ""}) {
    ASSERT_EQ(WriteSetting("Options", "ToUpperCase", stored), 0);
    EXPECT_FALSE(g.ReadUpperCaseMode()) << stored;
  }
  ASSERT_EQ(WriteSetting("Options", "ToUpperCase", " True "), 0);  // trimmed on reading
  EXPECT_TRUE(g.ReadUpperCaseMode());

  g.SetUpperCaseMode(false);
  std::string v;
  ASSERT_EQ(ReadSetting("Options", "ToUpperCase", &v), 0);
  EXPECT_EQ(v, "False");
  EXPECT_FALSE(g.UpperCaseMode);
  g.SetUpperCaseMode(true);
  ASSERT_EQ(ReadSetting("Options", "ToUpperCase", &v), 0);
  EXPECT_EQ(v, "True");
  EXPECT_TRUE(g.UpperCaseMode);
  EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(EditorSettings, AStoreThatCannotBeUsedIsReportedOnceUntilItWorksAgain) {
  // The store's folder is a plain file: nothing can be created there.
  std::filesystem::path blocker = dir_ / "blocker";
  {
    FILE* f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  std::string broken = (blocker / "registry.db").string();
  setenv("PENLOW_REGISTRY", broken.c_str(), 1);

  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  EXPECT_EQ(g.GetSetting("Options", "Margin"), "");
  EXPECT_EQ(g.GetSetting("Options", "Indent"), "");
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_NE(prompt.messages[0].text.find("could not be read"), std::string::npos);
  EXPECT_NE(prompt.messages[0].text.find(broken), std::string::npos);
  EXPECT_EQ(prompt.messages[0].icon, Icon::kCritical);

  EXPECT_FALSE(g.SaveSetting("Options", "Margin", "9"));
  ASSERT_EQ(prompt.messages.size(), 2u);  // writing is a failure of its own
  EXPECT_NE(prompt.messages[1].text.find("could not be saved"), std::string::npos);

  // A working store clears the memory: the next failure is shown again.
  setenv("PENLOW_REGISTRY", (dir_ / "good.db").c_str(), 1);
  EXPECT_TRUE(g.SaveSetting("Options", "Margin", "9"));
  EXPECT_EQ(g.GetSetting("Options", "Margin"), "9");
  setenv("PENLOW_REGISTRY", broken.c_str(), 1);
  g.GetSetting("Options", "Margin");
  EXPECT_EQ(prompt.messages.size(), 3u);
}

// A user who may only read the machine's store (outside the group of its writers) reads the
// settings kept there and a missing key as empty; only saving is refused. Root writes any file,
// so as root the reader runs as nobody.
TEST_F(EditorSettings, AStoreThatCanOnlyBeReadIsReadAndOnlySavingIsRefused) {
  ASSERT_EQ(WriteSetting("Options", "Margin", "9"), 0);
  namespace fs = std::filesystem;
  fs::path readonly = dir_ / "readonly";
  fs::create_directory(readonly);
  fs::copy_file(dir_ / "registry.db", readonly / "registry.db");
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(readonly / "registry.db", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(readonly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(64);
    // A store this process has not opened yet: nothing of the writer's connection is used.
    setenv("PENLOW_REGISTRY", (readonly / "registry.db").c_str(), 1);
    int failed = 0;
    std::string v;
    if (ReadSetting("Options", "Margin", &v) != 0 || v != "9") failed |= 1;
    v = "stale";
    if (ReadSetting("Connections", "Demo", &v) != 0 || !v.empty()) failed |= 2;
    if (WriteSetting("Options", "Margin", "3") != reg::kErrorAccessDenied) failed |= 4;
    _exit(failed);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  fs::permissions(readonly, fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the setting was not read, 2: a missing key did not read empty, 4: saving was not refused";
  std::string v;
  EXPECT_EQ(ReadSetting("Options", "Margin", &v), 0);
  EXPECT_EQ(v, "9");

  // The refusal says how to get settings that can be kept; other failures do not.
  EXPECT_NE(SettingsFailureText(reg::kErrorAccessDenied, "Options", "Margin", true).find("PENLOW_REGISTRY"),
            std::string::npos);
  EXPECT_EQ(SettingsFailureText(reg::kErrorBusy, "Options", "Margin", true).find("PENLOW_REGISTRY"), std::string::npos);
}

}  // namespace
}  // namespace penlow
