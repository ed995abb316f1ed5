// How every server-backed object of the library reports failures: the status block, the
// operation protocol, the exit check and the raised error objects.
//
// A class derives from ErrorReporter (beside its DispatchObject base), runs each call-level
// operation through operation(), ends each client-visible method with exit_check(), and takes
// its Error / Status / ExceptionOnError members from errors/members.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "objlib/errors/error_texts.h"
#include "objlib/vt.h"
#include "platform/automation/automation.h"

namespace tavrin {

namespace au = platform::automation;

// What a class's raised errors carry: the registry's ProgID for clsid as the source (empty
// when the class is not registered) and the description.
struct ErrorClass {
  au::Guid clsid;
  std::u16string_view description;
};

// Connection-loss codes: after one of these the object's server state is gone.
bool is_session_connection_loss(int32_t code);  // the protocol's connection-loss codes, 39120, any RPC status
bool is_file_connection_loss(int32_t code);     // the session's set and 30095
bool is_seqfile_connection_loss(int32_t code);  // the file's set and a sequential file's loss

struct StatusBlock {
  int32_t session = 0;
  int32_t error = 0;
  int32_t status = 0;
  // Set by every non-zero code stored; cleared only by acknowledging (or by raising).
  bool pending = false;
};

class ErrorReporter {
 public:
  explicit ErrorReporter(const ErrorClass& cls, int32_t session = 0, bool exception_on_error = false)
      : class_(&cls), exception_on_error_(exception_on_error) {
    block_.session = session;
  }
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;

  const StatusBlock& block() const { return block_; }
  int32_t session() const { return block_.session; }
  void set_session(int32_t session) { block_.session = session; }

  // Stores a result code; a non-zero one sets the pending flag (0 never clears it).
  void store(int32_t code) {
    block_.error = code;
    if (code != 0) block_.pending = true;
  }
  void set_status(int32_t status) { block_.status = status; }

  // The operation protocol. With an error pending nothing is done (false). Otherwise the
  // object's session becomes current and `call` runs; its result is stored. A call taking an
  // int32_t* gets the secondary output, which becomes the status. True when the call ran and
  // returned 0.
  // The first two steps of the protocol alone: false (and nothing done) with an error pending;
  // else the object's session becomes current, its failure stored.
  bool begin() {
    if (block_.pending) return false;
    if (int32_t rc = vt().set_session(block_.session); rc != 0) {
      store(rc);
      return false;
    }
    return true;
  }

  template <class Call>
  bool operation(Call&& call) {
    if (!begin()) return false;
    int32_t rc = 0;
    if constexpr (std::is_invocable_v<Call, int32_t*>) {
      int32_t status = 0;
      rc = call(&status);
      block_.status = status;
    } else {
      rc = call();
    }
    store(rc);
    return rc == 0;
  }

  // The check at the end of every client-visible method that can fail: S_OK, or
  // DISP_E_EXCEPTION with the thread's error information set.
  au::HRESULT exit_check();

  // The Error property: the code, acknowledged.
  int32_t acknowledge() {
    block_.pending = false;
    return block_.error;
  }

  // -1 when set, 0 when clear.
  int16_t exception_on_error() const { return exception_on_error_ ? -1 : 0; }
  // Only -1 sets it; every other value clears it.
  void set_exception_on_error(int32_t value) { exception_on_error_ = value == -1; }

  // Raises the class's error (without touching the block).
  au::HRESULT raise() const;
  // Raises an error with a fixed text, whatever ExceptionOnError holds.
  au::HRESULT raise_text(std::u16string_view text) const;

 protected:
  virtual ~ErrorReporter() = default;
  // Called by the exit check with the pending code, so that the class can act on the
  // connection-loss codes it knows (see the predicates above).
  virtual void connection_lost(int32_t /*code*/) {}

 private:
  const ErrorClass* class_;
  StatusBlock block_;
  bool exception_on_error_;
};

// The source of a class's raised errors: the ProgID the registry holds for clsid, or empty.
std::u16string error_source(const au::Guid& clsid);
// Raises an automation error object: empty IID, the source, the description, DISP_E_EXCEPTION.
au::HRESULT raise_class_error(const au::Guid& clsid, std::u16string_view description);

// The value written to an ExceptionOnError property as the 32-bit number it stands for:
// numbers as they are, Booleans -1/0, "True"/"False".
au::HRESULT exception_on_error_value(const au::Variant& v, int32_t* out);

}  // namespace tavrin
