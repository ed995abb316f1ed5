// The TCL of a Ganth Quen account: the commands its clients send (file and index creation,
// selections and counts of the master dictionary MD and of files, rule-module compile and
// catalog, the BASIC check, the clock, number format and case settings, LOGTO and UPDATE-MD),
// one handler per verb of one table; selections speak the query language of shell/query.h.
// Each command prints lines of output (joined by attribute marks) and returns message numbers,
// which the request front carries back; nothing a client sends reaches an operating-system
// shell or a path outside the account.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/engine/session.h"
#include "devserver/text.h"

namespace devserver::engine {

// Message numbers the commands return.
enum QuenMessage : int {
  kMsgVerbUnknown = 3,
  kMsgIndexExists = 171,
  kMsgIndexCreated = 172,
  kMsgIndexDeleted = 173,
  kMsgIndexMissing = 174,
  kMsgFileMissing = 201,
  kMsgUsage = 210,
  kMsgAccountMissing = 211,
  kMsgCompiled = 241,
  kMsgCompileFailed = 242,
  kMsgCataloged = 244,
  kMsgNotCataloged = 245,
  kMsgNoItems = 401,
  kMsgSelected = 404,
  kMsgCounted = 407,
  kMsgFileExists = 413,
  kMsgFileCreated = 417,
  kMsgFileDeleted = 418,
  kMsgFileKept = 419,
  kMsgMdUpdated = 420,
  kMsgLogto = 430,
};

struct QuenTclVerb {
  const char* name;
  const char* usage;
};
std::span<const QuenTclVerb> quen_tcl_verbs();

struct QuenTclResult {
  std::vector<std::string> lines;  // the captured output, one entry per line
  std::vector<int> messages;       // message numbers, in the order they were returned
};

class QuenTcl {
 public:
  // Whether an account of this name exists (for UPDATE-MD).
  using AccountExists = std::function<bool(std::string_view)>;
  QuenTcl(Session& session, AccountExists account_exists)
      : session_(session), account_exists_(std::move(account_exists)) {}

  // Runs command; stacked holds lines of input (attribute-mark separated) that answer the
  // questions commands ask. Lines left over when a command ends run as the next commands,
  // as typed-ahead lines do at TCL.
  QuenTclResult run(std::string_view command, std::string_view stacked);

  // True once a SELECT made a list (select list 0 of the session) not yet taken.
  bool has_select() const { return has_select_; }
  std::vector<std::string> take_select();

  bool case_sensitive() const { return case_sensitive_; }
  const std::string& number_format() const { return num_format_; }
  // "DM" after LOGTO DM, else empty (the login account).
  const std::string& logged_to() const { return logged_to_; }

  struct Ctx;
  using Words = std::vector<text::Word>;
  // A verb's handler: the command's words (options may be taken off), its line, its verb.
  using Handler = void (QuenTcl::*)(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  struct Row {
    QuenTclVerb verb;
    Handler fn;
    bool after_logto_dm = false;  // also runs after LOGTO DM
  };
  static std::span<const Row> table();

 private:
  static const Row kTable[];
  void run_one(Ctx& c, std::string_view line);

  void verb_set_num_format(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_case_setting(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_time(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_date(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  // SELECT, SSELECT and COUNT.
  void verb_select(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_estimate_count(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_create_file(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_delete_file(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  // CREATE-INDEX and DELETE-INDEX.
  void verb_index(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  // COMPILE, CATALOG and BASIC.
  void verb_compile(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_logto(Ctx& c, Words& w, std::string_view line, const std::string& verb);
  void verb_update_md(Ctx& c, Words& w, std::string_view line, const std::string& verb);

  Session& session_;
  AccountExists account_exists_;
  bool has_select_ = false;
  bool case_sensitive_ = false;
  std::string num_format_ = "$/,/.";
  std::string logged_to_;
};

// A file name as given, without blanks around it; "F,F" is F (a file's own data section).
std::string quen_file_name(std::string_view text);
// A Quen file name: "DICT name" or "D name" (any case) for a dictionary, "MDS,," for the
// master dictionary's own dictionary; found as given, else upper-cased. kOk with the name the
// MD holds and the dictionary flag, or kFileNotFound.
int32_t quen_resolve_file(Session& s, std::string_view text, std::string& name, bool& dict);
// Whether a Quen file name stands for a program file.
bool quen_program_file(std::string_view name);
// The engine's field name for a Quen correlative: "A<n>" is field n; a dictionary name stays.
std::string quen_field(std::string_view correlative);

}  // namespace devserver::engine
