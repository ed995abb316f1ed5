// The connections room on its own, as a front without the editor's module state (the language
// server, a debug adapter) builds it: profiles, the refusals of a login, and reads through a
// connection that is not logged in.
#include "connections/connections.h"
#include "connections/profiles.h"
#include "connections/settings.h"
#include "connections/tests/test_support.h"

#include <string>

namespace penlow {
namespace {

using testing::ScriptedPrompt;

// Each test gets its own registry store from TempStore and one scripted prompt that records every
// message. Tests clear prompt.messages before each case so that the message counts belong to that
// case alone.
class ConnectionsAlone : public testing::TempStore {
 protected:
  ScriptedPrompt prompt;
};

// Three profiles are saved and a fourth name is never saved. Only the Orvane one selects. The
// others each show one message with a fixed text: a type that is not built, an unknown type, and a
// missing profile.
TEST_F(ConnectionsAlone, SelectConnectionReadsTheProfileOrSaysWhyNot) {
  ASSERT_EQ(SaveProfile("Orv", "Orvane", "10.0.0.1", "/acc"), 0);
  ASSERT_EQ(SaveProfile("J", "jBase", "h", "a"), 0);
  ASSERT_EQ(SaveProfile("Odd", "Pick", "h", "a"), 0);
  struct Case {
    const char* name;
    bool selected;
    const char* shown;  // nothing when selected
  } cases[] = {
      {"Orv", true, ""},
      {"J", false, "jBase is not yet implemented"},
      {"Odd", false, "No Method for database type: Pick"},
      {"Missing", false, "ERROR: Unable to open registry key!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Connections for each case, so a selection made in an earlier case cannot carry over
    // into the next.
    Connections connections(prompt, dir_);
    prompt.messages.clear();
    EXPECT_EQ(connections.SelectConnection(c.name), c.selected);
    if (c.selected) {
      EXPECT_TRUE(prompt.messages.empty());
      // The type was saved as "Orvane" but is read back as "ORVANE"; the address and account come
      // back as saved.
      EXPECT_EQ(connections.CurrentConnection.DatabaseType, "ORVANE");
      EXPECT_EQ(connections.CurrentConnection.IPAddress, "10.0.0.1");
      EXPECT_EQ(connections.CurrentConnection.AccountName, "/acc");
    } else {
      ASSERT_EQ(prompt.messages.size(), 1u);
      // A refused selection shows exactly one message, and its whole text is compared.
      EXPECT_EQ(prompt.messages[0].text, c.shown);
    }
  }
}

// Neither library is registered in the test's own store: each backend says which is missing,
// and no session is kept.
TEST_F(ConnectionsAlone, ALoginWithoutItsLibraryIsRefusedAndKeepsNoSession) {
  struct Case {
    const char* type;
    const char* library;
  } cases[] = {{"ORVANE", "tavrin"}, {"VONDREL", "tavrin"}, {"GANTH QUEN", "quenclodbc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Connections connections(prompt, dir_);
    prompt.messages.clear();
    // The profile is assigned directly instead of being selected, so the login path runs even for
    // a type that has no saved profile.
    connections.CurrentConnection = {"C", "ACC", c.type, "host"};
    // A refused login must name its library and say "not installed", leave the session count at 0
    // and keep no session under the profile name "C".
    EXPECT_FALSE(connections.ConnectSession("ACC", "host", "u", "p"));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_NE(prompt.messages[0].text.find(c.library), std::string::npos) << prompt.messages[0].text;
    EXPECT_NE(prompt.messages[0].text.find("not installed"), std::string::npos) << prompt.messages[0].text;
    EXPECT_EQ(connections.SessionCount(), 0u);
    EXPECT_EQ(connections.Session("C"), nullptr);
  }
}

TEST_F(ConnectionsAlone, WithoutALoginAReadSaysSoAndAPeekStaysQuiet) {
  Connections connections(prompt, dir_);
  // A read with no login shows a "log in first" message. A peek carries the same reason in its why
  // field and shows nothing.
  EXPECT_FALSE(connections.ReadProgram("Orv", "BP", "X").ok);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_NE(prompt.messages[0].text.find("log in first"), std::string::npos) << prompt.messages[0].text;

  prompt.messages.clear();
  Connections::ServerCopy copy = connections.PeekProgram("Orv", "BP", "X");
  EXPECT_EQ(copy.state, Connections::ServerCopy::kFailed);
  EXPECT_NE(copy.why.find("log in first"), std::string::npos) << copy.why;
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
  // With no session for the profile, there is nothing to forget, so this returns false.
  EXPECT_FALSE(connections.ForgetDeadSession("Orv"));
}

TEST_F(ConnectionsAlone, CompileOptionsComeFromTheSetupSettings) {
  // The settings are written before Connections is built. LoadCompileOptions returns them
  // unchanged and shows no message.
  ASSERT_EQ(WriteSetting(kOptions, kOrvaneFlavor, "PICK"), 0);
  ASSERT_EQ(WriteSetting(kOptions, kEclType, "U"), 0);
  ASSERT_EQ(WriteSetting(kOptions, kTornvelCompile, "1"), 0);
  Connections connections(prompt, dir_);
  CompileOptions o = LoadCompileOptions(connections);
  EXPECT_EQ(o.OrvaneFlavor, "PICK");
  EXPECT_EQ(o.EclType, "U");
  EXPECT_EQ(o.TornvelCompile, "1");
  EXPECT_TRUE(prompt.messages.empty());
}

}  // namespace
}  // namespace penlow
