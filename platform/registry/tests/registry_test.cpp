/*
 * Exercises the registry library and its command-line tool against a private store per test: SetUp
 * points PENLOW_REGISTRY at a new file, and the library reopens its connection whenever that
 * variable names another file. The tests cover enumeration order, byte sizes of string data,
 * case-insensitive names, key handles that outlive their key, and typed reads. Other tests fork
 * child processes that write at the same time, are killed mid-write, or close the store file
 * behind the library, then check that the store is intact and holds every finished change. The
 * tool's add, query, export and delete are checked against the library's view of the same data.
 */
#include "platform/registry/registry.h"
#include "platform/testing/run_tool.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace reg = platform::registry;
namespace fs = std::filesystem;

namespace {

// Every test gets a store of its own in a fresh folder.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed.
    std::string templ = (fs::temp_directory_path() / "penlow-reg-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // The store folder does not exist yet, so the first library call must create the folder as
    // well as the file.
    store_ = (dir_ / "store" / "registry.db").string();
    setenv("PENLOW_REGISTRY", store_.c_str(), 1);
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void; on failure the null key is returned.
  reg::HKey create(const std::string& path) {
    reg::HKey k = reg::kNullKey;
    EXPECT_EQ(reg::create_key(reg::HKEY_LOCAL_MACHINE, path, &k), reg::kSuccess);
    return k;
  }

  // Lists value names by index until enum_value stops; type and data are passed as null, so only
  // names are fetched.
  std::vector<std::string> value_names(reg::HKey k) {
    std::vector<std::string> names;
    std::string name;
    reg::Status s;
    for (uint32_t i = 0; (s = reg::enum_value(k, i, &name, nullptr, nullptr)) == reg::kSuccess; ++i) {
      names.push_back(name);
    }
    // Stopping for any reason other than running past the end counts as a failure.
    EXPECT_EQ(s, reg::kErrorNoMoreItems);
    return names;
  }

  fs::path dir_;
  std::string store_;
};

TEST_F(Registry, ValuesAndSubkeysEnumerateInCreationOrder) {
  reg::KeyHolder k(create("Software\\Penlow\\RecentFiles"));
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    expected.push_back("X" + std::to_string(i));
    ASSERT_EQ(reg::set_string(k.get(), expected.back(), "v"), reg::kSuccess);
  }
  // Twenty names make sure order is creation order and not a text sort.
  EXPECT_EQ(value_names(k.get()), expected);  // X0, X1, X2, ... not X0, X1, X10, ...

  // Changing a value keeps its place; a value deleted and set again goes last.
  ASSERT_EQ(reg::set_dword(k.get(), "x5", 7), reg::kSuccess);
  // x5 matches X5 without regard to case, so the earlier set replaced X5 in place, even with a new
  // type, and the listing keeps the spelling X5.
  ASSERT_EQ(reg::delete_value(k.get(), "X3"), reg::kSuccess);
  ASSERT_EQ(reg::set_string(k.get(), "X3", "again"), reg::kSuccess);
  expected.erase(expected.begin() + 3);
  expected.push_back("X3");
  EXPECT_EQ(value_names(k.get()), expected);

  // Each temporary holder closes its new key at the end of the statement; only the keys' existence
  // matters.
  for (const char* sub : {"Zeta", "Alpha", "Mid"}) reg::KeyHolder(create(std::string("Software\\Order\\") + sub));
  reg::KeyHolder order;
  ASSERT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Order", order.out()), reg::kSuccess);
  std::vector<std::string> subs;
  std::string name;
  for (uint32_t i = 0; reg::enum_key(order.get(), i, &name) == reg::kSuccess; ++i) subs.push_back(name);
  EXPECT_EQ(subs, (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
}

// Empty lists and empty strings are the cases where the trailing NULs could be lost or miscounted.
TEST_F(Registry, MultiStringsRoundTripWithEmptyStrings) {
  reg::KeyHolder k(create("Software\\Penlow\\Connections"));
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"", ""}, {"a", "", "b"}, {"", "x", ""}, {"Orvane", "10.0.0.1", "ACCT"}};
  for (const auto& strings : cases) {
    ASSERT_EQ(reg::set_multi_string(k.get(), "P", strings), reg::kSuccess);
    std::vector<std::string> back;
    ASSERT_EQ(reg::get_multi_string(k.get(), "P", &back), reg::kSuccess);
    EXPECT_EQ(back, strings);
    // Stored size: each string with its NUL, and one NUL more.
    uint32_t want = 1, size = 0, type = 0;
    for (const std::string& s : strings) want += static_cast<uint32_t>(s.size()) + 1;
    ASSERT_EQ(reg::query_value(k.get(), "P", &type, nullptr, &size), reg::kSuccess);
    EXPECT_EQ(type, reg::kRegMultiSz);
    EXPECT_EQ(size, want);
  }
  // A string holding a NUL would break the encoding, so the three-byte "a\0b" must be refused.
  EXPECT_EQ(reg::set_multi_string(k.get(), "P", {std::string("a\0b", 3)}), reg::kErrorInvalidParameter);
}

TEST_F(Registry, StringSizeCountsTheTerminatingNul) {
  reg::KeyHolder k(create("Software\\Penlow\\Options"));
  ASSERT_EQ(reg::set_string(k.get(), "Margin", "7"), reg::kSuccess);
  ASSERT_EQ(reg::set_string(k.get(), "Empty", ""), reg::kSuccess);
  char buf[255];
  uint32_t size = sizeof buf, type = 0;
  ASSERT_EQ(reg::query_value(k.get(), "Margin", &type, buf, &size), reg::kSuccess);
  EXPECT_EQ(type, reg::kRegSz);
  // "7" is stored as 2 bytes, the character and its NUL.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(std::string(buf, size), std::string("7\0", 2));
  size = sizeof buf;
  // Lower-case "empty" finds the value created as "Empty"; its size 1 is the NUL alone.
  ASSERT_EQ(reg::query_value(k.get(), "empty", &type, buf, &size), reg::kSuccess);
  EXPECT_EQ(size, 1u);

  std::string long_text(300, 'a');
  ASSERT_EQ(reg::set_string(k.get(), "Long", long_text), reg::kSuccess);
  size = sizeof buf;
  // 300 characters plus the NUL need 301 bytes, more than the 255-byte buffer, so the call fails
  // and size reports the 301 needed.
  EXPECT_EQ(reg::query_value(k.get(), "Long", &type, buf, &size), reg::kErrorMoreData);
  EXPECT_EQ(size, 301u);
  std::string back;
  ASSERT_EQ(reg::get_string(k.get(), "LONG", &back), reg::kSuccess);
  EXPECT_EQ(back, long_text);

  uint32_t d = 0;
  // A string value read as a DWORD is refused instead of reinterpreted.
  EXPECT_EQ(reg::get_dword(k.get(), "Margin", &d), reg::kErrorUnsupportedType);
  EXPECT_EQ(reg::query_value(k.get(), "Missing", &type, nullptr, &size), reg::kErrorFileNotFound);
}

TEST_F(Registry, KeysOpenCreateAndDelete) {
  reg::HKey missing = reg::kNullKey;
  // A failed open leaves the output key null.
  EXPECT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Nothing", &missing), reg::kErrorFileNotFound);
  EXPECT_EQ(missing, reg::kNullKey);
  // A leading, trailing or doubled backslash makes an empty path part, which is refused.
  for (const char* bad : {"\\Lead", "Trail\\", "a\\\\b"}) {
    reg::HKey k = reg::kNullKey;
    EXPECT_EQ(reg::create_key(reg::HKEY_LOCAL_MACHINE, bad, &k), reg::kErrorInvalidParameter) << bad;
  }

  bool created = false;
  reg::KeyHolder a;
  ASSERT_EQ(reg::create_key(reg::HKEY_LOCAL_MACHINE, "Software\\Classes\\Thing", a.out(), &created), reg::kSuccess);
  EXPECT_TRUE(created);
  ASSERT_EQ(reg::set_dword(a.get(), "", 42), reg::kSuccess);
  // HKEY_CLASSES_ROOT is HKLM\Software\Classes, and names ignore case.
  reg::KeyHolder b;
  // The key created through HKLM is found through HKEY_CLASSES_ROOT under another case, so created
  // comes back false.
  ASSERT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, "THING", b.out(), &created), reg::kSuccess);
  EXPECT_FALSE(created);
  uint32_t v = 0;
  ASSERT_EQ(reg::get_dword(b.get(), "", &v), reg::kSuccess);
  EXPECT_EQ(v, 42u);

  reg::KeyHolder(create("Software\\Classes\\Thing\\Child"));
  // delete_key refuses a key that still has subkeys, here Child.
  EXPECT_EQ(reg::delete_key(reg::HKEY_CLASSES_ROOT, "Thing"), reg::kErrorAccessDenied);
  ASSERT_EQ(reg::delete_tree(reg::HKEY_CLASSES_ROOT, "Thing"), reg::kSuccess);
  // Handle a still exists but its key is gone, so its calls answer kErrorKeyDeleted rather than
  // kErrorFileNotFound.
  EXPECT_EQ(reg::get_dword(a.get(), "", &v), reg::kErrorKeyDeleted);
  EXPECT_EQ(reg::delete_key(reg::HKEY_CLASSES_ROOT, "Thing"), reg::kErrorFileNotFound);
  // A new key of the same name is not reachable through the old handle.
  reg::KeyHolder(create("Software\\Classes\\Thing"));
  EXPECT_EQ(reg::set_dword(a.get(), "", 1), reg::kErrorKeyDeleted);

  EXPECT_EQ(reg::close_key(reg::HKey{12345}), reg::kErrorInvalidHandle);
  // Deleting a predefined root through an empty path is refused.
  EXPECT_EQ(reg::delete_tree(reg::HKEY_LOCAL_MACHINE, ""), reg::kErrorAccessDenied);
}

// Writes `count` values named P<who>_<i> from a child process.
pid_t spawn_writer(int who, int count) {
  // The child returns nothing to the caller; it writes, then leaves with _exit so the forked copy
  // of the test process runs no exit handlers or static destructors.
  pid_t pid = fork();
  if (pid != 0) return pid;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    reg::KeyHolder k;
    // i % 5 spreads the writes over Sub0 to Sub4; both writers create the same five keys, which
    // the parent counts later.
    failures += reg::create_key(reg::HKEY_LOCAL_MACHINE, "Software\\Shared\\Sub" + std::to_string(i % 5), k.out()) !=
                reg::kSuccess;
    reg::KeyHolder shared;
    // Software\Shared is opened again on every pass, so each write also goes through key lookup
    // under contention.
    failures += reg::create_key(reg::HKEY_LOCAL_MACHINE, "Software\\Shared", shared.out()) != reg::kSuccess;
    failures += reg::set_dword(shared.get(), "P" + std::to_string(who) + "_" + std::to_string(i),
                               static_cast<uint32_t>(i)) != reg::kSuccess;
  }
  _exit(failures == 0 ? 0 : 1);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kCount = 150;
  pid_t a = spawn_writer(1, kCount);
  pid_t b = spawn_writer(2, kCount);
  for (pid_t p : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  reg::KeyHolder shared;
  ASSERT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Shared", shared.out()), reg::kSuccess);
  std::vector<std::string> names = value_names(shared.get());
  // 150 values from each writer give 300, so no write of either process was lost or overwritten.
  EXPECT_EQ(names.size(), 2u * kCount);
  for (int who : {1, 2}) {
    int next = 0;  // each writer's values keep its own order
    for (const std::string& n : names) {
      std::string prefix = "P" + std::to_string(who) + "_";
      if (n.rfind(prefix, 0) != 0) continue;
      EXPECT_EQ(n, prefix + std::to_string(next));
      uint32_t v = 0;
      ASSERT_EQ(reg::get_dword(shared.get(), n, &v), reg::kSuccess);
      EXPECT_EQ(v, static_cast<uint32_t>(next));
      ++next;
    }
    EXPECT_EQ(next, kCount);
  }
  std::string sub;
  int subs = 0;
  while (reg::enum_key(shared.get(), subs, &sub) == reg::kSuccess) ++subs;
  EXPECT_EQ(subs, 5);
}

TEST_F(Registry, KilledWriterLeavesTheStoreReadable) {
  // Each value is 256 KiB, large enough that a kill is likely to land inside a write.
  constexpr uint32_t kBlob = 256 * 1024;
  pid_t pid = fork();
  if (pid == 0) {
    // Writes ever new large values until it is killed; each value is one byte repeated.
    reg::KeyHolder k;
    if (reg::create_key(reg::HKEY_LOCAL_MACHINE, "Software\\Crash", k.out()) != reg::kSuccess) _exit(1);
    std::vector<uint8_t> blob(kBlob);
    // i % 64 keeps rewriting 64 names, so most writes replace existing data instead of adding.
    for (uint32_t i = 0;; ++i) {
      std::fill(blob.begin(), blob.end(), static_cast<uint8_t>(i));
      if (reg::set_value(k.get(), "B" + std::to_string(i % 64), reg::kRegBinary, blob.data(), kBlob) != reg::kSuccess) {
        _exit(1);
      }
      if (reg::set_dword(k.get(), "Written", i) != reg::kSuccess) _exit(1);
    }
  }
  // Wait until the writer is well under way, then kill it wherever it is.
  uint32_t written = 0;
  // At most 6000 polls 5 ms apart, about 30 seconds, waiting for at least 20 finished writes.
  for (int polls = 0; written < 20 && polls < 6000; ++polls) {
    reg::KeyHolder k;
    if (reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Crash", k.out()) == reg::kSuccess) {
      reg::get_dword(k.get(), "Written", &written);
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; any other result means it exited
    // before being killed.
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "writer ended early";
    usleep(5000);
  }
  ASSERT_GE(written, 20u);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);

  sqlite3* db = nullptr;
  // Checks the file's integrity with SQLite directly, independent of the library.
  ASSERT_EQ(sqlite3_open(store_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);

  reg::KeyHolder k;
  ASSERT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Crash", k.out()), reg::kSuccess);
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  for (uint32_t i = 0; reg::enum_value(k.get(), i, &name, &type, &data) == reg::kSuccess; ++i) {
    if (name == "Written") continue;
    ASSERT_EQ(data.size(), kBlob) << name;  // every value is whole
    // A value counts as whole when every byte equals its first, so a mix of two writes would fail
    // here.
    EXPECT_EQ(std::count(data.begin(), data.end(), data[0]), static_cast<long>(kBlob)) << name;
  }
  // A later write succeeding shows the killed writer left no lock behind.
  EXPECT_EQ(reg::set_dword(k.get(), "After", 1), reg::kSuccess);
}

// A process that opens and closes the store file behind the library's back (a file dialog's
// type sniffer does) loses its POSIX locks on it; another process must still not take the
// store from under it, and what it writes afterwards must survive its being killed.
TEST_F(Registry, ForeignCloseOfTheStoreFileLosesNoLaterWrite) {
  // ready carries the child's signals to the parent ('r' after the foreign close, 'w' after the
  // later write); go lets the child continue.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    reg::KeyHolder k;
    if (reg::create_key(reg::HKEY_LOCAL_MACHINE, "Software\\Penlow\\Options", k.out()) != reg::kSuccess) _exit(1);
    if (reg::set_dword(k.get(), "Before", 1) != reg::kSuccess) _exit(1);
    // Opening and closing the store file with a separate descriptor drops every POSIX lock this
    // process holds on the file, as POSIX specifies for close.
    int fd = open(store_.c_str(), O_RDONLY);
    char head[16];
    if (fd < 0 || read(fd, head, sizeof head) != sizeof head) _exit(1);
    close(fd);
    char c = 'r';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    if (reg::set_dword(k.get(), "After", 2) != reg::kSuccess) _exit(1);
    c = 'w';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // The child waits here so that it dies by SIGKILL right after its write, not by a normal exit.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  int status = -1;
  std::string out;
  // The tool reads the store while the child has lost its locks but still has its connection open.
  EXPECT_EQ(platform::testing::run_tool(REG_TOOL, {"query", "HKLM\\Software\\Penlow\\Options"}, &out), 0);
  EXPECT_NE(out.find("Before"), std::string::npos) << out;
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'w');
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

  out.clear();
  EXPECT_EQ(platform::testing::run_tool(REG_TOOL, {"query", "HKLM\\Software\\Penlow\\Options", "/v", "After"}, &out),
            0);
  // The DWORD written just before the kill must show up as 0x2.
  EXPECT_NE(out.find("0x2"), std::string::npos) << out;
  reg::KeyHolder k;
  ASSERT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Penlow\\Options", k.out()), reg::kSuccess);
  uint32_t v = 0;
  EXPECT_EQ(reg::get_dword(k.get(), "After", &v), reg::kSuccess);
  EXPECT_EQ(v, 2u);
}

// Runs the reg tool with these arguments (no shell in between); returns its standard output.
std::string run(const std::vector<std::string>& args, int* status) {
  std::string out;
  *status = platform::testing::run_tool(REG_TOOL, args, &out);
  return out;
}

// A machine's store read by a user outside its writers: that user reads it as usual (the classes
// registered there, say), and only changes are refused. Root writes any file, so as root the
// reader runs as nobody; otherwise the file is made read-only.
TEST_F(Registry, StoreThatCanOnlyBeReadIsReadAndRefusesChanges) {
  int status = -1;
  run({"add", "HKLM\\Software\\Penlow\\Options", "/v", "Margin", "/d", "7"}, &status);
  ASSERT_EQ(status, 0);
  const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms enterable = readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(dir_, enterable | fs::perms::owner_write);
  // As root the write bits stay, since a different user will read; otherwise every write bit goes,
  // so only reading works. dir_ keeps owner_write so TearDown can remove it.
  fs::permissions(dir_ / "store", enterable | (geteuid() == 0 ? fs::perms::owner_write : fs::perms::none));
  fs::permissions(store_, readable | (geteuid() == 0 ? fs::perms::owner_write : fs::perms::none));

  // Runs the tool in a child with standard output and error both sent into the pipe and returns
  // its exit code, or -1 if it did not exit normally.
  auto as_reader = [&](const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      // As root, drops supplementary groups, then the group, then the user id; exit code 126 marks
      // a failed drop, 127 a failed exec.
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
      std::vector<char*> argv{const_cast<char*>(REG_TOOL)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(REG_TOOL, argv.data());
      _exit(127);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(fds[1]);
    out->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  std::string out;
  EXPECT_EQ(as_reader({"query", "HKLM\\Software\\Penlow\\Options", "/v", "Margin"}, &out), 0) << out;
  EXPECT_NE(out.find("Margin"), std::string::npos) << out;
  EXPECT_EQ(as_reader({"add", "HKLM\\Software\\Penlow\\Options", "/v", "Indent", "/d", "3"}, &out), 1) << out;
  // The tool reports the failing call's status number, 5 being kErrorAccessDenied.
  EXPECT_NE(out.find("writing value 'Indent': 5 ("), std::string::npos) << out;  // kErrorAccessDenied

  // The refusal changed nothing, and a writer still writes.
  fs::permissions(store_, fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(dir_ / "store", fs::perms::owner_write, fs::perm_options::add);
  // Exit code 1 from the query shows the refused add stored nothing.
  run({"query", "HKLM\\Software\\Penlow\\Options", "/v", "Indent"}, &status);
  EXPECT_EQ(status, 1);
  run({"add", "HKLM\\Software\\Penlow\\Options", "/v", "Indent", "/d", "4"}, &status);
  EXPECT_EQ(status, 0);
}

TEST_F(Registry, RegToolAddsQueriesExportsAndDeletes) {
  int status = -1;
  // Without /t the tool stores a string; /ve sets the default value; "c\0\0p" is the tool's
  // spelling of a multi-string.
  const std::vector<std::vector<std::string>> adds = {
      {"add", "HKLM\\Software\\Penlow\\Options", "/v", "ToUpperCase", "/d", "True"},
      {"add", "HKLM\\Software\\Penlow\\Options", "/v", "Margin", "/t", "REG_DWORD", "/d", "0x7"},
      {"add", "HKLM\\Software\\Penlow\\Options", "/ve", "/d", "a \"quoted\" \\ path"},
      {"add", "HKLM\\Software\\Penlow\\RecentFiles", "/v", "RecentFile0", "/t", "REG_MULTI_SZ", "/d", "c\\0\\0p"},
      {"add", "HKLM\\Software\\Penlow\\RecentFiles", "/v", "Bin", "/t", "REG_BINARY", "/d", "00ff10"},
      {"add", "HKLM\\Software\\Penlow\\Empty"},
      {"add", "HKLM\\Software\\Other", "/v", "Outside", "/d", "x"},
  };
  for (const auto& args : adds) {
    run(args, &status);
    ASSERT_EQ(status, 0) << args[1];
  }
  // The tool and the library agree on the data.
  reg::KeyHolder k;
  ASSERT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Penlow\\RecentFiles", k.out()), reg::kSuccess);
  std::vector<std::string> multi;
  ASSERT_EQ(reg::get_multi_string(k.get(), "RecentFile0", &multi), reg::kSuccess);
  EXPECT_EQ(multi, (std::vector<std::string>{"c", "", "p"}));

  std::string text = run({"export", "HKLM\\Software\\Penlow"}, &status);
  EXPECT_EQ(status, 0);
  // Keys appear in creation order, the parent with no values as a bare header. RecentFile0's six
  // bytes are c and NUL, a NUL for the empty string, p and NUL, and the final NUL.
  EXPECT_EQ(text,
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Penlow]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Penlow\\Options]\n"
            "\"ToUpperCase\"=\"True\"\n"
            "\"Margin\"=dword:00000007\n"
            "@=\"a \\\"quoted\\\" \\\\ path\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Penlow\\RecentFiles]\n"
            "\"RecentFile0\"=hex(7):63,00,00,70,00,00\n"
            "\"Bin\"=hex:00,ff,10\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Penlow\\Empty]\n\n");

  std::string file = (dir_ / "out.reg").string();
  // The tool accepts the root and path in any case, and a third argument sends the export to that
  // file.
  run({"export", "hkey_local_machine\\software\\penlow\\options", file}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(file));

  text = run({"query", "HKLM\\Software\\Penlow\\Options", "/v", "margin"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("REG_DWORD    0x7"), std::string::npos) << text;

  // Text that is not a number is refused for a DWORD.
  run({"add", "HKLM\\Software\\X", "/v", "D", "/t", "REG_DWORD", "/d", "nonsense"}, &status);
  EXPECT_NE(status, 0);
  run({"query", "HKLM\\Software\\Nope"}, &status);
  EXPECT_NE(status, 0);

  // /f deletes the whole tree; the sibling Software\Other must survive.
  run({"delete", "HKLM\\Software\\Penlow", "/f"}, &status);
  EXPECT_EQ(status, 0);
  reg::KeyHolder gone;
  EXPECT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Penlow", gone.out()), reg::kErrorFileNotFound);
  ASSERT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Other", gone.out()), reg::kSuccess);
}

}  // namespace
