// The Quen request front's decoder and verbs, fed arbitrary bytes: the input is cut into
// frames as a connection cuts its stream (four bytes of length, then the body), and each
// frame is answered by one logged-in session of a Quen account, as a connection of the
// server answers it. The opening frame's and the reply's decoders run on every frame too.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "devserver/engine/config.h"
#include "devserver/engine/engine.h"
#include "devserver/quenfront/quen_session.h"
#include "quen/protocol/quen_protocol.h"

namespace fs = std::filesystem;
using namespace devserver;

namespace {

struct World {
  std::string root;
  std::unique_ptr<engine::Engine> engine;
  std::unique_ptr<quenfront::FrontContext> ctx;
  std::unique_ptr<quenfront::QuenSession> session;

  World() {
    std::string t = (fs::temp_directory_path() / "fuzz-quen-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    root = t;
    engine = std::make_unique<engine::Engine>(engine::EngineOptions{false});
    engine::AccountInfo account{"FUZZ", root + "/accounts/FUZZ", engine::Kind::Quen};
    std::string why;
    if (!engine::create_account(*engine, account, {{"BP", true}, {"DATA", false}}, why)) std::abort();
    engine::Config cfg;
    cfg.accounts.push_back(account);
    cfg.users["fuzz"] = engine::hash_password("fuzz");
    if (!cfg.save(root, why)) std::abort();
    ctx = std::make_unique<quenfront::FrontContext>(quenfront::FrontContext{*engine, root});
    // One session for every input: a login costs a password hash, too slow to repeat.
    session = std::make_unique<quenfront::QuenSession>(*ctx);
    if (!session->login(quen::login_frame("fuzz", "fuzz", "FUZZ")).starts_with("0000")) std::abort();
  }
  ~World() {
    session.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (in.size() >= 4) {
    uint32_t n = quen::frame_length(reinterpret_cast<const unsigned char*>(in.data()));
    in.remove_prefix(4);
    std::string_view body = in.substr(0, std::min<size_t>(n, in.size()));
    in.remove_prefix(body.size());
    std::string user, password, account;
    quen::parse_login(body, user, password, account);
    std::string reply = world.session->handle(body);
    int32_t status = 0;
    std::string_view payload;
    if (!quen::parse_reply(reply, status, payload)) std::abort();
  }
  return 0;
}
