// `penlow --check`: the live check of the editor for scripts, build pipelines and other
// editors, without a window.
//
//   penlow --check [--kind orvane|vondrel|quen] FILE...
//
// Prints each problem as "FILE:LINE:COL: error|warning: message" (line and column from 1, the
// column counting bytes), the form editors and build tools parse. "-" reads standard input.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace penlow {

// The folder of the running program, where its data files are (before Qt could say it).
std::filesystem::path ProgramDirectory(const char* argv0);

// Exit status: 0 no problem, 1 problems, 2 wrong arguments, a file that could not be read, or
// no keyword data ("Zelref.txt" in dataDir, beside the program). Files that can be read are
// checked either way.
int RunCheckCommand(const std::vector<std::string>& args, const std::filesystem::path& dataDir, std::FILE* in,
                    std::FILE* out, std::FILE* err);

}  // namespace penlow
