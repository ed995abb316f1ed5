// The recent-file list: RecentFiles\RecentFile0 (newest) to RecentFile19, each a multi-string
// of connection name, file name and program name. Menus show an entry as its three names
// joined by "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace penlow {

inline constexpr size_t kMaxRecentFiles = 20;

struct RecentFilesRead {
  long status = 0;                    // the store's status; 2 (not found) when the key is missing
  std::vector<std::string> captions;  // in enumeration order, at most 20
};

// The captions of the stored entries, index 0 to at most 19, stopping at the first index that
// has no value.
RecentFilesRead ReadRecentFiles();

// Puts connection/file/program at the top of the list: every entry moves one place down until
// the one equal to the new entry (which is thereby removed) or the end; at most 20 are kept.
// Returns the store's status.
long AddRecentFileEntry(std::string_view connection, std::string_view file, std::string_view program);

// The value data of an entry: the three names, each followed by a NUL, and one more NUL.
std::string RecentFileEntry(std::string_view connection, std::string_view file, std::string_view program);
// The menu caption of a value's data: without its closing NULs, every other NUL made "/".
std::string RecentFileCaption(std::string_view data);

// How a menu shows a caption: at most max_chars characters, a longer one shortened in the
// middle with "...", so that both the connection and the program stay readable.
std::string ElideMiddle(std::string_view caption, size_t max_chars);
inline constexpr size_t kRecentFileMenuChars = 60;

struct RecentFileTarget {
  std::string connection, file, program;
};
// A caption split at "/" into connection, file and program (missing parts are empty).
RecentFileTarget SplitRecentFileCaption(std::string_view caption);

}  // namespace penlow
