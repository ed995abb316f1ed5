// ZelSelectList: one of the server session's numbered select lists. So far it fills the list
// from a file and walks it id by id; the other list operations come with the rest of it.
#pragma once

#include <cstdint>
#include <string>

#include "objlib/errors/errors.h"
#include "objlib/ids.h"

namespace tavrin {

class ZelSelectList final : public au::DispatchObject<ZelSelectList>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelSelectList> create(int32_t session, bool exception_on_error, int32_t list);

  int32_t list() const { return list_; }
  bool last_record_read() const { return last_record_read_; }

  // The next id; the end of the list is no error: empty, with the last-record-read flag set.
  std::u16string next();
  // Fills the list with every record id of a file or dictionary object.
  au::HRESULT select(const au::Variant& file);

 private:
  ZelSelectList(int32_t session, bool exception_on_error, int32_t list)
      : ErrorReporter(errors(), session, exception_on_error), list_(list) {}
  ~ZelSelectList() override = default;

  int32_t list_;
  bool last_record_read_ = false;
};

}  // namespace tavrin
