/*
 * Implements the automation object for one sequential-file handle of the session. Every read,
 * write, seek, end-of-file and timeout call goes through seq_operation. That helper does nothing
 * while a call is pending, stores kFileNotOpen once the file is closed, and otherwise runs the
 * vt() call through operation. open_ starts true and is cleared by close and by connection_lost
 * for a connection-loss code. The destructor closes the handle only when open_ is still set,
 * nothing is pending and the session can be selected. read_blk sizes each request from the length
 * of the previous block.
 */
#include "objlib/seqfile/zel_seq_file.h"

#include <new>

#include "objlib/common/values.h"
#include "objlib/errors/members.h"

namespace tavrin {

const ErrorClass& ZelSeqFile::errors() {
  static const ErrorClass c{kClsidZelSeqFile, texts::kSeqFile};
  return c;
}

au::ComPtr<ZelSeqFile> ZelSeqFile::create(int32_t session, bool exception_on_error, int32_t handle, std::string file,
                                          std::string id, int32_t status) {
  // new (std::nothrow) yields nullptr instead of throwing, so a failed allocation reaches the
  // caller as a null pointer inside the ComPtr.
  auto* f = new (std::nothrow) ZelSeqFile(session, exception_on_error, handle, std::move(file), std::move(id));
  // Keeps the status of the open call, so Status reflects it as soon as the object exists.
  if (f != nullptr) f->set_status(status);
  return au::ComPtr<ZelSeqFile>::adopt(f);
}

ZelSeqFile::~ZelSeqFile() {
  // The conditions are tested in order: open, not pending, then set_session succeeding. A closed
  // file, a pending call or a failed session switch each skips the close.
  if (open_ && !block().pending && vt().set_session(session()) == 0) vt().close_seq(handle_);
}

void ZelSeqFile::connection_lost(int32_t code) {
  // Only codes that is_seqfile_connection_loss accepts mark the file closed; any other code leaves
  // open_ as it is.
  if (is_seqfile_connection_loss(code)) open_ = false;
}

std::u16string ZelSeqFile::read_blk() {
  // read_size_ is 0 before the first block and after an empty or failed one; a request is then for
  // kDefaultReadSize (2048) bytes.
  const int32_t size = read_size_ > 0 ? read_size_ : kDefaultReadSize;
  VtBuffer data;
  bool called = false;
  seq_operation([&](int32_t* code) {
    called = true;
    return vt().read_blk(handle_, data.get(), size, code);
  });
  // called stays false when seq_operation returned before running the lambda (pending or closed),
  // so nothing was read and read_size_ keeps its value.
  if (!called) return {};
  // The next block asks for as many bytes as this one brought (2048 again after nothing).
  read_size_ = block().error == 0 ? data.get()->length : 0;
  return widen(data.bytes());
}

std::string ZelSeqFile::read_line() {
  VtBuffer line;
  // An empty string comes back whenever the call was skipped or failed; the reason is in the
  // stored status.
  if (!seq_operation([&](int32_t* code) { return vt().read_seq(handle_, line.get(), code); })) return {};
  return std::string(line.bytes());
}

au::HRESULT ZelSeqFile::write_blk(std::string data) {
  // The helper's result is ignored here; exit_check reports whatever seq_operation or the call
  // stored.
  seq_operation([&](int32_t* code) { return vt().write_blk(handle_, length_of(data), data.data(), code); });
  return exit_check();
}

au::HRESULT ZelSeqFile::write_line(std::string line) {
  seq_operation([&](int32_t* code) { return vt().write_seq(handle_, length_of(line), line.data(), code); });
  return exit_check();
}

au::HRESULT ZelSeqFile::file_seek(int32_t rel_pos_flag, int32_t bytes) {
  // Any flag other than 1 or 2 counts as 0, from the start; for example, a flag of 7 seeks from
  // the start.
  const int32_t flag = rel_pos_flag == 1 || rel_pos_flag == 2 ? rel_pos_flag : 0;
  seq_operation([&] { return vt().seek(handle_, bytes, flag); });
  return exit_check();
}

au::HRESULT ZelSeqFile::write_eof() {
  seq_operation([&] { return vt().weof_seq(handle_); });
  return exit_check();
}

au::HRESULT ZelSeqFile::close() {
  if (block().pending) return exit_check();
  // Closing a second time stores kFileNotOpen and makes no server call.
  if (!open_) {
    store(kFileNotOpen);
    return exit_check();
  }
  // Calls operation directly because open_ was checked just above. open_ is cleared even when the
  // close fails, so later calls report not open and the destructor does not close again.
  operation([&] { return vt().close_seq(handle_); });
  open_ = false;
  return exit_check();
}

au::HRESULT ZelSeqFile::set_timeout(int32_t seconds) {
  // timeout_ changes only when the server accepted the new value, so Timeout reads back the last
  // value that was accepted.
  if (seq_operation([&] { return vt().time_out(handle_, seconds); })) timeout_ = seconds;
  return exit_check();
}

namespace {
// The downcast is valid only because this member table is registered for ZelSeqFile objects.
ZelSeqFile& seq(au::IDispatch& d) { return static_cast<ZelSeqFile&>(d); }
}  // namespace

const au::InterfaceInfo& ZelSeqFile::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::kGet;
  using au::kMethod;
  using au::kPut;
  using au::S_OK;
  using au::Variant;
  using au::VT_BOOL;
  using au::VT_BSTR;
  using au::VT_EMPTY;
  using au::VT_I4;
  // Built once on the first call and shared by every ZelSeqFile object.
  static const au::InterfaceInfo info(
      kIidIZelSeqFile, u"IZelSeqFile", u"A record read and written as a byte stream",
      {
          error_member<ZelSeqFile>(1),
          exception_on_error_get<ZelSeqFile>(2),
          exception_on_error_put<ZelSeqFile>(2),
          {u"Identifier",
           3,
           kGet,
           {},
           VT_I4,
           u"The sequential-file handle",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(seq(d).handle());
             return S_OK;
           }},
          {u"ReadSize",
           4,
           kGet,
           {},
           VT_I4,
           u"Bytes the next ReadBlk asks for (2048 when 0)",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(seq(d).read_size());
             return S_OK;
           }},
          {u"ReadSize",
           4,
           kPut,
           {},
           VT_I4,
           u"Bytes the next ReadBlk asks for (2048 when 0)",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // set_read_size ignores values of 0 or less, so a client cannot put 0. ReadSize reads
             // as 0 only before the first block or after an empty or failed one.
             seq(d).set_read_size(a[0].i4());
             return S_OK;
           }},
          status_member<ZelSeqFile>(5),
          {u"FileName",
           6,
           kGet,
           {},
           VT_BSTR,
           u"The file name as opened",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = text_of(seq(d).file_name());
             return S_OK;
           }},
          {u"Timeout",
           7,
           kGet,
           {},
           VT_I4,
           u"Seconds a block read waits",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(seq(d).timeout());
             return S_OK;
           }},
          {u"Timeout",
           7,
           kPut,
           {},
           VT_I4,
           u"Seconds a block read waits",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return seq(d).set_timeout(a[0].i4()); }},
          {u"RecordId",
           8,
           kGet,
           {},
           VT_BSTR,
           u"The record id as opened",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = text_of(seq(d).record_id());
             return S_OK;
           }},
          {u"ReadBlk",
           9,
           kMethod,
           {},
           VT_BSTR,
           u"Reads a block of ReadSize bytes",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // The text is taken before exit_check runs, so the block comes back together with the
             // call's outcome.
             r = Variant(seq(d).read_blk());
             return seq(d).exit_check();
           }},
          {u"ReadLine",
           10,
           kMethod,
           {},
           VT_BSTR,
           u"Reads a line",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = text_of(seq(d).read_line());
             return seq(d).exit_check();
           }},
          {u"WriteBlk",
           11,
           kMethod,
           {{u"StringValue", VT_BSTR}},
           VT_EMPTY,
           u"Writes a block",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return seq(d).write_blk(bytes_of(a[0].text())); }},
          {u"WriteLine",
           12,
           kMethod,
           {{u"StringValue", VT_BSTR}},
           VT_EMPTY,
           u"Writes a line",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return seq(d).write_line(bytes_of(a[0].text())); }},
          {u"CloseSeqFile",
           13,
           kMethod,
           {},
           VT_EMPTY,
           u"Closes the sequential file",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return seq(d).close(); }},
          {u"FileSeek",
           14,
           kMethod,
           {{u"relPosFlag", VT_I4}, {u"numBytes", VT_I4}},
           VT_EMPTY,
           u"Moves the position: flag 0 from the start, 1 from here, 2 from the end",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return seq(d).file_seek(a[0].i4(), a[1].i4()); }},
          {u"WriteEOF",
           15,
           kMethod,
           {},
           VT_EMPTY,
           u"Ends the file at the position",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return seq(d).write_eof(); }},
          {u"IsOpen",
           16,
           kMethod,
           {},
           VT_BOOL,
           u"Whether the sequential file is open",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // Reports the local open_ flag without making a server call.
             r = Variant(seq(d).is_open());
             return S_OK;
           }},
      });
  return info;
}

}  // namespace tavrin
