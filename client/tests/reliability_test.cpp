// What a caller of ovclnt32 can rely on when the server stalls, dies or loses a client: no
// call is ever handed another call's reply, nothing acknowledged is lost, and no lock outlives
// its holder. Real devserver processes, loopback only, every loop bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devserver/testing/devserver_fixture.h"
#include "ovclnt32.h"
#include "zelrpc32.h"

namespace fs = std::filesystem;
using devserver::testing::DevServer;

namespace {

std::string text(const VTBuffer& b) { return b.length > 0 ? std::string(b.data, size_t(b.length)) : std::string(); }
void release(VTBuffer& b) {
  if (b.length != 0) VTFree(b.data);
  b = VTBuffer{};
}

int32_t login(const DevServer& server) {
  int32_t status = -1;
  VTBuffer out{};
  int32_t s = VTOpenSession(server.host_spec().c_str(), server.user().c_str(), server.password().c_str(), "DEMO.ORVANE",
                            &status, &out, nullptr, nullptr, VT_ORVANE, 0, nullptr);
  release(out);
  return status == 0 ? s : 0;
}

int32_t open_file(const char* name) {
  int32_t file = 0, code = 0;
  return VTOpen(&file, 0, int32_t(std::strlen(name)), name, &code) == 0 ? file : 0;
}

int32_t write(int32_t file, const std::string& id, const std::string& record) {
  int32_t code = 0;
  return VTWrite(file, 0, int32_t(id.size()), id.data(), int32_t(record.size()), record.data(), &code);
}

// status, and the record when the status is 0
std::pair<int32_t, std::string> read(int32_t file, const std::string& id, int32_t lock_mode = 0) {
  VTBuffer rec{};
  int32_t code = 0;
  int32_t st = VTRead(file, lock_mode, int32_t(id.size()), id.data(), &rec, &code);
  std::string got = text(rec);
  release(rec);
  return {st, got};
}

// Runs body in a child process (its own ovclnt32 state); returns the child's pid.
pid_t spawn(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int exit_status(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int32_t server_value(int key) {
  VTBuffer v{};
  if (VTGetValue(key, &v) != 0) return -1;
  int32_t n = std::atoi(text(v).c_str());
  release(v);
  return n;
}

TEST(Reliability, ATimedOutCallNeverHandsALaterCallAnotherCallsReply) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  ASSERT_NE(login(server), 0);
  int32_t f = open_file("CUSTOMERS");
  ASSERT_NE(f, 0);
  ASSERT_EQ(write(f, "DEAD1", "one"), 0);
  ASSERT_EQ(write(f, "DEAD2", "two"), 0);
  ASSERT_EQ(write(f, "DEAD3", "three"), 0);
  ASSERT_EQ(VTSetCommsTimeout(2), 0);

  server.freeze();
  EXPECT_EQ(read(f, "DEAD1").first, OVRPC_TIMEOUT);
  server.thaw();
  // The late reply to DEAD1 is on its way; no later call may take it (or any other) for its own.
  for (const char* id : {"DEAD2", "DEAD3", "DEAD1"}) {
    auto [st, rec] = read(f, id);
    EXPECT_EQ(st, OVRPC_NO_CONNECTION) << id << " gave \"" << rec << "\"";
    EXPECT_EQ(rec, "");
  }
  EXPECT_EQ(write(f, "DEAD1", "changed"), OVRPC_NO_CONNECTION);
  EXPECT_EQ(VTQuit(), 0);

  // A new session sees every record as written, and the refused write changed nothing.
  ASSERT_NE(login(server), 0);
  f = open_file("CUSTOMERS");
  EXPECT_EQ(read(f, "DEAD1"), std::make_pair(0, std::string("one")));
  EXPECT_EQ(read(f, "DEAD2"), std::make_pair(0, std::string("two")));
  EXPECT_EQ(read(f, "DEAD3"), std::make_pair(0, std::string("three")));
  VTQuitAll();
}

// Writers acknowledge each record they were told was written; the server is killed mid-stream
// and restarted on the same root: every acknowledged record is there, whole.
TEST(Reliability, AServerKilledDuringWritesLosesNothingAcknowledged) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  const fs::path acks = fs::path(server.root()) / "acks";
  fs::create_directories(acks);
  const int kWriters = 3;
  const int kMaxWrites = 400;  // bounded even if the kill comes late
  auto record = [](int w, int i) {
    return "writer " + std::to_string(w) + " record " + std::to_string(i) + "\xFE" +
           std::string(size_t(200 + i % 50), char('a' + w));
  };
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(spawn([&, w] {
      if (login(server) == 0) return 2;
      int32_t bp = open_file("BP"), customers = open_file("CUSTOMERS");
      std::ofstream ack(acks / std::to_string(w));
      for (int i = 0; i < kMaxWrites; ++i) {
        // Directory file and hashed file both: each stores its records its own way.
        int32_t file = i % 2 == 0 ? bp : customers;
        std::string id = "W" + std::to_string(w) + "N" + std::to_string(i);
        if (write(file, id, record(w, i)) != 0) return 0;  // the server is gone
        ack << id << "\n" << std::flush;
      }
      return 0;
    }));
  }
  // Let every writer get some way in, then kill the server without warning.
  auto count = [&](int w) {
    std::ifstream in(acks / std::to_string(w));
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  for (int tries = 0; tries < 2000; ++tries) {
    bool all = true;
    for (int w = 0; w < kWriters; ++w) all = all && count(w) >= 20;
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.crash();
  for (pid_t p : writers) EXPECT_EQ(exit_status(p), 0);

  // Leftovers of half-done writes are cleared when the server starts again.
  ASSERT_TRUE(server.start()) << server.why();
  for (const auto& e : fs::recursive_directory_iterator(server.root()))
    EXPECT_EQ(e.path().filename().string().rfind(".tmp.", 0), std::string::npos) << e.path();

  ASSERT_NE(login(server), 0);
  int32_t bp = open_file("BP"), customers = open_file("CUSTOMERS");
  int checked = 0;
  for (int w = 0; w < kWriters; ++w) {
    std::ifstream in(acks / std::to_string(w));
    for (std::string id; std::getline(in, id);) {
      int i = std::stoi(id.substr(id.find('N') + 1));
      EXPECT_EQ(read(i % 2 == 0 ? bp : customers, id), std::make_pair(0, record(w, i))) << id;
      ++checked;
    }
  }
  EXPECT_GE(checked, kWriters * 20);
  VTQuitAll();
}

// The server holds its root's lock, so no other server writes in the accounts inside the root:
// a leftover there is stale whatever its process number now stands for (a process that is gone,
// a zombie, or a reused number). An account outside the root may be another server's too: there
// only the leftovers of processes that are gone go.
TEST(Reliability, LeftoversInTheRootAreRemovedAtStartWhateverTheirProcessNumber) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  const fs::path outside = fs::path(server.root()).parent_path() / "outside";
  ASSERT_EQ(server.admin({"--add-account", "OUTSIDE", "--kind", "orvane", "--path", outside.string()}), 0);
  server.stop();
  pid_t gone = spawn([] { return 0; });
  exit_status(gone);  // a pid that no longer runs
  pid_t zombie = spawn([] { return 0; });
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);  // exited, not reaped
  fs::path bp = fs::path(server.root()) / "accounts" / "DEMO.ORVANE" / "BP";
  ASSERT_TRUE(fs::is_directory(bp));
  ASSERT_TRUE(fs::is_directory(outside / "BP"));
  auto leftover = [](pid_t pid, int n) { return ".tmp." + std::to_string(pid) + "." + std::to_string(n); };
  const std::vector<std::string> stale = {leftover(gone, 7), leftover(::getpid(), 8), leftover(zombie, 9),
                                          leftover(1, 10)};
  for (const std::string& name : stale) std::ofstream(bp / name) << "half";
  std::ofstream(bp / ".tmp.notapid.1") << "half";
  std::ofstream(outside / "BP" / leftover(gone, 11)) << "half";
  std::ofstream(outside / "BP" / leftover(::getpid(), 12)) << "half";
  ASSERT_TRUE(server.start()) << server.why();
  exit_status(zombie);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(bp / name)) << name;
  EXPECT_TRUE(fs::exists(bp / ".tmp.notapid.1")) << "only names of the server's own making";
  EXPECT_FALSE(fs::exists(outside / "BP" / leftover(gone, 11)));
  EXPECT_TRUE(fs::exists(outside / "BP" / leftover(::getpid(), 12)))
      << "outside the root, a running process's write is not touched";
  EXPECT_NE(server.log().find("removed 5 temporary file"), std::string::npos) << server.log();
}

TEST(Reliability, AKilledLockHolderLetsItsWaitersProceed) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = spawn([&] {
    if (login(server) == 0) return 2;
    int32_t f = open_file("CUSTOMERS");
    if (read(f, "C1003", 2).first != 0) return 3;  // exclusive lock, kept
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) return 4;
    for (;;) ::pause();
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  // Two sessions wait for the record (shared lock, and wait).
  std::vector<pid_t> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.push_back(spawn([&] {
      if (login(server) == 0) return 2;
      auto [st, rec] = read(open_file("CUSTOMERS"), "C1003", 5);
      return st == 0 && !rec.empty() ? 0 : 1;
    }));
  }
  ASSERT_NE(login(server), 0);
  for (int tries = 0; tries < 3000 && server_value(12) < 2; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(server_value(12), 2) << "both are waiting";

  ::kill(holder, SIGKILL);
  EXPECT_EQ(exit_status(holder), -1);
  for (pid_t w : waiters) EXPECT_EQ(exit_status(w), 0) << "a waiter was not let through";
  EXPECT_EQ(server_value(12), 0);
  VTQuitAll();
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
