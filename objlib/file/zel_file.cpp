/*
 * Implements the file operations that ZelFile and ZelDictionary share on a server file that is
 * already open. Each client-visible method runs its vt() call through operation() or
 * file_operation(), stores the server's code in the ErrorReporter block and ends with exit_check.
 * operation() and the explicit pending checks here do no server work while an error waits to be
 * read through Error. record_id_ keys every record call, and the lock, blocking and release
 * strategies turn into the mode numbers sent with it. Reads drop the record buffer and replace it
 * with a new ZelDynArray; a Record get creates an empty one on demand.
 */
#include "objlib/file/zel_file.h"

#include <new>
#include <vector>

#include "objlib/common/values.h"
#include "objlib/errors/members.h"
#include "objlib/subroutine/zel_rpc.h"

namespace tavrin {

namespace {

// The server subroutine that reads one named field through the file's dictionary.
constexpr std::string_view kReadNamedFieldRoutine = "-OVORNF";
// The dictionary of every dictionary, opened as a data file.
constexpr std::string_view kDictOfDicts = "DICT.DICT";
// Conversion statuses of VTIConv.
constexpr int32_t kConversionInvalid = 1;
// write_named_field maps kConversionInvalid to kBadDictionaryRecord and kConversionUnknown to
// kConversionFailed.
constexpr int32_t kConversionUnknown = 2;

// Field n (from 1) of a record; empty when it has fewer fields.
std::string_view field_of(std::string_view record, int n) {
  // Skips n-1 field marks. With record "D<FM>3<FM>X": n=2 drops "D<FM>" and returns "3", n=3
  // returns "X", and n=4 fails at the third search and returns empty. n of 1 or less returns the
  // first field.
  for (int i = 1; i < n; ++i) {
    size_t fm = record.find(kFieldMark);
    if (fm == std::string_view::npos) return {};
    record.remove_prefix(fm + 1);
  }
  return record.substr(0, record.find(kFieldMark));
}

}  // namespace

// Keeps only the id-change, after-write and after-read bits, and adds kReleaseExplicitly when
// neither after-write nor after-read is set. An input of kReleaseOnIdChange|kReleaseExplicitly
// keeps both bits. kReleaseAfterWrite|kReleaseExplicitly loses the explicit bit, so explicit
// release never coexists with a release after write or after read.
int32_t normalise_release_strategy(int32_t value) {
  int32_t r = value & (kReleaseOnIdChange | kReleaseAfterWrite | kReleaseAfterRead);
  if ((value & (kReleaseAfterWrite | kReleaseAfterRead)) == 0) r |= kReleaseExplicitly;
  return r;
}

// A lock strategy that valid_lock_strategy rejects falls back to 0, a rejected blocking strategy
// falls back to 2, and the release strategy is always normalised.
FileCore::FileCore(const ErrorClass& errors, const FileSetup& s)
    : ErrorReporter(errors, s.session, s.exception_on_error),
      handle_(s.handle),
      name_(s.name),
      dictionary_(s.dictionary),
      file_type_(s.file_type),
      lock_(valid_lock_strategy(s.lock_strategy) ? s.lock_strategy : 0),
      blocking_(valid_blocking_strategy(s.blocking_strategy) ? s.blocking_strategy : 2),
      release_(normalise_release_strategy(s.release_strategy)) {}

// Closes only when the file is still open, no error is pending and the session can be made
// current. The close result is ignored, and with an error pending no close is attempted.
FileCore::~FileCore() {
  if (open_ && !block().pending && vt().set_session(session()) == 0) vt().close(handle_);
}

// Once a file connection-loss code reaches the exit check, the handle is treated as closed, so the
// destructor and later calls will not use it.
void FileCore::connection_lost(int32_t code) {
  if (is_file_connection_loss(code)) open_ = false;
}

// For a dictionary the name gets a "DICT " prefix, so name "ORDERS" gives "DICT ORDERS". This form
// is what the named-field subroutine and itype receive.
std::string FileCore::file_name() const { return dictionary_ ? "DICT " + name_ : name_; }

void FileCore::set_record_id(std::string id) {
  // Outside the protocol: the release is a courtesy to other sessions, and its failure is
  // nobody's business but the server's.
  if ((release_ & kReleaseOnIdChange) && open_ && !record_id_.empty() && vt().set_session(session()) == 0) {
    vt().release(handle_, length_of(record_id_), record_id_.data(), 0);
  }
  // The new id is stored whether or not the release ran, and whether or not it succeeded.
  record_id_ = std::move(id);
}

// Lock strategy 1 gives 2, strategy 2 gives 4 and anything else gives 0, plus wait(). Strategy 2
// therefore sends 4 + wait().
int32_t FileCore::read_mode() const { return (lock_ == 1 ? 2 : lock_ == 2 ? 4 : 0) + wait(); }
// With the after-write release bit the base is 0, otherwise 5 (3 for delete_mode), always plus
// wait().
int32_t FileCore::write_mode() const { return ((release_ & kReleaseAfterWrite) ? 0 : 5) + wait(); }
int32_t FileCore::delete_mode() const { return ((release_ & kReleaseAfterWrite) ? 0 : 3) + wait(); }

// Created on first use; this stays null when creation fails, and callers then store kNoMemory.
au::ComPtr<ZelDynArray> FileCore::record() {
  if (!record_) record_ = ZelDynArray::create(session(), false);
  return record_;
}

// Always replaces the buffer with a new array. On any failure record_ is left null, kNoMemory is
// stored and the result is false.
bool FileCore::take_record(std::string_view bytes) {
  record_ = ZelDynArray::create(session(), false);
  if (!record_ || !record_->buffer().replace(bytes)) {
    record_.reset();
    store(kNoMemory);
    return false;
  }
  return true;
}

void FileCore::release_after_read() {
  // Runs only after a successful read has been taken into the buffer. Its result is ignored and
  // never stored.
  if (release_ & kReleaseAfterRead) vt().release(handle_, length_of(record_id_), record_id_.data(), 0);
}

// Accepts text directly, or a dispatch object that answers IZelDynArrayInternal, whose Extract
// text is used. Anything else raises a fixed text whatever ExceptionOnError holds, and leaves the
// block untouched.
au::HRESULT FileCore::set_record(const au::Variant& value) {
  const au::Variant& v = value.value();
  std::string bytes;
  if (v.type() == au::VT_BSTR) {
    bytes = bytes_of(v.text());
  } else {
    au::ComPtr<IZelDynArrayInternal> array;
    std::u16string content;
    if (v.type() != au::VT_DISPATCH || v.dispatch() == nullptr ||
        au::failed(au::ComPtr<au::IDispatch>(v.dispatch()).query(&array)) || au::failed(array->get_Extract(&content))) {
      return raise_text(texts::kCannotConvertToDynArray);
    }
    bytes = bytes_of(content);
  }
  au::ComPtr<ZelDynArray> r = record();
  // Fills the current array in place, creating it if needed, instead of making a new one.
  if (!r || !r->buffer().replace(bytes)) store(kNoMemory);
  return exit_check();
}

au::HRESULT FileCore::read() {
  // Dropped before the call, so after a failed read the next Record get yields a new empty array
  // rather than stale data.
  record_.reset();
  VtBuffer rec;
  if (file_operation([&](int32_t* code) {
        return vt().read(handle_, read_mode(), length_of(record_id_), record_id_.data(), rec.get(), code);
      }) &&
      take_record(rec.bytes())) {
    release_after_read();
  }
  return exit_check();
}

au::HRESULT FileCore::read_field(int32_t field) {
  // The pending check comes before the reset, so a pending error leaves the buffer as it was.
  if (block().pending) return exit_check();
  if (field < 0) {
    store(kBadArgument);
    return au::S_OK;
  }
  record_.reset();
  VtBuffer value;
  if (file_operation([&](int32_t* code) {
        return vt().readv(handle_, read_mode(), length_of(record_id_), record_id_.data(), field, value.get(), code);
      }) &&
      take_record(value.bytes())) {
    release_after_read();
  }
  return exit_check();
}

au::HRESULT FileCore::read_named_field(std::string field_name) {
  // Reset before any check, so even a refused call leaves the buffer empty.
  record_.reset();
  if (block().pending) return exit_check();
  if (!open_) {
    store(kFileNotOpen);
    return exit_check();
  }
  if (field_name.empty()) {
    store(kBadArgument);
    return exit_check();
  }
  // Slots of the subroutine call: 0 receives the value, 1 is the file name, 2 the read mode as
  // decimal text, 3 the record id, 4 the field name, 5 receives the status and 6 the error. Slots
  // 0, 5 and 6 are read back after the call.
  std::vector<std::string> args{{}, file_name(), decimal(read_mode()), record_id_, std::move(field_name), {}, {}};
  if (!operation([&] { return call_subroutine(kReadNamedFieldRoutine, args); })) return exit_check();
  const std::string& status = args[5];
  const std::string& error = args[6];
  int32_t st = 0, err = 0;
  // Both outputs must be non-empty, shorter than 20 characters and decimal. Anything else is
  // stored as kCannotParse, and the status is left unchanged.
  if (status.empty() || status.size() >= 20 || error.empty() || error.size() >= 20 || !parse_decimal(status, &st) ||
      !parse_decimal(error, &err)) {
    store(kCannotParse);
    return exit_check();
  }
  if (err != 0) store(err);
  set_status(st);
  // The value is kept both on success and for the two dictionary-related codes. For any other
  // error record_ stays null.
  if ((err == 0 || err == kBadDictionaryRecord || err == kConversionFailed) && take_record(args[0])) {
    release_after_read();
  }
  return exit_check();
}

au::HRESULT FileCore::get_ak_info(std::string index) {
  VtBuffer info;
  // Fills the existing buffer in place; after a failure the buffer keeps its old contents.
  if (file_operation([&] { return vt().indices(handle_, length_of(index), index.data(), info.get()); })) {
    au::ComPtr<ZelDynArray> r = record();
    if (!r || !r->buffer().replace(info.bytes())) store(kNoMemory);
  }
  return exit_check();
}

std::string FileCore::itype(std::string id, std::string itype_id) {
  VtBuffer result;
  const std::string file = file_name();
  if (!file_operation([&] {
        return vt().itype(length_of(file), file.data(), length_of(id), id.data(), length_of(itype_id), itype_id.data(),
                          result.get());
      })) {
    // Empty text on failure; the caller's exit_check reports the stored code.
    return {};
  }
  return std::string(result.bytes());
}

au::HRESULT FileCore::write() {
  // Writes an empty record when no record array has been created yet.
  std::string_view rec = record_ ? record_->buffer().bytes() : std::string_view();
  file_operation([&](int32_t* code) {
    return vt().write(handle_, write_mode(), length_of(record_id_), record_id_.data(), length_of(rec), rec.data(),
                      code);
  });
  return exit_check();
}

au::HRESULT FileCore::write_field(int32_t field, std::string value) {
  file_operation([&](int32_t* code) {
    return vt().writev(handle_, write_mode(), length_of(record_id_), record_id_.data(), field, length_of(value),
                       value.data(), code);
  });
  return exit_check();
}

au::HRESULT FileCore::write_named_field(std::string field_name, std::string value) {
  // The field's dictionary record says where the value goes and how it converts; a failure of
  // any step is stored and nothing is written.
  auto lookup = [&](int32_t* code) -> int32_t {
    int32_t dict = 0, type = 0;
    const std::string_view dict_name = dictionary_ ? kDictOfDicts : std::string_view(name_);
    if (int32_t rc = vt().open(&dict, dictionary_ ? 0 : 1, length_of(dict_name), dict_name.data(), &type); rc != 0) {
      return rc;
    }
    VtBuffer item;
    int32_t lock_code = 0;
    int32_t rc = vt().read(dict, 0, length_of(field_name), field_name.data(), item.get(), &lock_code);
    // Closed before the read result is checked, so a failed read does not leave the dictionary
    // open.
    vt().close(dict);
    if (rc != 0) return rc;
    const std::string_view type_field = field_of(item.bytes(), 1);
    if (type_field.empty()) return kBadDictionaryRecord;
    if (type_field.front() != 'D') return kNotDataDescriptor;
    const std::string_view conversion = field_of(item.bytes(), 3);
    if (!conversion.empty()) {
      VtBuffer converted;
      int32_t conversion_status = 0;
      rc = vt().iconv(length_of(conversion), conversion.data(), length_of(value), value.data(), converted.get(),
                      &conversion_status);
      if (rc != 0) return rc;
      if (conversion_status == kConversionInvalid) return kBadDictionaryRecord;
      if (conversion_status == kConversionUnknown) return kConversionFailed;
      value.assign(converted.bytes());
    }
    const std::string_view location = field_of(item.bytes(), 2);
    int32_t field = 0;
    // Location must be 1 to 9 digits and at least 1. "3" writes field 3, while "0", "+3" and
    // ten-digit values count as a bad dictionary record. The nine-digit limit keeps the value
    // inside int32_t.
    if (location.empty() || location.find_first_not_of("0123456789") != std::string_view::npos || location.size() > 9 ||
        !parse_decimal(location, &field) || field < 1) {
      return kBadDictionaryRecord;
    }
    return vt().writev(handle_, write_mode(), length_of(record_id_), record_id_.data(), field, length_of(value),
                       value.data(), code);
  };
  file_operation(lookup);
  return exit_check();
}

au::HRESULT FileCore::lock_record(int32_t lock_type) {
  // Other lock types return S_OK without touching the server or the block.
  if (lock_type != 1 && lock_type != 2) return au::S_OK;
  // Uses the same 2/4 mapping as read_mode, plus wait().
  const int32_t mode = (lock_type == 1 ? 2 : 4) + wait();
  file_operation(
      [&](int32_t* code) { return vt().record_lock(handle_, mode, length_of(record_id_), record_id_.data(), code); });
  return exit_check();
}

au::HRESULT FileCore::unlock_record() {
  file_operation([&] { return vt().release(handle_, length_of(record_id_), record_id_.data(), 0); });
  return exit_check();
}

au::HRESULT FileCore::lock_file() {
  file_operation([&](int32_t* code) { return vt().file_lock(handle_, code); });
  return exit_check();
}

au::HRESULT FileCore::unlock_file() {
  file_operation([&](int32_t* code) { return vt().file_unlock(handle_, code); });
  return exit_check();
}

au::HRESULT FileCore::delete_record() {
  // The id is handed over as a length and pointer into record_id_, with delete_mode deciding
  // release and wait.
  VTBuffer id{length_of(record_id_), record_id_.data()};
  file_operation([&](int32_t* code) { return vt().remove(handle_, delete_mode(), &id, code); });
  return exit_check();
}

au::HRESULT FileCore::clear_file() {
  file_operation([&] { return vt().clear_file(handle_); });
  return exit_check();
}

au::HRESULT FileCore::close_file() {
  // Unlike the other operations, this checks open_ itself and stores kFileNotOpen when the file is
  // already closed.
  if (block().pending) return exit_check();
  if (!open_) {
    store(kFileNotOpen);
    return exit_check();
  }
  operation([&] { return vt().close(handle_); });
  // Whatever the server answered, the handle is not to be used again.
  open_ = false;
  return exit_check();
}

// Reads field `field` of record RecordId. It returns empty text on failure, and the caller's
// exit_check reports the code.
std::string FileCore::dictionary_field(int32_t field) {
  VtBuffer value;
  if (!file_operation([&](int32_t* code) {
        return vt().readv(handle_, read_mode(), length_of(record_id_), record_id_.data(), field, value.get(), code);
      })) {
    return {};
  }
  return std::string(value.bytes());
}

// Goes through write_field, so write_mode and the release strategy apply as for WriteField.
au::HRESULT FileCore::set_dictionary_field(int32_t field, std::string value) { return write_field(field, value); }

}  // namespace tavrin
