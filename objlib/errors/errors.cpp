/*
 * Builds numbered error texts and sorts status codes into session, file and sequential-file
 * connection losses, each class including the one before it. It raises automation errors whose
 * source is the class's ProgID. ErrorReporter::exit_check decides, at the end of a call, whether a
 * pending error is raised or only kept.
 */
#include "objlib/errors/errors.h"

#include <string>

#include "objlib/common/values.h"

namespace tavrin {

// The digits are ASCII and are widened byte by byte, so 14012 with kOutOfMemory gives "14012 -
// IDS_OUTOFMEMORY - Tavrin Out of Memory".
std::u16string numbered(int32_t code, std::u16string_view text) {
  std::string digits = decimal(code);
  std::u16string out(digits.begin(), digits.end());
  out += u" - ";
  out += text;
  return out;
}

bool is_session_connection_loss(int32_t code) {
  // The RPC status range is checked inclusively at both ends.
  return code == zelrpc::kConnectionLost || code == zelrpc::kServerConnectionLost ||
         code == zelrpc::kServerSessionEnded || code == VT_NO_SESSION ||
         (code >= zelrpc::kRpcStatusFirst && code <= zelrpc::kRpcStatusLast);
}

bool is_file_connection_loss(int32_t code) { return code == kFileNotOpen || is_session_connection_loss(code); }

bool is_seqfile_connection_loss(int32_t code) {
  return code == zelrpc::kSeqConnectionLost || is_file_connection_loss(code);
}

std::u16string error_source(const au::Guid& clsid) {
  std::string progid;
  // A null class id, or a failed ProgID lookup, gives an empty source rather than an error.
  if (clsid == au::kNullGuid || au::failed(au::progid_from_clsid(clsid, &progid))) return {};
  return au::from_utf8(progid);
}

au::HRESULT raise_class_error(const au::Guid& clsid, std::u16string_view description) {
  return au::raise_error(error_source(clsid), std::u16string(description), au::DISP_E_EXCEPTION, au::kNullGuid);
}

au::HRESULT ErrorReporter::raise() const { return raise_class_error(class_->clsid, class_->description); }

au::HRESULT ErrorReporter::raise_text(std::u16string_view text) const { return raise_class_error(class_->clsid, text); }

au::HRESULT ErrorReporter::exit_check() {
  if (!block_.pending) return au::S_OK;
  if (block_.error == kNoMemory) {
    // Out of memory is raised whatever ExceptionOnError holds: a client that polls Error
    // could not do anything useful with an object that failed half-way for lack of memory.
    block_.pending = false;
    return raise_text(numbered(kNoMemory, texts::kOutOfMemory));
  }
  // Server argument statuses are rewritten before any further check. For example, 33205 or 30010
  // becomes 40003.
  if (block_.error == kServerBadArgument ||
      (block_.error >= kServerArgumentRangeFirst && block_.error <= kServerArgumentRangeLast))
    block_.error = kBadArgument;
  if (block_.error != 0) connection_lost(block_.error);
  // Without ExceptionOnError, pending stays set and only the code remains for the client to read.
  if (exception_on_error_ && block_.error != 0) {
    block_.pending = false;
    return raise();
  }
  return au::S_OK;
}

au::HRESULT exception_on_error_value(const au::Variant& v, int32_t* out) {
  int32_t n = 0;
  // Integer conversion is tried first. If it fails, a boolean True becomes -1 and False becomes 0.
  // If both fail, the integer conversion's HRESULT is returned.
  au::HRESULT hr = au::to_i4(v, &n);
  if (au::failed(hr)) {
    bool b = false;
    if (au::failed(au::to_bool(v, &b))) return hr;
    n = b ? -1 : 0;
  }
  *out = n;
  return au::S_OK;
}

}  // namespace tavrin
