// The editor's own files outside the settings store: the local history of saved programs and
// the recovery files of unsaved ones. Both live under the user's data folder and are written
// whole to a temporary file and renamed, so that a crash leaves the old file or the new one.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

// $PENLOW_DATA_HOME, else $XDG_DATA_HOME/penlow, else ~/.local/share/penlow.
std::filesystem::path UserDataFolder();

// Writes bytes to path through a temporary file in the same folder and a rename; the folder is
// made when missing. False with why set when anything failed (nothing half-written remains).
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* why);
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// A name the file system takes as one plain component whatever bytes it holds: letters, digits,
// "-" and "_" stay, every other byte is %XX, so no name can climb out of its folder or clash.
std::string FolderName(std::string_view name);

// ---- local history ----

struct HistoryEntry {
  std::filesystem::path path;
  std::chrono::system_clock::time_point time;
};

// Where the copies are kept: history under the user's data folder.
std::filesystem::path HistoryFolder();

// The setting Options\LocalHistory: how many copies are kept of each program.
inline constexpr std::string_view kLocalHistory = "LocalHistory";

// The copies a save replaced, per connection, file and program, newest first.
class LocalHistory {
 public:
  explicit LocalHistory(std::filesystem::path root) : root_(std::move(root)) {}
  static constexpr int kDefaultLimit = 20;

  // Keeps text as the copy replaced at `when`, then drops the oldest beyond limit.
  bool Keep(std::string_view connection, std::string_view file, std::string_view program, std::string_view text,
            std::chrono::system_clock::time_point when, int limit, std::string* why);
  std::vector<HistoryEntry> List(std::string_view connection, std::string_view file, std::string_view program) const;

 private:
  std::filesystem::path Folder(std::string_view connection, std::string_view file, std::string_view program) const;
  std::filesystem::path root_;
};

// The number of copies a stored Options\LocalHistory keeps: 1 to 1000, else the default.
int HistoryLimitOf(std::string_view setting);

// ---- recovery of unsaved text ----

// What a window held: enough to open it again as it was.
struct RecoveryRecord {
  std::string connection, databaseType, file, program;
  bool named = false;
  std::string caption;
  // The server's copy the window was based on, so that its save is still checked.
  bool hasBaseline = false;
  std::string baseline;
  std::string text;
  bool operator==(const RecoveryRecord&) const = default;
};

// A record left by an editor that is no longer running.
struct RecoveredProgram {
  std::filesystem::path path;
  RecoveryRecord record;
  std::filesystem::file_time_type written;
};

std::string EncodeRecovery(const RecoveryRecord& r);
// Nothing for bytes that are not a whole record of this format.
std::optional<RecoveryRecord> DecodeRecovery(std::string_view bytes);

// The recovery files of this process: one per modified window, in a folder shared by every
// running editor. Each process holds a lock on a file of its own for its whole run; the files of
// a process whose lock can be taken belong to an editor that ended without removing them.
class RecoveryStore {
 public:
  explicit RecoveryStore(std::filesystem::path folder);
  ~RecoveryStore();
  RecoveryStore(const RecoveryStore&) = delete;
  RecoveryStore& operator=(const RecoveryStore&) = delete;

  // Makes the folder and takes this process's lock; false with why when it cannot.
  bool Open(std::string* why);
  bool Write(int slot, const RecoveryRecord& r, std::string* why);
  void Remove(int slot);
  // Every record of an editor that is gone, oldest first; unreadable ones are left alone.
  std::vector<RecoveredProgram> Orphans() const;
  // Removes a record Orphans gave, and the lock file of its process when it was the last.
  static void Discard(const RecoveredProgram& p);

 private:
  std::filesystem::path PathOf(int slot) const;
  std::filesystem::path folder_;
  std::string prefix_;  // this process's file names start with it
  int lockFd_ = -1;
};

}  // namespace penlow
