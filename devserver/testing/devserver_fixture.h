// A real devserver for tests: starts the devserver binary as a child process on a fresh
// temporary root and a free loopback port, waits until it accepts, and stops it at the end.
// By default the root is a demo root (accounts DEMO.ORVANE, DEMO.VONDREL and DEMO.QUEN, user
// "demo"). The Quen request front listens on a free port of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::testing {

class DevServer {
 public:
  struct Options {
    bool demo = true;   // build the demo root first
    bool pipe = false;  // also listen on the named pipe, in a private pipe folder
    std::string user = "demo";
    std::string password = "demo-test-password";
    std::vector<std::string> extra_args;
    int quen_port = 0;  // -1 leaves --quen-port out: devserver's own choice
  };

  DevServer();
  explicit DevServer(Options options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Starts (or starts again, on the same root); false with why() set when it does not come up.
  bool start();
  // Stops it with SIGTERM and returns its exit status (0 for a clean stop; a sanitizer
  // finding makes it non-zero). -1 when it was not running.
  int stop();
  // Kills it without warning, as a crash or a power cut would (nothing is flushed by it).
  void crash();
  // Stops it answering (SIGSTOP) and lets it go on (SIGCONT), as a stalled server would.
  void freeze();
  void thaw();
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  int port() const { return port_; }
  int quen_port() const { return quen_port_; }
  std::string host_spec() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& root() const { return root_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  const std::string& why() const { return why_; }
  // Everything the server has logged so far.
  std::string log() const;
  // How often the log holds the text so far.
  size_t logged_count(const std::string& text) const;
  // Waits (some seconds at most) until the log holds the text `times` times; false if it does not.
  bool wait_for_log(const std::string& text, size_t times = 1) const;
  // A memory figure of the server's, in KiB ("VmRSS" resident, "VmData" taken whether touched
  // or not), or -1.
  long memory_kib(const std::string& field) const;
  // Waits (some seconds at most) until the server has read every byte sent to its port
  // `server_port` on the connection whose client end is at `client_port`.
  bool wait_until_read(int server_port, int client_port) const;

  // Runs the devserver binary on this root with the arguments (an administration command),
  // feeding it the text on standard input; returns its exit status.
  int admin(const std::vector<std::string>& args, const std::string& input = "") const;

  // The path of the devserver binary the tests run.
  static std::string binary();

 private:
  Options options_;
  std::string dir_;  // the temporary folder holding root, log and port file
  std::string root_;
  std::string pipe_dir_;
  std::string why_;
  pid_t pid_ = -1;
  int port_ = 0;
  int quen_port_ = 0;
};

// Sends the bytes on a connected socket one at a time, `gap` apart, until the server closes the
// connection (whatever it sends first is read and dropped); true when it did before they ran out.
bool drip_until_closed(int socket, std::string_view bytes, std::chrono::milliseconds gap);

}  // namespace devserver::testing
