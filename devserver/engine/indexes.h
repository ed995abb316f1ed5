// Secondary indexes on a field (a dictionary name, or Fn for field n). Their definitions are
// records of the account's hashed file &INDICES& (made on first use), one per index: the file's
// VOC name, the index name and whether BUILD.INDEX has run. The values are taken from the file
// when they are asked for, so an index can never disagree with its file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/engine/session.h"

namespace devserver::engine {

struct IndexDef {
  std::string file;
  std::string name;
  bool built = false;
};

// message receives what a person should read (also for refusals that are not statuses).
int32_t create_index(Session& s, std::string_view file, std::string_view name, std::string& message);
// name "ALL": every index of the file. count: how many were built / deleted.
int32_t build_index(Session& s, std::string_view file, std::string_view name, int& count);
int32_t delete_index(Session& s, std::string_view file, std::string_view name, int& count);
int32_t list_indexes(Session& s, std::string_view file, std::vector<IndexDef>& out);

// One index's definition: kOk, or kIndexNotFound.
int32_t find_index(Session& s, std::string_view file, std::string_view name, IndexDef& def);

// Value -> ids (in id order), from every record of the file.
int32_t index_entries(Session& s, std::string_view file, std::string_view name,
                      std::map<std::string, std::vector<std::string>>& entries, std::string& why);

// Procedure code 49: ids whose index value equals value, or (all) the index's distinct values.
// code: 1 when the list came out empty, else 0.
int32_t select_index(Session& s, int32_t h, int32_t list, std::string_view name, std::string_view value, bool all,
                     int32_t& code);
// Procedure code 27: the file's index names (empty name), or one index's facts: field name,
// dictionary type (D, I or F), built (1/0), number of distinct values, field-mark separated.
int32_t index_info(Session& s, int32_t h, std::string_view name, std::string& out);

}  // namespace devserver::engine
