/*
 * Drives one RPC connection through three stages: a greeting that names the service, a login
 * checked against the configuration read afresh from the root, then procedures looked up by code
 * in the handler table. handle is the single entry point. It picks the stage from greeted_ and
 * session_, collects any reason a handler gives through refuse, logs it, and appends the reply
 * followed by any trailer packets. login and adopt both build the session before the command
 * processor that refers to it. Failed logins are counted across calls, and the third one ends the
 * connection.
 */
#include "devserver/rpcfront/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "devserver/engine/config.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/shell/commands.h"
#include "zelrpc/procedures.h"

namespace devserver::front {

namespace {

// Counted per connection across login calls. A malformed login and a refused one both count, and
// the third makes login return false, so handle ends the connection.
constexpr int kMaxFailedLogins = 3;

// The only names a greeting may carry; any other name makes greet end the connection.
bool known_service(std::string_view s) { return s == "ovcs" || s == "vdcs" || s == "defcs"; }

// ovcs takes only Orvane accounts and vdcs only Vondrel accounts. defcs falls through to true for
// any kind except Quen, which the first test refuses under every service.
bool kind_serves(std::string_view service, engine::Kind kind) {
  // Quen accounts are served by the request front only.
  if (kind == engine::Kind::Quen) return false;
  if (service == "ovcs") return kind == engine::Kind::Orvane;
  if (service == "vdcs") return kind == engine::Kind::Vondrel;
  return true;
}

// Refusals worth a log line: the client asked for something it may not have or sent nonsense.
bool logged_refusal(int32_t st) {
  // A status not listed, such as kOk or a lock or record status, counts as an ordinary outcome,
  // and the table branch of handle writes no line for it.
  switch (st) {
    case kBadRequest:
    case kUnknownProcedure:
    case kNotLoggedIn:
    case kBadRecordId:
    case kBadLockMode:
    case kServerError:
    case kBadFieldNumber:
    case kNoCommand:
    case kNotWaitingForInput:
    case kSubroutineNotFound:
    case kSubroutineArguments:
    case kNlsOff:
    case kUnknownMap:
    case kUnknownLocale:
    case kITypeError: return true;
    default: return false;
  }
}

// Spends the time of a real check when the user does not exist, so a wrong name and a wrong
// password cannot be told apart by the clock.
void verify_against_nothing(std::string_view password) {
  // Hashed once, on first use; each unknown user then pays only for the verify call below.
  static const std::string dummy = engine::hash_password("no user has this password");
  (void)engine::verify_password(password, dummy);
}

}  // namespace

Connection::Connection(ServerContext& ctx, int id, std::string peer) : ctx_(ctx), id_(id), peer_(std::move(peer)) {}

Connection::~Connection() {
  // Released before the log line and before session_, since the processor was built on *session_.
  commands_.reset();  // it refers to the session
  if (session_)
    log_line("conn %d: session %d of %s in %s ends", id_, session_->user_number(), session_->user_name().c_str(),
             session_->account().name.c_str());
}

// Leaves the same state a successful login leaves, without reading the configuration, checking a
// password or asking admit_.
void Connection::adopt(std::unique_ptr<engine::Session> s, std::string service) {
  session_ = std::move(s);
  commands_ = std::make_unique<engine::CommandProcessor>(*session_);
  service_ = std::move(service);
  greeted_ = true;
  // The lambda reads hung_up_ at each call, so a check installed after adoption still applies;
  // with none set, the session never counts as abandoned.
  session_->set_abandoned([this] { return hung_up_ && hung_up_(); });
}

bool Connection::greet(const Request& req, Reply& reply) {
  std::string_view name;
  // Exactly one string argument is a greeting; a false return from greet ends the connection after
  // the reply.
  if (req.size() != 1 || !req.bytes(0, name)) {
    log_peer(peer_, "not a greeting", "conn %d (%s): the first call is not a greeting; closing", id_, peer_.c_str());
    reply.integer(kNotGreeted);
    return false;
  }
  if (!known_service(name)) {
    log_peer(peer_, "unknown service", "conn %d (%s): greeting for unknown service \"%s\" refused; closing", id_,
             peer_.c_str(), printable(std::string(name)).c_str());
    reply.integer(kUnknownService);
    return false;
  }
  service_ = name;
  greeted_ = true;
  reply.string(service_).integer(0);
  return true;
}

bool Connection::login(const Request& req, Reply& reply) {
  int32_t kind = 0;
  std::string_view user, password_sent, account;
  // After the last allowed failure the connection ends: a client may not go on guessing.
  auto failed = [&] {
    // With kMaxFailedLogins at 3, the first and second failures leave the count at 1 and 2 and
    // return true; the third returns false.
    if (++failed_logins_ < kMaxFailedLogins) return true;
    log_peer(peer_, "failed logins", "conn %d (%s): %d failed logins; closing", id_, peer_.c_str(), failed_logins_);
    return false;
  };
  if (!take(*this, req, reply, kind, user, password_sent, account)) {
    log_peer(peer_, "login refused", "conn %d (%s): malformed login refused", id_, peer_.c_str());
    // take has already put kBadRequest in the reply.
    return failed();
  }
  auto fail = [&](int32_t st, const char* why) {
    log_peer(peer_, "login refused", "conn %d (%s): login of \"%s\" to \"%s\" refused: %s", id_, peer_.c_str(),
             printable(std::string(user)).c_str(), printable(std::string(account)).c_str(), why);
    reply.integer(st);
    return failed();
  };
  if (kind != zelrpc::proc::kClientKind) return fail(kBadClientKind, "client kind is not 6");
  std::string password(password_sent);
  // Each byte sent is XORed with password_xor_key() to get the text compared below.
  for (char& ch : password) ch = static_cast<char>(static_cast<uint8_t>(ch) ^ password_xor_key());
  engine::Config cfg;
  std::string why;
  if (!cfg.load(ctx_.root, why)) {
    log_line("conn %d: configuration unreadable: %s", id_, why.c_str());
    // The decoded copy is wiped on every path out, both here and after the check below.
    explicit_bzero(password.data(), password.size());
    reply.integer(kServerError);
    return false;
  }
  auto u = cfg.users.find(std::string(user));
  bool ok = false;
  // An unknown user, or a password holding a NUL byte, gets the dummy check, and ok stays false. A
  // NUL in a known user's password is logged as a wrong password.
  if (u == cfg.users.end() || password.find('\0') != std::string::npos) {
    verify_against_nothing(password);
  } else {
    ok = engine::verify_password(password, u->second);
  }
  explicit_bzero(password.data(), password.size());
  // Only the log tells which part was wrong; the client sees kLoginRefused in both cases.
  if (!ok) return fail(kLoginRefused, u == cfg.users.end() ? "unknown user" : "wrong password");
  const engine::AccountInfo* acct = cfg.find_account(account);
  if (acct == nullptr) return fail(kNoSuchAccount, "no such account");
  if (!kind_serves(service_, acct->kind)) return fail(kWrongAccountKind, "account of the other kind");
  // Asked only after every check has passed, so a bad login never takes a place. A refusal here
  // ends the connection without counting as a failed login.
  if (admit_ && !admit_()) {
    log_peer(peer_, "sessions full", "conn %d (%s): login of \"%s\" refused: every session place is taken; closing",
             id_, peer_.c_str(), printable(std::string(user)).c_str());
    reply.integer(kTooManySessions);
    return false;
  }

  session_ = std::make_unique<engine::Session>(ctx_.engine, *acct, std::string(user));
  // Set before the login paragraph below runs, so a wait inside it already notices a hang-up.
  session_->set_abandoned([this] { return hung_up_ && hung_up_(); });
  commands_ = std::make_unique<engine::CommandProcessor>(*session_);
  log_line("conn %d (%s): %s logged in to %s (%s) as session %d", id_, peer_.c_str(),
           printable(std::string(user)).c_str(), acct->name.c_str(), engine::kind_name(acct->kind),
           session_->user_number());
  if (auto r = commands_->login()) {
    // A paragraph still running (more output, or a question) goes on with codes 66 to 68.
    reply.integer(r->status).binary(r->output);
    // A finished command brings a second packet: status 0 and its two values. It is queued in
    // trailers_, and handle appends it after the reply.
    if (r->status == kCommandDone) trailers_.push_back(Reply().integer(0).integer(r->value1).integer(r->value2));
    return true;
  }
  reply.integer(kOk);
  return true;
}

bool Connection::handle(const Request& req, std::vector<Reply>& replies) {
  Reply reply;
  // Cleared so that packets and reasons left by an earlier request are neither sent nor logged
  // again.
  trailers_.clear();
  refusal_.clear();
  bool keep = true;
  // Stays -1 in the no-reply log line when the request never yielded a code.
  int32_t code = -1;
  if (!greeted_) {
    keep = greet(req, reply);
  } else if (!req.integer(0, code)) {
    reply.integer(kBadRequest);
    refusal_ = "the first argument is not a procedure code";
  } else if (!session_) {
    if (code == zelrpc::proc::kLogin) {
      keep = login(req, reply);
    } else {
      reply.integer(kNotLoggedIn);
      refusal_ = "procedure " + std::to_string(code) + " before login";
    }
  } else if (const HandlerEntry* h = find_handler(code)) {
    h->fn(*this, req, reply);
    // Logged here with the handler's name, then cleared so the block below does not log it a
    // second time. A reason given with a status outside logged_refusal's list is logged by that
    // block instead.
    if (logged_refusal(reply.status())) {
      log_line("conn %d: procedure %d (%s) refused with %d: %s", id_, code, h->name, reply.status(),
               refusal_.empty() ? status_text(reply.status()) : refusal_.c_str());
      refusal_.clear();
    }
  } else {
    reply.integer(kUnknownProcedure);
    refusal_ = "procedure code " + std::to_string(code) + " is not served";
  }
  if (!refusal_.empty()) {
    // Before login a client may repeat its refused requests as fast as it likes.
    if (session_) {
      log_line("conn %d: refused with %d: %s", id_, reply.status(), refusal_.c_str());
    } else {
      log_peer(peer_, "refused before login", "conn %d (%s): refused with %d: %s", id_, peer_.c_str(), reply.status(),
               refusal_.c_str());
    }
  }
  // A handler that wrote nothing still sends one packet, kServerError, so that every request gets
  // an answer.
  if (reply.empty()) {
    log_line("conn %d: procedure %d made no reply", id_, code);
    reply.integer(kServerError);
  }
  replies.push_back(std::move(reply));
  // Trailers go out after the main reply, in the order the handler queued them.
  for (auto& t : trailers_) replies.push_back(std::move(t));
  trailers_.clear();
  return keep;
}

}  // namespace devserver::front
