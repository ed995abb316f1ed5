// The internal state block of the transaction and NLS map objects: a block of the call-level
// library's allocator that binds the object to its session. When it cannot be had the object
// still exists (its creator holds it) but every member that needs the state raises instead.
#pragma once

#include <cstdint>

#include "objlib/vt.h"

namespace tavrin {

class InternalState {
 public:
  explicit InternalState(int32_t session) : session_(static_cast<int32_t*>(vt().calloc(sizeof(int32_t)))) {
    if (session_ != nullptr) *session_ = session;
  }
  InternalState(const InternalState&) = delete;
  InternalState& operator=(const InternalState&) = delete;
  ~InternalState() {
    if (session_ != nullptr) vt().free(session_);
  }

  bool lost() const { return session_ == nullptr; }
  int32_t session() const { return session_ != nullptr ? *session_ : 0; }

 private:
  int32_t* session_;
};

}  // namespace tavrin
