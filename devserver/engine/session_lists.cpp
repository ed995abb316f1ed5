// Session: select lists 0 to 10, and saved lists (records of the account's &SAVEDLISTS& file).
#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"

namespace devserver::engine {

// Replaces the list with every id of the file, in the order the store lists them; an invalid list
// number is checked before the handle.
int32_t Session::select(int32_t h, int32_t list) {
  if (!valid_list(list)) return kBadListNumber;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  std::vector<std::string> ids;
  if (int32_t st = f->store->ids(ids); st != kOk) return st;
  lists_[static_cast<size_t>(list)].assign(ids.begin(), ids.end());
  return kOk;
}

// Consumes ids from the front, one per call, until kListExhausted.
int32_t Session::read_next(int32_t list, std::string& id) {
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  if (l.empty()) return kListExhausted;
  id = std::move(l.front());
  l.pop_front();
  return kOk;
}

// Hands over the whole list at once and empties it: ids A, B and C give "A", "B" and "C" joined by
// field marks and count 3. An empty list gives kListExhausted and leaves ids as it was.
int32_t Session::read_list(int32_t list, std::string& ids, int32_t& count) {
  count = 0;
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  if (l.empty()) return kListExhausted;
  ids.clear();
  for (const auto& id : l) {
    if (count++ != 0) ids += kFieldMark;
    ids += id;
  }
  l.clear();
  return kOk;
}

int32_t Session::clear_select(int32_t list) {
  if (!valid_list(list)) return kBadListNumber;
  lists_[static_cast<size_t>(list)].clear();
  return kOk;
}

int32_t Session::form_list(int32_t list, std::string_view ids) {
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  l.clear();
  // An empty string gives an empty list instead of being split.
  if (ids.empty()) return kOk;
  for (auto id : split_marks(ids, kFieldMark)) l.emplace_back(id);
  return kOk;
}

int32_t Session::get_list(int32_t list, std::string_view name) {
  if (!valid_list(list)) return kBadListNumber;
  std::shared_ptr<Store> s;
  if (find_file(false, kSavedListsFile, s) != kOk) return kSavedListNotFound;
  std::string record;
  // The list is cleared only after the read succeeds, so a missing saved list leaves the old list
  // in place.
  int32_t st = s->read(name, record);
  if (st == kRecordNotFound || st == kBadRecordId) return kSavedListNotFound;
  if (st != kOk) return st;
  auto& l = lists_[static_cast<size_t>(list)];
  l.clear();
  // Empty entries are skipped: a record "A", "", "B" gives the two ids A and B.
  for (auto id : split_marks(record, kFieldMark))
    if (!id.empty()) l.emplace_back(id);
  return kOk;
}

int32_t Session::set_list(int32_t list, std::vector<std::string> ids) {
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  l.assign(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
  return kOk;
}

// nullptr for a list number outside 0 to kSelectLists - 1.
const std::deque<std::string>* Session::list(int32_t list) const {
  return valid_list(list) ? &lists_[static_cast<size_t>(list)] : nullptr;
}

size_t Session::list_size(int32_t list) const {
  return valid_list(list) ? lists_[static_cast<size_t>(list)].size() : 0;
}

}  // namespace devserver::engine
