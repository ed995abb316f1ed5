// One client's session, over the stores and locks the engine shares between sessions.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devserver/engine/engine.h"

namespace devserver::engine {

// One client's session: its account, open files, locks, select lists, sequential files, values
// and transactions. One class over several files, by concern: session.cpp (the session and its
// files), session_records.cpp (records, their locks, transactions), session_lists.cpp,
// session_seqfiles.cpp and session_commands.cpp (server values, queued input).
class Session {
 public:
  Session(Engine& engine, AccountInfo account, std::string user);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int user_number() const { return user_; }
  const AccountInfo& account() const { return account_; }
  const std::string& user_name() const { return user_name_; }
  // Tells lock waits how to notice that this session's client has gone.
  void set_abandoned(Abandoned a) { abandoned_ = std::move(a); }

  // ---- files and records ----
  // type receives the file type (1 or 19 directory, 18 or 30 hashed).
  int32_t open_file(bool dictionary, std::string_view name, int32_t& handle, int32_t& type);
  int32_t close_file(int32_t h);
  int32_t clear_file(int32_t h);
  // Lock modes: reads 0 none, 2 exclusive, 4 shared, +1 wait; writes 0 release after
  // writing, 5 keep the lock, +1 wait; deletes 0 release, 3 keep, +1 wait.
  // code receives the holder's user number when locked, else 0.
  int32_t read(int32_t h, int32_t mode, std::string_view id, std::string& record, int32_t& code);
  int32_t readv(int32_t h, int32_t mode, int32_t field, std::string_view id, std::string& value, int32_t& code);
  int32_t write(int32_t h, int32_t mode, std::string_view id, std::string_view record, int32_t& code);
  int32_t writev(int32_t h, int32_t mode, int32_t field, std::string_view id, std::string_view value, int32_t& code);
  int32_t remove(int32_t h, int32_t mode, std::string_view id, int32_t& code);
  int32_t record_lock(int32_t h, int32_t mode, std::string_view id, int32_t& code);
  // all: every record lock of the session; else the record's lock, or every record lock in
  // the file when id is empty.
  int32_t release(int32_t h, bool all, std::string_view id);
  int32_t record_locked(int32_t h, std::string_view id, int32_t& state, int32_t& holder);
  int32_t file_lock(int32_t h, int32_t& code);
  int32_t file_unlock(int32_t h, int32_t& code);
  // Keys: 0 open (1), 1 VOC name (text), 2 path (text), 3 type, 4 number of records,
  // 5 dictionary (1) or data (0). Text facts give kTextResult.
  int32_t file_info(int32_t h, int32_t key, int32_t& value, std::string& text);
  int32_t task_lock(int32_t number);
  int32_t task_unlock(int32_t number);

  // ---- select lists ----
  int32_t select(int32_t h, int32_t list);
  int32_t read_next(int32_t list, std::string& id);
  int32_t read_list(int32_t list, std::string& ids, int32_t& count);
  int32_t clear_select(int32_t list);
  int32_t form_list(int32_t list, std::string_view ids);
  // A saved list is a record of the account's &SAVEDLISTS& file, one id per line.
  int32_t get_list(int32_t list, std::string_view name);
  size_t list_size(int32_t list) const;

  // ---- sequential files ----
  // code: 0 the record exists, 1 it is new (made on the first write).
  int32_t open_seq(std::string_view file, std::string_view id, bool create, int32_t& handle, int32_t& code);
  int32_t close_seq(int32_t h);
  int32_t read_seq(int32_t h, std::string& line, int32_t& code);
  // code: 0, or 1 when the end of the file came before size bytes.
  int32_t read_blk(int32_t h, int32_t size, std::string& block, int32_t& code);
  int32_t write_seq(int32_t h, std::string_view line, int32_t& code);
  int32_t write_blk(int32_t h, std::string_view block, int32_t& code);
  // origin: 0 the start, 1 the current position, 2 the end.
  int32_t seek(int32_t h, int32_t offset, int32_t origin);
  int32_t weof(int32_t h);
  int32_t seq_timeout(int32_t h, int32_t seconds);

  // ---- server values, queued input, transactions ----
  int32_t get_value(int32_t key, std::string& value);
  int32_t set_value(int32_t key, std::string_view value);
  void queue_input(std::string_view data);
  void clear_input() { input_.clear(); }
  std::deque<std::string>& input() { return input_; }
  // Keys: 1 begin (result: the new level), 2 commit, 3 roll back (result: the level after),
  // 4 the level.
  int32_t transaction(int32_t key, int32_t& result);
  int transaction_level() const { return static_cast<int>(tx_.size()); }
  void set_return_code(int32_t rc) { return_code_ = rc; }

  // A record of the account's VOC, for the command machinery.
  int32_t read_voc(std::string_view id, std::string& record);
  // The VOC (MD) itself, found by its place in the account rather than through its own
  // pointer, which a client may have deleted.
  int32_t voc(std::shared_ptr<Store>& store);

  // ---- for commands, subroutines and indexes ----
  Engine& engine() { return engine_; }
  // The store a VOC name stands for ("DICT name" or dictionary for its dictionary).
  int32_t find_file(bool dictionary, std::string_view name, std::shared_ptr<Store>& store);
  // The type a file of the VOC has (as an open reports it), found without opening it.
  int32_t file_type(std::string_view name, int32_t& type);
  // The VOC name and dictionary flag of an open file; false for a handle that is not open.
  bool file_name(int32_t h, std::string& name, bool& dictionary);
  // A record as this session sees it (its transaction's changes included), without locks. The
  // store checks the id (kBadRecordId); one it accepted already is not checked again.
  int32_t get_record(Store& s, std::string_view id, std::string& record);
  int32_t get_record(Store& s, const RecordId& id, std::string& record);
  int32_t set_list(int32_t list, std::vector<std::string> ids);
  // The ids waiting in a list, not consumed.
  const std::deque<std::string>* list(int32_t list) const;

  // National language support and compiler settings of the session.
  struct Settings {
    std::string map = "DEFAULT";
    std::array<std::string, 5> locales{"DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT"};
    std::string basic_type = "U";  // Vondrel BASICTYPE: U, P, R or M
  };
  Settings& settings() { return settings_; }

 private:
  // The path of a VOC name's file and whether it is a directory; kFileNotFound for a name that
  // is no file of the account.
  int32_t locate_file(bool dictionary, std::string_view name, std::string& path, bool& directory);
  struct OpenFile {
    std::shared_ptr<Store> store;
    std::string name;
    bool dictionary = false;
  };
  struct SeqFile {
    std::shared_ptr<Store> store;
    std::string id;
    int fd = -1;
    int64_t pos = 0;
    int32_t timeout = 0;
    bool took_lock = false;
  };
  struct TxLevel {
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> changes;
    std::map<std::string, std::shared_ptr<Store>> stores;
  };

  OpenFile* file(int32_t h);
  SeqFile* seq(int32_t h);
  int32_t lock_for_read(const Store& s, std::string_view id, int32_t mode, int32_t& code);
  int32_t write_locked(const std::shared_ptr<Store>& s, const RecordId& id, int mode_kind, int32_t mode, int32_t& code,
                       const std::optional<std::string>& record);
  int32_t ensure_seq_fd(SeqFile& f);
  int32_t seq_write(SeqFile& f, std::string_view bytes);
  bool valid_list(int32_t list) const { return list >= 0 && list < kSelectLists; }

  Engine& engine_;
  AccountInfo account_;
  std::string user_name_;
  int user_;
  Abandoned abandoned_;
  std::shared_ptr<Store> voc_;
  std::map<int32_t, OpenFile> files_;
  std::map<int32_t, SeqFile> seqs_;
  std::array<std::deque<std::string>, kSelectLists> lists_;
  std::deque<std::string> input_;
  std::vector<TxLevel> tx_;
  std::vector<std::pair<std::string, std::string>> tx_release_;
  int32_t return_code_ = 0;
  std::array<std::string, 10> user_values_;
  Settings settings_;
};

}  // namespace devserver::engine
