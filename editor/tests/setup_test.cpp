/*
 * Tests the Setup window's values: defaults on first start, turning stored strings into shown
 * values, the numeric check of Indent against Margin, and saving. Loading and the rule check are
 * pure functions; saving goes through modGeneral, which reports refusals through the scripted
 * prompt. It also writes the values under Software\Penlow\Options, and the tests inspect that
 * key's value names directly.
 */
#include "connections/settings.h"
#include "connections/tests/test_support.h"
#include "editor/core/general.h"
#include "editor/core/setup.h"

namespace penlow {
namespace {

using testing::ScriptedPrompt;

class EditorSetup : public testing::TempStore {};

TEST_F(EditorSetup, FirstStartShowsTheDefaults) {
  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  SetupValues v = g.LoadSetup();
  EXPECT_EQ(v.orvaneFlavor, "");
  EXPECT_EQ(v.basicType, "U");
  EXPECT_FALSE(v.tornvelCompile);
  EXPECT_EQ(v.indent, "3");
  EXPECT_EQ(v.margin, "7");
  EXPECT_TRUE(prompt.messages.empty());
  // Showing the defaults stores nothing.
  EXPECT_TRUE(ValueNames("Software\\Penlow\\Options").empty());
}

// Each row holds the five stored strings and the values shown for them. Empty strings fall back to
// the defaults U, 3 and 7, and any other text is kept as typed. Tornvel-Compile is true only for
// "1": "0", "" and "2" all give false.
TEST_F(EditorSetup, StoredValuesAreShown) {
  struct Case {
    const char* flavor;
    const char* ecl;
    const char* tornvel;
    const char* indent;
    const char* margin;
    SetupValues shown;
  } cases[] = {
      {"REALITY", "P", "1", "2", "12", {"REALITY", "P", true, "2", "12"}},
      {"MY FLAVOUR", "M", "0", "x", "y", {"MY FLAVOUR", "M", false, "x", "y"}},
      {"", "", "", "", "", {"", "U", false, "3", "7"}},
      {"", "R", "2", "4", "", {"", "R", false, "4", "7"}},
  };
  for (const Case& c : cases) {
    SetupValues v = SetupFromSettings(c.flavor, c.ecl, c.tornvel, c.indent, c.margin);
    EXPECT_EQ(v.orvaneFlavor, c.shown.orvaneFlavor);
    EXPECT_EQ(v.basicType, c.shown.basicType);
    EXPECT_EQ(v.tornvelCompile, c.shown.tornvelCompile);
    EXPECT_EQ(v.indent, c.shown.indent);
    EXPECT_EQ(v.margin, c.shown.margin);
  }
}

// Indent and Margin are compared as numbers, not text. Text that is not a number counts as 0, so
// "4" against "abc" means 4 against 0 and is refused. " 4" against "5x" compares 4 with 5 and
// passes, and "2.5" against "2" is refused.
TEST_F(EditorSetup, IndentIsCheckedAgainstMarginAsNumbers) {
  struct Case {
    const char* indent;
    const char* margin;
    bool refused;
  } cases[] = {
      {"3", "10", false},  // as text "3" > "10"; as numbers it is not
      {"8", "7", true},   {"7", "7", false},
      {"10", "9", true},  {"abc", "7", false},  // text is stored as typed: it counts as 0
      {"4", "abc", true}, {" 4", "5x", false},
      {"2.5", "2", true}, {"", "", false},
  };
  for (const Case& c : cases) {
    // The fields are given in order: flavor, basic type, compile flag, indent, then margin.
    SetupValues v{"", "U", false, c.indent, c.margin};
    auto refusal = CheckSetup(v);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.indent << " / " << c.margin;
    if (refusal) {
      // The refusal text is compared exactly, character for character.
      EXPECT_EQ(*refusal, "The Indent cannot be greater then the Margin");
    }
  }
}

TEST_F(EditorSetup, SavingStoresEveryValueInOrder) {
  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  // The sixth value, 5, is the local history count, and HistoryLimit reads it back.
  ASSERT_TRUE(g.SaveSetup({"PIOPEN", "R", true, "3", "10", 5}));
  EXPECT_TRUE(prompt.messages.empty());
  // A fresh key enumerates its values in the order they were first stored; the local history's
  // count comes after the values the window always had.
  EXPECT_EQ(
      ValueNames("Software\\Penlow\\Options"),
      (std::vector<std::string>{"Orvane-Flavor", "ECL-Type", "Tornvel-Compile", "Margin", "Indent", "LocalHistory"}));
  EXPECT_EQ(g.HistoryLimit(), 5);
  EXPECT_EQ(g.LoadSetup().localHistory, 5);
  EXPECT_EQ(g.GetSetting("Options", "Orvane-Flavor"), "PIOPEN");
  EXPECT_EQ(g.GetSetting("Options", "ECL-Type"), "R");
  EXPECT_EQ(g.GetSetting("Options", "Tornvel-Compile"), "1");
  EXPECT_EQ(g.GetSetting("Options", "Indent"), "3");
  EXPECT_EQ(g.GetSetting("Options", "Margin"), "10");

  // Saving again overwrites the values in place. A false flag is stored as "0" and an empty flavor
  // as an empty string.
  ASSERT_TRUE(g.SaveSetup({"", "U", false, "2", "7"}));
  EXPECT_EQ(g.GetSetting("Options", "Tornvel-Compile"), "0");
  EXPECT_EQ(g.GetSetting("Options", "Orvane-Flavor"), "");
}

// A refused save shows one message with only an OK button and writes no value at all.
TEST_F(EditorSetup, AnIndentGreaterThanTheMarginIsRefusedWithTheMessage) {
  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  EXPECT_FALSE(g.SaveSetup({"GANTH", "P", true, "8", "7"}));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "The Indent cannot be greater then the Margin");
  EXPECT_EQ(prompt.messages[0].buttons, Buttons::kOk);
  EXPECT_TRUE(ValueNames("Software\\Penlow\\Options").empty());  // nothing stored
}

}  // namespace
}  // namespace penlow
