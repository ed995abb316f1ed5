// The server serves the protocol's whole call table, and its notes list the same codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "devserver/rpcfront/dispatch.h"
#include "zelrpc/procedures.h"

namespace {

namespace front = devserver::front;
namespace proc = zelrpc::proc;

// Each code of the call table must map to a handler whose name matches the table's; ASSERT_NE
// stops the test at the first missing code, so h is never dereferenced as null.
TEST(Procedures, EveryCodeOfTheCallTableHasAHandlerUnderItsName) {
  for (const proc::Procedure& p : proc::procedures()) {
    const front::HandlerEntry* h = front::find_handler(p.code);
    ASSERT_NE(h, nullptr) << p.code << " " << p.name;
    EXPECT_STREQ(h->name, p.name);
  }
  // With every code found above, equal sizes mean the dispatcher has no more handlers than the
  // table has procedures.
  EXPECT_EQ(front::handlers().size(), proc::procedures().size());
  // A code the table does not hold must give nullptr rather than some fallback entry.
  EXPECT_EQ(front::find_handler(7), nullptr);
}

TEST(Procedures, TheProtocolNotesListTheSameCodes) {
  // DEVSERVER_DOCS_DIR is a string macro from the build, joined to the literal at compile time.
  std::ifstream f(DEVSERVER_DOCS_DIR "/protocol.md");
  ASSERT_TRUE(f);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string doc = ss.str();
  // The whole table must appear as one block, with the header first and then the rows in
  // call-table order, so any change in order, spacing or names breaks the match.
  std::string expected = "| Code | Name |\n|---|---|\n";
  for (const proc::Procedure& p : proc::procedures())
    expected += "| " + std::to_string(p.code) + " | " + p.name + " |\n";
  EXPECT_NE(doc.find(expected), std::string::npos) << "docs/protocol.md should hold:\n" << expected;
}

}  // namespace
