// Session: what commands and clients read and set of the session: server values, queued input
// (DATA) and the return code.
#include <cstdlib>

#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/text.h"

namespace devserver::engine {

int32_t Session::get_value(int32_t key, std::string& value) {
  switch (key) {
    case 1: value = account_.name; return kOk;
    case 2: value = account_.path; return kOk;
    case 3: value = user_name_; return kOk;
    case 4: value = std::to_string(user_); return kOk;
    // Empty outside a transaction: clients test the value for emptiness, not for "0".
    case 5: value = tx_.empty() ? std::string() : std::to_string(tx_.size()); return kOk;
    case 6: value = text::upper(kind_name(account_.kind)); return kOk;
    case 7: value = std::to_string(input_.size()); return kOk;
    case 8: value = std::to_string(return_code_); return kOk;
    case 9: value = std::to_string(lists_[0].size()); return kOk;
    case 11: value = std::to_string(tx_.size()); return kOk;
    case 12: value = std::to_string(engine_.locks().waiting()); return kOk;
    default:
      if (key >= 20 && key < 30) {
        value = user_values_[static_cast<size_t>(key - 20)];
        return kOk;
      }
      return kBadKey;
  }
}

int32_t Session::set_value(int32_t key, std::string_view value) {
  if (key == 8) {
    char* end = nullptr;
    std::string v(value);
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return kBadRequest;
    return_code_ = static_cast<int32_t>(n);
    return kOk;
  }
  if (key >= 20 && key < 30) {
    user_values_[static_cast<size_t>(key - 20)] = value;
    return kOk;
  }
  return kBadKey;
}

void Session::queue_input(std::string_view data) {
  // Each line of queued data answers one prompt.
  for (auto line : split_marks(data, '\n')) input_.emplace_back(line);
}

}  // namespace devserver::engine
