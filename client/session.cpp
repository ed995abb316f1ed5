// The session table, opening and ending sessions, and the login's national-language set-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "platform/codepage/codepage.h"
#include "zelrpc/marks.h"
#include "zelrpc/transform.h"

namespace ovclnt {
namespace {

// The table starts with this many usable slots and doubles in take when they run out.
constexpr int32_t kInitialSlots = 50;
// The wait each session gets after login, and the one a negative count in VTSetCommsTimeout
// chooses: one day in seconds.
constexpr int32_t kSessionWaitSeconds = 86400;

// Read once per process on first use; the environment value, or the default key, serves every
// session.
uint8_t password_key() {
  static const uint8_t key = zelrpc::key_from_environment(zelrpc::kPasswordKeyVariable, zelrpc::kDefaultPasswordKey);
  return key;
}

// next_free is left alone: give_back sets it when the slot rejoins the free chain.
void clear_slot(Slot& s) {
  s.state = 0;
  s.connection = 0;
  s.wait.reset();
  s.command_in_progress = 0;
  s.host_type = 0;
  s.nls_enabled = 0;
  s.column1 = s.column2 = 0;
  free_buffer(s.server_info);
  free_buffer(s.host);
  for (auto& m : s.marks) free_buffer(m);
}

// Fails when the map query fails, or when neither the client's map nor "DEFAULT" can be set,
// or when neither locale can be set.
int nls_setup() {
  // The map's name is discarded; only the status matters, and a failure ends set-up before any map
  // is set.
  VTBuffer current{};
  int st = VTGetMap(&current);
  free_buffer(current);
  if (st != 0) return st;

  char name[64];
  // The name is "WIN:" and the ANSI code page in decimal, e.g. "WIN:1252".
  std::snprintf(name, sizeof name, "%s:%s", "WIN", std::to_string(platform::codepage::ansi_code_page()).c_str());
  int32_t code = 0;
  st = VTSetMap(int32_t(std::strlen(name)), name, &code);
  // Falls back on "DEFAULT" when the server does not know the map or answers with code 2; a
  // different failure is returned as is.
  if (st == VT_UNKNOWN_MAP || (st == 0 && code == 2)) st = VTSetMap(7, "DEFAULT", nullptr);
  if (st != 0) return st;

  // The locale id as four upper-case hex digits, e.g. 0x409 gives "WIN:0409".
  std::snprintf(name, sizeof name, "WIN:%04X", unsigned(platform::codepage::thread_locale_id()));
  st = VTSetLocale(0, int32_t(std::strlen(name)), name, nullptr);
  if (st != 0) st = VTSetLocale(0, 7, "DEFAULT", nullptr);
  return st;
}

}  // namespace

Sessions::Sessions() : slots(size_t(kInitialSlots) + 1) {
  // Slots 1 to 50 are chained 1→2→…→50→0, where 0 ends the chain; slot 0 stays an all-zero record.
  for (int32_t i = 1; i <= kInitialSlots; ++i) slots[size_t(i)].next_free = i < kInitialSlots ? i + 1 : 0;
  first_free = 1;
}

// With an empty chain the table doubles, e.g. 50 to 100, and slots 51 to 100 become the new chain
// from 51. If the allocation fails, 0 is returned and the table is unchanged.
int32_t Sessions::take() {
  if (first_free == 0) {
    int32_t old = size();
    int32_t grown = old * 2;
    try {
      slots.resize(size_t(grown) + 1);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (int32_t i = old + 1; i <= grown; ++i) slots[size_t(i)].next_free = i < grown ? i + 1 : 0;
    first_free = old + 1;
  }
  int32_t n = first_free;
  first_free = slots[size_t(n)].next_free;
  slots[size_t(n)].next_free = 0;
  return n;
}

// The slot goes to the head of the chain, so the last slot returned is the next one taken; n must
// be in use and not already free.
void Sessions::give_back(int32_t n) {
  slots[size_t(n)].next_free = first_free;
  first_free = n;
}

Sessions& sessions() {
  static Sessions table;
  return table;
}

}  // namespace ovclnt

using namespace ovclnt;

extern "C" {

int32_t VTOpenSession(const char* host, const char* user, const char* password, const char* account, int32_t* status,
                      VTBuffer* login_output, int32_t* login_value1, int32_t* login_value2, int32_t database_type,
                      int32_t service_length, const char* service) {
  int32_t ignored = 0;
  // A null status pointer is redirected to a local, so every path below can write *status.
  if (status == nullptr) status = &ignored;
  *status = 0;
  std::string h = host ? host : "", u = user ? user : "", a = account ? account : "";
  std::string pw = password ? password : "";  // our own copy: the caller's text stays as it is

  // With host, user and password all empty, the host becomes this computer's name plus ":LAN".
  if (h.empty() && u.empty() && pw.empty()) {
    std::string computer;
    if (platform::codepage::computer_name(computer) != 0 || computer.empty()) {
      *status = VT_NO_COMPUTER_NAME;
      return 0;
    }
    h = computer + ":LAN";
  }
  const uint8_t key = password_key();
  // Each byte of the local copy is XORed with the key before it is sent.
  for (char& c : pw) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);

  const Rpc& r = rpc();
  if (int st = r.init()) {
    *status = st;
    return 0;
  }
  std::string svc;
  if (service_length > 0 && service != nullptr) {
    svc.assign(service, size_t(service_length));
  } else {
    // With no service given, the name is picked by database_type, with a third name for any other
    // type.
    svc = database_type == VT_ORVANE ? "ovcs" : database_type == VT_VONDREL ? "vdcs" : "defcs";
  }
  // Until login completes, calls use this local default wait; the session's own wait is set only
  // after login succeeds.
  ovrpc_wait wait = default_wait();
  int32_t st = 0;
  int32_t conn = r.connect(h.c_str(), svc.c_str(), &wait, &st);
  if (conn == 0) {
    *status = st;
    return 0;
  }

  Sessions& t = sessions();
  // A slot is taken only once the connection exists; a full table closes it and reports
  // VT_NO_MEMORY.
  int32_t n = t.take();
  if (n == 0) {
    r.close(conn);
    *status = VT_NO_MEMORY;
    return 0;
  }
  t.current = n;
  Slot& s = t.slots[size_t(n)];
  s.connection = conn;

  // Each failure after this point closes the connection, clears the slot, returns it to the free
  // chain and gives 0 as the session number.
  auto fail = [&](int why) {
    r.close(conn);
    clear_slot(s);
    t.give_back(n);
    *status = why;
    return 0;
  };

  Request login(proc::kLogin);
  login.integer(proc::kClientKind).binary(int32_t(u.size()), u.data()).binary(int32_t(pw.size()), pw.data());
  login.binary(int32_t(a.size()), a.data());
  Reply reply(2);
  reply.count = reply.capacity();
  st = r.call(conn, nullptr, login.count(), login.data(), &reply.count, reply.data(), &wait);
  if (st == 0) st = reply.status();
  // The XORed password is wiped right after the login call, whatever its outcome.
  std::fill(pw.begin(), pw.end(), '\0');
  // Four statuses count as a login; any other closes the session.
  if (st != 0 && st != VT_COMMAND_DONE && st != VT_MORE_OUTPUT && st != VT_AWAITING_INPUT) return fail(st);

  s.state = 1;
  s.transport = r.get_transport(conn);
  // With VT_COMMAND_DONE, argument 2 is the login output; one more packet brings the two login
  // values in its arguments 2 and 3, and the status is then treated as 0.
  if (st == VT_COMMAND_DONE) {
    if (int e = reply.copy_to(2, login_output)) return fail(e);
    Reply trailer(3);
    trailer.count = trailer.capacity();
    if (int e = r.read_packet(conn, &trailer.count, trailer.data(), &wait)) return fail(e);
    put(login_value1, trailer.integer(2));
    put(login_value2, trailer.integer(3));
    st = 0;
  } else if (st == 0) {
    Request facts(proc::kServerInfo);
    Reply info(3);
    info.count = info.capacity();
    int e = r.call(conn, nullptr, facts.count(), facts.data(), &info.count, info.data(), &wait);
    if (e == 0) e = info.status();
    if (e != 0) return fail(e);
    if (int m = info.copy_to(2, &s.server_info)) return fail(m);
    s.host_type = info.integer(3);
  } else {
    s.command_in_progress = 1;
    if (int e = reply.copy_to(2, login_output)) return fail(e);
  }

  s.wait = ovrpc_wait{kSessionWaitSeconds, 0};
  if (int e = set_buffer(&s.host, h.data(), int32_t(h.size()))) return fail(e);
  s.nls_enabled = 0;
  // st is 0 here both for a plain login and for VT_COMMAND_DONE. nls_setup goes through
  // check_session, so current, state and the marks must already be set, with no command in
  // progress; its failure only leaves nls_enabled at 0.
  if (st == 0) {
    static const char kDefaults[kMarkCount] = {zelrpc::kSqlNull,   zelrpc::kTextMark,  zelrpc::kSubvalueMark,
                                               zelrpc::kValueMark, zelrpc::kFieldMark, zelrpc::kItemMark};
    for (int m = 0; m < kMarkCount; ++m) {
      if (int e = set_buffer(&s.marks[m], &kDefaults[m], 1)) return fail(e);
    }
    s.nls_enabled = nls_setup() == 0 ? 1 : 0;
  }
  *status = st;
  return n;
}

// Returns 0 in every case; it does nothing when current is out of range or its slot is not open.
int32_t VTQuit(void) {
  Sessions& t = sessions();
  if (t.current < 1 || t.current > t.size()) return 0;
  Slot& s = t.slots[size_t(t.current)];
  if (s.state != 1) return 0;
  rpc().close(s.connection);
  clear_slot(s);
  t.give_back(t.current);
  return 0;
}

int32_t VTQuitAll(void) {
  Sessions& t = sessions();
  // Each slot becomes current in turn so VTQuit can close it; free slots fail VTQuit's state
  // check, and current ends at 0.
  for (int32_t n = t.size(); n >= 1; --n) {
    t.current = n;
    VTQuit();
  }
  t.current = 0;
  return 0;
}

int32_t VTSetSession(int32_t session) {
  Sessions& t = sessions();
  // Only an open slot can become current.
  if (session < 1 || session > t.size() || t.slots[size_t(session)].state != 1) return VT_NO_SESSION;
  t.current = session;
  return 0;
}

int32_t VTSessionInfo(int32_t key, VTBuffer* result) {
  if (result != nullptr) result->length = 0;
  Sessions& t = sessions();
  // Without a valid current session, slot 0 is read, so text keys give nothing and number keys
  // give "0".
  const Slot& s = t.slots[size_t(t.current >= 1 && t.current <= t.size() ? t.current : 0)];
  auto number = [&](int32_t v) {
    std::string text = std::to_string(v);
    // The block keeps a zero byte after the digits; the length counts only the digits.
    int st = set_buffer(result, text.c_str(), int32_t(text.size()) + 1);
    if (st == 0 && result != nullptr) result->length = int32_t(text.size());
    return st;
  };
  switch (key) {
    case 1: return set_buffer(result, s.host.data, s.host.length);
    // E.g. a host type of 12 gives a three-byte block "12" plus a zero byte, with length 2.
    case 2: return number(s.host_type);
    case 3: return number(s.transport);
    case 4: return set_buffer(result, s.server_info.data, s.server_info.length);
    case 5: return number(s.state);
    case 6: return number(s.nls_enabled);
    default: return VT_BAD_INFO_KEY;
  }
}

int32_t VTSetCommsTimeout(int32_t seconds) {
  Sessions& t = sessions();
  if (t.current < 1 || t.current > t.size() || t.slots[size_t(t.current)].state != 1) return VT_NO_SESSION;
  Slot& s = t.slots[size_t(t.current)];
  // 0 removes the wait, so calls wait without limit; a negative count gives one day. The record's
  // other field is kept, or set to 0 when the record is made here.
  if (seconds == 0) {
    s.wait.reset();
  } else {
    if (!s.wait) s.wait = ovrpc_wait{0, 0};
    s.wait->seconds = seconds > 0 ? seconds : kSessionWaitSeconds;
  }
  return 0;
}

}  // extern "C"
