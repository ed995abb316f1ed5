// The server's log: one line per event, to standard error or a file, safe from any thread.
#pragma once

#include <string>

namespace devserver {

// Sends later lines to the file (appending); "" goes back to standard error. False on failure.
bool set_log_file(const std::string& path);
// Writes "devserver <time> <text>" as one line.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shown in logs instead of raw client bytes: printable ASCII kept, others as \xHH, cut at max.
std::string printable(const std::string& bytes, size_t max = 64);

}  // namespace devserver
