// devserver: the development server that stands in for Orvane, Vondrel and Ganth Quen servers.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "devserver/demo.h"
#include "devserver/engine/config.h"
#include "devserver/engine/log.h"
#include "devserver/quenfront/quen_server.h"
#include "devserver/rpcfront/server.h"
#include <thread>

namespace fs = std::filesystem;
using namespace devserver;

namespace {

// Prints the help text to the given stream: standard error is not used here, because --help sends
// it to standard output and then ends with status 0. The three placeholders take, in this order,
// the default RPC port, the default pipe name and the default Quen port. Reordering the text
// therefore means reordering the trailing arguments. Each %% prints one percent sign.
void usage(FILE* to) {
  std::fprintf(to,
               "usage: devserver [--root DIR] [options]          serve the accounts of a root folder\n"
               "       devserver --root DIR --init-demo [--demo-user NAME] [--demo-password PW]\n"
               "       devserver --root DIR --add-user NAME      (password read from standard input)\n"
               "       devserver --root DIR --add-account NAME --kind orvane|vondrel|quen [--path DIR] [--force]\n"
               "\n"
               "  --root DIR          root folder (default: $DEVSERVER_ROOT, else ./devserver-root); it must\n"
               "                      exist unless --create or --init-demo is given\n"
               "  --create            make the root folder when it does not exist\n"
               "  --force             let --add-account change the kind of an existing account\n"
               "  --port N            TCP port (default %d; 0 picks a free one)\n"
               "  --listen ADDR       address to listen on (default 127.0.0.1; 0.0.0.0 for every one)\n"
               "  --no-tcp            no TCP listener\n"
               "  --pipe NAME         named pipe (default %s; its folder\n"
               "                      is $PENLOW_PIPE_DIR)\n"
               "  --no-pipe           no named pipe\n"
               "  --no-nls            switch national language support off (map and locale calls refuse)\n"
               "  --port-file FILE    write the TCP port into FILE once listening\n"
               "  --quen-port N       TCP port of the Quen request front (default %d, or a free one\n"
               "                      with --port 0; 0 picks a free one)\n"
               "  --quen-port-file F  write the Quen port into F once listening\n"
               "  --log-quen-requests log each Quen request's verb and fixed arguments\n"
               "  --no-quen           no Quen request front\n"
               "  --max-connections N logged-in connections each front serves at once (default 100); a\n"
               "                      connection beyond them is closed at once, a login beyond them refused\n"
               "  --max-startups START:RATE:FULL\n"
               "                      connections not yet logged in, per front (default 32:30:100): beyond\n"
               "                      START a new one closes the one that has waited longest for its login,\n"
               "                      with a chance from RATE %% rising to 100 %% at FULL; one number N is N:100:N\n"
               "  --login-grace-time S seconds from connect to login (default 60; 0: no limit), whatever\n"
               "                      the client sends meanwhile\n"
               "  --packet-timeout S  seconds from the first byte of a request to its last (default 60;\n"
               "                      0: no limit)\n"
               "  --idle-timeout S    seconds a logged-in connection may send nothing between requests\n"
               "                      (default 28800; 0: no limit); no single wait for a byte lasts longer\n"
               "  --max-select-lists N select lists one Quen session may hold open (default 64)\n"
               "  --log FILE          log to FILE instead of standard error\n"
               "  --demo-user NAME    user --init-demo creates (default demo)\n"
               "  --demo-password PW  its password (default: $DEVSERVER_DEMO_PASSWORD, else \"demo\")\n",
               front::kDefaultPort, front::kDefaultPipe, quenfront::kDefaultQuenPort);
}

// Read by on_signal. main points them at each server once it exists and resets both to null after
// the servers have finished running.
front::Server* g_server = nullptr;
quenfront::QuenServer* g_quen = nullptr;

// Installed for SIGINT and SIGTERM. It asks each existing server to stop, which makes server.run()
// return in main. The ordinary shutdown then follows: the Quen front is stopped and its thread
// joined.
void on_signal(int) {
  if (g_server != nullptr) g_server->stop();
  if (g_quen != nullptr) g_quen->stop();
}

// Reads one line from standard input as the --add-user password. On a terminal it prompts on
// standard error and turns echo off for the read, restoring the saved settings afterwards; from a
// pipe it reads without a prompt. A trailing carriage return is dropped, so "pw\r\n" yields "pw".
// End of input or an empty line returns false.
bool read_password(std::string& out) {
  bool tty = ::isatty(STDIN_FILENO) != 0;
  termios old{};
  if (tty) {
    std::fprintf(stderr, "Password: ");
    ::tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  // getline fails only at end of input or on a stream error. An empty line still succeeds, which
  // is why emptiness is checked separately below.
  bool ok = static_cast<bool>(std::getline(std::cin, out));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The typed newline was not echoed, so one is printed to keep later output on its own line.
    std::fprintf(stderr, "\n");
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return ok && !out.empty();
}

// Writes the port into a sibling ".tmp" file and renames it over the target. A process waiting for
// the file then finds either no file or the whole number, never a partly written one. Returns
// false if the stream reports an error or the rename fails.
bool write_port_file(const std::string& path, int port) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp);
    f << port << "\n";
    if (!f) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Prints the reason with a "devserver:" prefix and returns exit status 1, so main can write
// "return fail(...)". Unknown arguments and missing values exit with 2 instead.
int fail(const std::string& why) {
  std::fprintf(stderr, "devserver: %s\n", why.c_str());
  return 1;
}

}  // namespace

// Parses the options, checks the root folder, then takes one of two paths. Either it applies the
// one-shot administration actions (demo, account, user), saves them and exits, or it starts the
// RPC server and the optional Quen front and runs until they stop.
int main(int argc, char** argv) {
  front::ServerOptions opt;
  const char* env_root = std::getenv("DEVSERVER_ROOT");
  // Precedence for the root is --root, then $DEVSERVER_ROOT, then the relative default. An empty
  // variable counts as unset, and the same holds for the demo password below.
  opt.root = env_root != nullptr && *env_root != '\0' ? env_root : "devserver-root";
  std::string port_file, log_file, add_user, add_account, kind_text, account_path;
  std::string demo_user = "demo";
  const char* env_pw = std::getenv("DEVSERVER_DEMO_PASSWORD");
  std::string demo_password = env_pw != nullptr && *env_pw != '\0' ? env_pw : "demo";
  bool init_demo = false, create = false, force = false;
  bool quen = true;
  // Negative means not given. It is resolved after all arguments are read, because it depends on
  // --port, which may come later.
  int quen_port = -1;  // unless given: the default, or a free port when --port 0 asks for one
  std::string quen_port_file;
  bool log_quen_requests = false;
  int max_select_lists = quenfront::kDefaultMaxSelectLists;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argv entry as this option's value and advances i past it. An option at the
    // very end, with no value, exits at once with status 2.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "devserver: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      out = argv[++i];
    };
    std::string v;
    if (a == "--root") {
      value(opt.root);
    } else if (a == "--port") {
      value(v);
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      // The end-pointer check rejects trailing text: "80x" stops at 'x' and fails. An empty value
      // fails explicitly, and "70000" fails the range check; 0 is accepted and asks for a free
      // port.
      if (v.empty() || *end != '\0' || p < 0 || p > 65535) return fail("--port needs a number from 0 to 65535");
      opt.port = static_cast<int>(p);
    } else if (a == "--quen-port") {
      value(v);
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || p < 0 || p > 65535) return fail("--quen-port needs a number from 0 to 65535");
      quen_port = static_cast<int>(p);
    } else if (a == "--max-connections" || a == "--idle-timeout" || a == "--login-grace-time" ||
               a == "--packet-timeout" || a == "--max-select-lists") {
      // Bounds for the integer options. The outer condition admits only names listed here, so the
      // search below always finds an entry before set is used. For example, the idle timeout may
      // reach 7 * 86400 = 604800 seconds.
      struct Setting {
        const char* name;
        int* to;
        long least, most;
        const char* unit;
      } const settings[] = {
          {"--max-connections", &opt.limits.max_connections, 1, 100000, "a number"},
          {"--idle-timeout", &opt.limits.idle_timeout, 0, 7 * 86400, "a number of seconds"},
          {"--login-grace-time", &opt.limits.login_grace_time, 0, 86400, "a number of seconds"},
          {"--packet-timeout", &opt.limits.packet_timeout, 0, 86400, "a number of seconds"},
          {"--max-select-lists", &max_select_lists, 1, 100000, "a number"},
      };
      const Setting* set = nullptr;
      for (const auto& k : settings)
        if (a == k.name) set = &k;
      value(v);
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      // For example, "--login-grace-time 90000" fails because 90000 > 86400, and the message reads
      // "--login-grace-time needs a number of seconds from 0 to 86400".
      if (v.empty() || *end != '\0' || n < set->least || n > set->most)
        return fail(a + " needs " + set->unit + " from " + std::to_string(set->least) + " to " +
                    std::to_string(set->most));
      *set->to = static_cast<int>(n);
    } else if (a == "--max-startups") {
      value(v);
      // parse_max_startups fills opt.limits.startups; the message lists the forms it accepts.
      if (!parse_max_startups(v, opt.limits.startups))
        return fail("--max-startups needs START:RATE:FULL (1 <= START <= FULL, RATE 0 to 100) or one number");
    } else if (a == "--quen-port-file") {
      value(quen_port_file);
    } else if (a == "--log-quen-requests") {
      log_quen_requests = true;
    } else if (a == "--no-quen") {
      quen = false;
    } else if (a == "--listen") {
      value(opt.listen);
    } else if (a == "--no-tcp") {
      opt.tcp = false;
    } else if (a == "--pipe") {
      value(opt.pipe_name);
    } else if (a == "--no-nls") {
      opt.nls = false;
    } else if (a == "--no-pipe") {
      opt.pipe = false;
    } else if (a == "--port-file") {
      value(port_file);
    } else if (a == "--log") {
      value(log_file);
    } else if (a == "--create") {
      create = true;
    } else if (a == "--force") {
      force = true;
    } else if (a == "--init-demo") {
      init_demo = true;
    } else if (a == "--demo-user") {
      value(demo_user);
    } else if (a == "--demo-password") {
      value(demo_password);
    } else if (a == "--add-user") {
      value(add_user);
    } else if (a == "--add-account") {
      value(add_account);
    } else if (a == "--kind") {
      value(kind_text);
    } else if (a == "--path") {
      value(account_path);
    } else if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "devserver: unknown argument \"%s\" (devserver --help lists them)\n", a.c_str());
      return 2;
    }
  }
  // At least one RPC listener is required; the Quen front alone does not count.
  if (!opt.tcp && !opt.pipe) return fail("--no-tcp and --no-pipe leave nothing to listen on");
  // A server asked for any free port must not then fail on a fixed one beside another server.
  if (quen_port < 0) quen_port = opt.port == 0 ? 0 : quenfront::kDefaultQuenPort;
  std::error_code ec;
  // The error_code overloads keep file-system errors from throwing; a path that cannot be examined
  // is treated as not existing.
  if (!fs::exists(opt.root, ec)) {
    // A mistyped --root would otherwise serve a new, empty root without a word.
    if (!create && !init_demo)
      return fail("the root folder " + opt.root + " does not exist (--create makes an empty one, --init-demo a demo)");
    // create_directories also returns false when nothing needed creating, so only a set error code
    // counts as failure.
    if (!fs::create_directories(opt.root, ec) && ec) return fail("cannot create " + opt.root + ": " + ec.message());
  } else if (!fs::is_directory(opt.root, ec)) {
    return fail("the root " + opt.root + " is not a folder");
  }
  // Makes the root absolute and normalized once, so saved account paths and later lookups do not
  // depend on the working directory. Normalizing "./root/" keeps a trailing separator, which the
  // next line strips; the size check leaves "/" alone.
  opt.root = fs::absolute(opt.root).lexically_normal().string();
  if (!opt.root.empty() && opt.root.size() > 1 && opt.root.back() == '/') opt.root.pop_back();
  // The log is redirected before the first log_line, so everything from here on goes to the chosen
  // file.
  if (!log_file.empty() && !set_log_file(log_file))
    return fail("cannot open the log file " + log_file + ": " + std::strerror(errno));

  // Any administration option switches to one-shot mode: the changes are applied, the
  // configuration saved and the process exits without serving.
  if (init_demo || !add_user.empty() || !add_account.empty()) {
    engine::Engine eng;
    std::string why;
    if (init_demo) {
      if (!engine::valid_name(demo_user)) return fail("bad user name " + demo_user);
      engine::Config before;
      // Read before build_demo so that, afterwards, a reset of an existing user's password can be
      // reported. A configuration that fails to load counts as having no such user.
      bool had_user = before.load(opt.root, why) && before.users.count(demo_user) != 0;
      if (!build_demo(eng, opt.root, demo_user, demo_password, why)) return fail(why);
      std::printf("devserver: demo root ready in %s (user %s)\n", opt.root.c_str(), demo_user.c_str());
      if (had_user)
        std::printf("devserver: the password of user %s was reset to the demo password\n", demo_user.c_str());
    }
    // Loaded after build_demo, so an account or user added in the same run is saved together with
    // the demo's entries.
    engine::Config cfg;
    if (!cfg.load(opt.root, why)) return fail(why);
    if (!add_account.empty()) {
      auto kind = engine::parse_kind(kind_text);
      if (!kind) return fail("--add-account needs --kind orvane, vondrel or quen");
      if (!engine::valid_name(add_account)) return fail("bad account name " + add_account);
      // An account of the same name and kind is accepted and created again. A different kind is
      // refused unless --force is given.
      for (const auto& existing : cfg.accounts) {
        if (existing.name == add_account && existing.kind != *kind && !force)
          return fail("account " + add_account + " is already a " + engine::kind_name(existing.kind) +
                      " account; --force makes it " + engine::kind_name(*kind));
      }
      // Without --path the account lives under ROOT/accounts/NAME. A given path is made absolute
      // against the working directory.
      fs::path p = account_path.empty() ? fs::path(opt.root) / "accounts" / add_account : fs::absolute(account_path);
      engine::AccountInfo a{add_account, p.lexically_normal().string(), *kind};
      // Each new account starts with a BP file; Orvane accounts also get BP.O.
      if (!engine::create_account(eng, a, {{"BP", true}}, why)) return fail(why);
      if (*kind == engine::Kind::Orvane && engine::create_file(eng, a, {"BP.O", true}) != 0)
        return fail("cannot create BP.O");
      // Removes every earlier entry with this name before appending, so the saved configuration
      // lists the name once, with its new kind and path.
      for (auto it = cfg.accounts.begin(); it != cfg.accounts.end();)
        it = it->name == add_account ? cfg.accounts.erase(it) : std::next(it);
      cfg.accounts.push_back(a);
      std::printf("devserver: account %s (%s) in %s\n", a.name.c_str(), engine::kind_name(a.kind), a.path.c_str());
    }
    if (!add_user.empty()) {
      if (!engine::valid_name(add_user)) return fail("bad user name " + add_user);
      std::string pw;
      if (!read_password(pw)) return fail("no password given on standard input");
      std::string hash = engine::hash_password(pw);
      // The plaintext is wiped right after hashing, before the hash is checked. An empty hash
      // means the system could not produce one.
      explicit_bzero(pw.data(), pw.size());
      if (hash.empty()) return fail("the system cannot make a yescrypt hash");
      // Replaces any hash the user already had.
      cfg.users[add_user] = hash;
      std::printf("devserver: user %s set\n", add_user.c_str());
    }
    // Account and user changes made to cfg in this run reach the configuration only here. A
    // failure before this line leaves them unsaved.
    if (!cfg.save(opt.root, why)) return fail(why);
    return 0;
  }

  engine::Config cfg;
  std::string why;
  if (!cfg.load(opt.root, why)) return fail(why);
  // An empty root only produces a log line; serving goes ahead.
  if (cfg.accounts.empty())
    log_line("no accounts in %s yet; add one with --add-account or run --init-demo", opt.root.c_str());

  ::signal(SIGPIPE, SIG_IGN);
  front::Server server(opt);
  // Set before the handlers are installed, so any SIGINT or SIGTERM from here on reaches the
  // server.
  g_server = &server;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  if (!server.start(why)) return fail(why);
  // Declared after the RPC server, so it ends first: its sessions use that server's engine.
  std::unique_ptr<quenfront::QuenServer> quen_server;
  if (quen) {
    // The Quen front gets opt.limits and the listen address of the RPC front, so both apply the
    // same limits. Each front counts its own connections.
    quen_server = std::make_unique<quenfront::QuenServer>(
        server.engine(),
        quenfront::QuenOptions{opt.root, opt.listen, quen_port, log_quen_requests, opt.limits, max_select_lists});
    if (!quen_server->start(why)) return fail(why);
    // Published to the signal handler only after a successful start.
    g_quen = quen_server.get();
    if (!quen_port_file.empty() && !write_port_file(quen_port_file, quen_server->port()))
      return fail("cannot write " + quen_port_file);
  }
  // The RPC port file last: a waiter that sees it finds both fronts listening.
  if (!port_file.empty() && !write_port_file(port_file, server.port())) return fail("cannot write " + port_file);
  // The Quen front accepts on its own thread while the RPC server runs on this one. When
  // server.run() returns, the Quen front is stopped too, and its thread joined before either
  // server is destroyed.
  std::thread quen_thread;
  if (quen_server) quen_thread = std::thread([&] { quen_server->run(); });
  server.run();
  if (quen_server) {
    // Also covers an RPC server that returned without a signal. A second stop only sets the flag
    // again and writes one more wake byte.
    quen_server->stop();
    quen_thread.join();
  }
  g_quen = nullptr;
  g_server = nullptr;
  return 0;
}
