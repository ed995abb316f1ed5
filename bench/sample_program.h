// A long valid BASIC program for the benchmarks over program text: the formatter's sample
// (editor/tests/data/ledger.bas) copied until it has the lines asked for, its labels renamed in
// each copy so that the whole has no problem to report, as most programs have none.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "analysis/lexer.h"

namespace penlow_bench {

inline std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// data: the folder holding ledger.bas.
inline std::string LedgerProgram(const std::string& data, size_t lines) {
  std::ifstream f(data + "/ledger.bas", std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  const std::string one = s.str();
  std::string all;
  for (int copy = 0; penlow::analysis::SplitLines(all).size() < lines; ++copy) {
    const std::string n = std::to_string(copy);
    all += ReplaceAll(ReplaceAll(ReplaceAll(one, "GOSUB 900", "GOSUB 9" + n), "900:", "9" + n + ":"), "100 PRINT",
                      "1" + n + " PRINT");
  }
  return all;
}

}  // namespace penlow_bench
