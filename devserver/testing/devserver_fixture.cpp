/*
 * Runs the devserver binary as a child process for tests. The constructor makes a temporary
 * folder, optionally builds a demo root through admin, and then calls start. start spawns the
 * server with port 0 and port files, then polls until the file names a port that accepts a
 * connection. stop, crash, freeze and thaw signal that child, and the log helpers read its log
 * file. wait_until_read and memory_kib read the kernel's /proc tables. The destructor stops the
 * child and removes the folder.
 */
#include "devserver/testing/devserver_fixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawn so the child inherits this process's environment, including
// PENLOW_PIPE_DIR set by the constructor.
extern char** environ;

namespace fs = std::filesystem;

namespace devserver::testing {

namespace {

// argv[0] must be a path, because posix_spawn does not search PATH. A stdin_fd of -1 leaves
// standard input inherited. Returns -1 when spawning fails.
pid_t spawn(const std::vector<std::string>& args, int stdin_fd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdin_fd, STDIN_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Retries when a signal interrupts waitpid. A signal death is reported the way shells do: a
// SIGTERM death gives 143.
int wait_status(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return 128 + WTERMSIG(st);
}

// Connecting once to the loopback port proves something is listening there.
bool accepts(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(s);
  return ok;
}

}  // namespace

std::string DevServer::binary() { return DEVSERVER_BINARY; }

DevServer::DevServer() : DevServer(Options{}) {}

DevServer::DevServer(Options options) : options_(std::move(options)) {
  std::string tmpl = (fs::temp_directory_path() / "devserver-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the writable buffer of tmpl becomes the folder name.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    why_ = "mkdtemp failed";
    return;
  }
  dir_ = tmpl;
  root_ = dir_ + "/root";
  fs::create_directories(root_);
  if (options_.pipe) {
    pipe_dir_ = dir_ + "/pipes";
    fs::create_directories(pipe_dir_);
    fs::permissions(pipe_dir_, fs::perms::owner_all, fs::perm_options::replace);
    // The client in this process and the server it starts must look in the same folder.
    ::setenv("PENLOW_PIPE_DIR", pipe_dir_.c_str(), 1);
  }
  // On failure start is never called, so pid_ stays -1 and why_ says what went wrong.
  if (options_.demo &&
      admin({"--init-demo", "--demo-user", options_.user, "--demo-password", options_.password}) != 0) {
    why_ = "--init-demo failed";
    return;
  }
  start();
}

DevServer::~DevServer() {
  // Stopping comes first, so the server is no longer writing while its folder is removed; the
  // error_code keeps removal from throwing.
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

int DevServer::admin(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> argv = {binary(), "--root", root_};
  argv.insert(argv.end(), args.begin(), args.end());
  // The input goes through a file so the child reads it as standard input; empty input gives an
  // immediate end of file, and each call overwrites the file.
  std::string in_path = dir_ + "/admin-input";
  {
    std::ofstream f(in_path);
    f << input;
  }
  int fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  pid_t pid = spawn(argv, fd);
  if (fd >= 0) ::close(fd);
  return pid > 0 ? wait_status(pid) : -1;
}

bool DevServer::start() {
  if (pid_ > 0) return true;
  // An empty dir_ means the constructor failed.
  if (dir_.empty()) return false;
  std::string port_file = dir_ + "/port";
  std::string quen_port_file = dir_ + "/quen-port";
  // Old port files are removed, so a restart never reads the previous run's port.
  fs::remove(port_file);
  fs::remove(quen_port_file);
  std::vector<std::string> argv = {binary(),
                                   "--root",
                                   root_,
                                   "--port",
                                   "0",
                                   "--port-file",
                                   port_file,
                                   "--quen-port-file",
                                   quen_port_file,
                                   "--log",
                                   dir_ + "/server.log"};
  // The default quen_port of 0 passes "--quen-port 0"; -1 leaves the option out.
  if (options_.quen_port >= 0) argv.insert(argv.end(), {"--quen-port", std::to_string(options_.quen_port)});
  if (!options_.pipe) argv.push_back("--no-pipe");
  argv.insert(argv.end(), options_.extra_args.begin(), options_.extra_args.end());
  pid_ = spawn(argv, -1);
  if (pid_ <= 0) {
    why_ = "cannot start " + binary();
    pid_ = -1;
    return false;
  }
  // A sanitizer build starts slowly on a busy machine: allow it a generous while.
  for (int i = 0; i < 6000; ++i) {
    int st = 0;
    // Reaping the child with WNOHANG detects an early exit without blocking.
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      why_ = "devserver exited at start; log:\n" + log();
      pid_ = -1;
      return false;
    }
    std::ifstream f(port_file);
    // Reading fails while the port file is missing or partly written; accepts confirms the port is
    // really listening.
    if (f >> port_ && port_ > 0 && accepts(port_)) {
      // Written before the RPC port file, unless the front was switched off.
      std::ifstream q(quen_port_file);
      if (!(q >> quen_port_)) quen_port_ = 0;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why_ = "devserver did not come up; log:\n" + log();
  // stop sends SIGTERM and reaps the child.
  stop();
  return false;
}

int DevServer::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int st = wait_status(pid_);
  pid_ = -1;
  return st;
}

void DevServer::crash() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Reaping the child leaves no zombie behind.
  wait_status(pid_);
  pid_ = -1;
}

void DevServer::freeze() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGSTOP);
  // The signal is delivered in its own time: wait until the process is seen stopped, so that
  // nothing sent from now on is answered before thaw().
  for (int i = 0; i < 5000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    // The third field of /proc/pid/stat is the state, and "T" means stopped; after about 5 s the
    // method returns without seeing it.
    if (stat >> pid >> name >> state && state == "T") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void DevServer::thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string DevServer::log() const {
  std::ifstream f(dir_ + "/server.log");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

size_t DevServer::logged_count(const std::string& text) const {
  const std::string all = log();
  size_t n = 0;
  // Searching again from at + 1 counts overlapping hits: "aa" is found twice in "aaa".
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

bool DevServer::wait_for_log(const std::string& text, size_t times) const {
  // 3000 polls 10 ms apart allow about 30 s.
  for (int i = 0; i < 3000; ++i) {
    if (logged_count(text) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

long DevServer::memory_kib(const std::string& field) const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

bool DevServer::wait_until_read(int server_port, int client_port) const {
  // The connection's receive queue on the server's side, from the kernel's table.
  auto unread = [&]() -> long {
    std::ifstream f("/proc/net/tcp");
    std::string line;
    // The header line is skipped. In each row, local and remote are hex address:port, and queues
    // is hex tx:rx; the rx part is the unread count. No matching row gives -1, and polling goes
    // on.
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state, queues;
      in >> slot >> local >> remote >> state >> queues;
      auto port = [](const std::string& a) { return std::stoi(a.substr(a.find(':') + 1), nullptr, 16); };
      if (port(local) == server_port && port(remote) == client_port)
        return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return -1;
  };
  for (int i = 0; i < 2000; ++i) {
    if (unread() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool drip_until_closed(int socket, std::string_view bytes, std::chrono::milliseconds gap) {
  // Whatever the server sends before it closes is read and dropped; the end (or a reset) is the close.
  auto closed = [socket] {
    char buf[4096];
    for (;;) {
      pollfd p{socket, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      ssize_t r = ::recv(socket, buf, sizeof buf, 0);
      // A zero-length read or a reset counts as the close; a poll that waits 20 s without data
      // gives false.
      if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  };
  for (char b : bytes) {
    pollfd p{socket, POLLIN, 0};
    // Readable data during the gap means the server has answered or closed, so the rest is
    // drained. A failed send counts as closed, and MSG_NOSIGNAL avoids SIGPIPE.
    if (::poll(&p, 1, static_cast<int>(gap.count())) > 0) return closed();
    if (::send(socket, &b, 1, MSG_NOSIGNAL) != 1) return true;
  }
  return false;
}

}  // namespace devserver::testing
