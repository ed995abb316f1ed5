// ZelSeqFile: one record of a directory-type file read and written as a byte stream, by
// blocks or lines, with seeking and an end-of-file mark. Made only by the session.
#pragma once

#include <cstdint>
#include <string>

#include "objlib/errors/errors.h"
#include "objlib/ids.h"

namespace tavrin {

// The block size ReadBlk asks for while ReadSize is 0.
inline constexpr int32_t kDefaultReadSize = 2048;

class ZelSeqFile final : public au::DispatchObject<ZelSeqFile>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelSeqFile> create(int32_t session, bool exception_on_error, int32_t handle, std::string file,
                                       std::string id, int32_t status);

  int32_t handle() const { return handle_; }
  bool is_open() const { return open_; }
  const std::string& file_name() const { return file_; }
  const std::string& record_id() const { return id_; }
  int32_t read_size() const { return read_size_; }
  void set_read_size(int32_t size) {
    if (size > 0) read_size_ = size;
  }
  int32_t timeout() const { return timeout_; }

  // As text straight from the call-level block: a program is a megabyte, and every copy of it
  // touches fresh pages.
  std::u16string read_blk();
  std::string read_line();
  au::HRESULT write_blk(std::string block);
  au::HRESULT write_line(std::string line);
  au::HRESULT file_seek(int32_t rel_pos_flag, int32_t bytes);
  au::HRESULT write_eof();
  au::HRESULT close();
  au::HRESULT set_timeout(int32_t seconds);

 protected:
  void connection_lost(int32_t code) override;

 private:
  ZelSeqFile(int32_t session, bool exception_on_error, int32_t handle, std::string file, std::string id)
      : ErrorReporter(errors(), session, exception_on_error),
        handle_(handle),
        file_(std::move(file)),
        id_(std::move(id)) {}
  ~ZelSeqFile() override;

  template <class Call>
  bool seq_operation(Call&& call) {
    if (block().pending) return false;
    if (!open_) {
      store(kFileNotOpen);
      return false;
    }
    return operation(std::forward<Call>(call));
  }

  int32_t handle_;
  bool open_ = true;
  std::string file_;
  std::string id_;
  int32_t read_size_ = 0;
  int32_t timeout_ = 0;
};

}  // namespace tavrin
