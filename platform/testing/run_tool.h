// Runs one of the project's command-line tools from a test, with no shell in between.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace platform::testing {

// Returns the tool's exit status (-1 when it did not exit normally). Its standard output goes
// into `out` when one is given, else nowhere; its standard error stays the test's, or joins
// `out` with with_stderr.
inline int run_tool(const std::string& tool, const std::vector<std::string>& args, std::string* out = nullptr,
                    bool with_stderr = false) {
  int fds[2] = {-1, -1};
  if (out != nullptr && pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (out != nullptr) {
      dup2(fds[1], 1);
      if (with_stderr) dup2(fds[1], 2);
      close(fds[0]);
    } else {
      dup2(open("/dev/null", O_WRONLY), 1);
    }
    std::vector<char*> argv;
    std::string path = tool;
    argv.push_back(path.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (out != nullptr) {
    close(fds[1]);
    out->clear();
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(fds[0], buf.data(), buf.size())) > 0) out->append(buf.data(), static_cast<size_t>(n));
    close(fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform::testing
