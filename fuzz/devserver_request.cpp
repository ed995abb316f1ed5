// The development server's request decoder and dispatcher, fed arbitrary bytes. The first
// byte chooses how the connection starts (bit 0: from the greeting, else already logged in;
// bit 1: named-pipe byte order); the rest is the stream of packets a client would send.
// Every packet is split, decoded and dispatched exactly as a connection of the server does.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devserver/engine/config.h"
#include "devserver/engine/session.h"
#include "devserver/engine/log.h"
#include "devserver/rpcfront/dispatch.h"
#include "devserver/rpcfront/wire.h"

namespace fs = std::filesystem;
using namespace devserver;

namespace {

class MemoryTransport final : public front::Transport {
 public:
  MemoryTransport(const uint8_t* data, size_t size, int kind) : data_(data), size_(size), kind_(kind) {}
  int kind() const override { return kind_; }
  long read_some(uint8_t* buf, size_t n) override {
    // Small pieces, so that packets are assembled across reads as they are from a socket.
    size_t take = std::min({n, size_ - pos_, size_t{97}});
    std::copy(data_ + pos_, data_ + pos_ + take, buf);
    pos_ += take;
    return static_cast<long>(take);
  }
  bool write_all(const uint8_t*, size_t) override { return true; }
  int fd() const override { return -1; }
  void shutdown() override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int kind_;
};

struct World {
  std::string root;
  engine::AccountInfo account;
  std::unique_ptr<engine::Engine> engine;
  std::unique_ptr<front::ServerContext> ctx;
  std::unique_ptr<engine::Session> keeper;  // keeps the stores open between inputs

  World() {
    std::string t = (fs::temp_directory_path() / "fuzz-devserver-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    root = t;
    // Fuzzing writes many records; durability is not what is under test here.
    engine = std::make_unique<engine::Engine>(engine::EngineOptions{false});
    account = {"FUZZ", root + "/accounts/FUZZ", engine::Kind::Orvane};
    std::string why;
    if (!engine::create_account(*engine, account, {{"BP", true}, {"DATA", false}}, why)) std::abort();
    engine::Config cfg;
    cfg.accounts.push_back(account);
    cfg.users["fuzz"] = engine::hash_password("fuzz");
    if (!cfg.save(root, why)) std::abort();
    set_log_file("/dev/null");  // the log lines are still formatted, just not kept
    ctx = std::make_unique<front::ServerContext>(front::ServerContext{*engine, root});
    keeper = std::make_unique<engine::Session>(*engine, account, "keeper");
    int32_t h = 0, type = 0;
    for (const char* f : {"VOC", "DATA", "BP", "&SAVEDLISTS&", "DICT DATA"}) keeper->open_file(false, f, h, type);
  }
  ~World() {
    keeper.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0) return 0;
  const bool from_greeting = (data[0] & 1) != 0;
  const int kind = (data[0] & 2) != 0 ? OVRPC_PIPE : OVRPC_TCP;
  MemoryTransport t(data + 1, size - 1, kind);
  front::Connection conn(*world.ctx, 1, "fuzz");
  conn.set_hung_up([] { return true; });
  if (!from_greeting) conn.adopt(std::make_unique<engine::Session>(*world.engine, world.account, "fuzz"), "defcs");
  front::PacketReader reader(kind);
  zelrpc::PacketView packet;
  std::string why;
  // Bytes from memory never keep a reader waiting.
  ConnectionLimits unbounded;
  unbounded.idle_timeout = unbounded.login_grace_time = unbounded.packet_timeout = 0;
  ConnectionClock clock(unbounded);
  while (reader.next(t, packet, why, clock, conn.logged_in() ? front::kMaxMessage : front::kMaxLoginMessage) ==
         front::PacketReader::kPacket) {
    front::Request req;
    if (!front::decode_packet(kind, packet.bytes, packet.size, req, why)) break;
    std::vector<front::Reply> replies;
    bool keep = conn.handle(req, replies);
    for (const auto& r : replies) {
      std::vector<uint8_t> bytes = r.encode(kind, req.version);
      if (bytes.empty()) std::abort();  // every reply must encode
    }
    if (!keep) break;
  }
  return 0;
}
