// The engine on what ships: the demo programs devserver installs and the formatter's sample
// program check without a problem, and every keyword of the syntax data has its hover line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/analysis.h"
#include "analysis/hover.h"
#include "analysis/tests/support.h"

namespace penlow::analysis {
namespace {

using testing::AllReported;
using testing::Shipped;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The C string literals of the program table in devserver's demo source: each entry is a name
// literal, then the adjacent literals that make the program's text.
std::vector<std::pair<std::string, std::string>> DemoPrograms() {
  const std::string source = ReadFile(DEVSERVER_DEMO_SOURCE);
  size_t at = source.find("kPrograms[] = {");
  size_t end = source.find("\n};", at);
  std::vector<std::pair<std::string, std::string>> out;
  if (at == std::string::npos || end == std::string::npos) return out;
  std::vector<std::string> literals;  // of the current entry
  bool in_entry = false;
  for (size_t i = at + 15; i < end; ++i) {
    const char c = source[i];
    if (c == '{') {
      in_entry = true;
      literals.clear();
    } else if (c == '}' && in_entry) {
      in_entry = false;
      if (literals.size() >= 2) {
        std::string text;
        for (size_t k = 1; k < literals.size(); ++k) text += literals[k];
        out.emplace_back(literals[0], text);
      }
    } else if (c == '"' && in_entry) {
      std::string lit;
      for (++i; i < end && source[i] != '"'; ++i) {
        if (source[i] != '\\') {
          lit += source[i];
          continue;
        }
        const char e = source[++i];
        lit += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      }
      literals.push_back(lit);
    }
  }
  return out;
}

TEST(Shipped, DemoProgramsHaveNoProblems) {
  const auto programs = DemoPrograms();
  ASSERT_GE(programs.size(), 4u) << "the demo source's program table was not found";
  bool hello = false;
  for (const auto& [name, text] : programs) {
    hello = hello || name == "HELLO";
    ASSERT_NE(text.find('\n'), std::string::npos) << name;
    for (ServerKind kind : {ServerKind::kOrvane, ServerKind::kVondrel, ServerKind::kQuen}) {
      Analysis a = Analyze(text, Shipped(), {kind});
      EXPECT_EQ(AllReported(a), "") << name << " on " << ServerKindName(kind);
      EXPECT_GT(a.line_count, 1) << name;
    }
  }
  EXPECT_TRUE(hello);
}

TEST(Shipped, TheFormattersSampleProgramHasNoProblems) {
  const std::string text = ReadFile(std::filesystem::path(PENLOW_DATA_DIR) / "../tests/data/ledger.bas");
  ASSERT_FALSE(text.empty());
  Analysis a = Analyze(text, Shipped());
  EXPECT_EQ(AllReported(a), "");
  // It has blocks of every kind, a label called by GOSUB and an include.
  EXPECT_GE(a.blocks.size(), 10u);
  ASSERT_NE(a.FindLabel("900"), nullptr);
  EXPECT_EQ(a.FindLabel("900")->gosubs, 1);
  ASSERT_EQ(a.includes.size(), 1u);
  EXPECT_EQ(a.includes[0].item, "LEDGER.COMMON");
}

TEST(Shipped, EveryKeywordHasItsHoverLine) {
  const HoverTable table(ReadFile(std::filesystem::path(PENLOW_DATA_DIR) / kHoverFile));
  ASSERT_GT(table.size(), 0u);
  for (const std::string& k : Shipped().keywords()) EXPECT_FALSE(table.Find(k).empty()) << k << " has no hover line";
  // And no line for a word the syntax data does not list.
  for (const std::string& k : table.keywords()) EXPECT_TRUE(Shipped().IsKeyword(k)) << k << " is no keyword";
}

}  // namespace
}  // namespace penlow::analysis
