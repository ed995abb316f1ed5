// `penlow --format`: the local formatter for scripts and other editors, without a window.
//
//   penlow --format [--margin N] [--indent N] [-i] [FILE...]
//
// Formats each FILE (standard input when there is none) to standard output, or in place with
// -i. Each text keeps its own line ends (CR LF when its first line ends so, LF otherwise).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace penlow {

// Exit status: 0 done, 1 a file could not be read or written (the others are still done),
// 2 wrong arguments.
int RunFormatCommand(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace penlow
