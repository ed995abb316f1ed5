// ZelSelectList: one of the server session's numbered select lists. It holds only the list
// number, so several objects for the same number act on the same server list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objlib/dynarray/zel_dyn_array.h"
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

  au::HRESULT clear_list();
  // The next id; empty at the end of the list (not an error) or on failure.
  au::HRESULT next(std::string* id);
  au::HRESULT select(const au::Variant& file);
  au::HRESULT get_list(std::string name);
  // Always a new array (null only for lack of memory, which raises).
  au::HRESULT read_list(au::ComPtr<ZelDynArray>* out);
  au::HRESULT form_list(const au::Variant& ids);
  au::HRESULT save_list(std::string_view name);
  // value null: the values of the index (SelectAlternateKey); else the ids whose index value
  // matches (SelectMatchingAk).
  au::HRESULT select_index(const au::Variant& file, std::string_view index, const std::string* value);

 private:
  ZelSelectList(int32_t session, bool exception_on_error, int32_t list)
      : ErrorReporter(errors(), session, exception_on_error), list_(list) {}
  ~ZelSelectList() override = default;

  // The file handle of a file or dictionary object of this library; raises `missing` for no
  // object and the cannot-open-file error for any other object.
  au::HRESULT file_handle(const au::Variant& file, std::u16string_view missing, int32_t* handle);

  int32_t list_;
  bool last_record_read_ = false;
};

// Whether a list name can stand in a SAVE.LIST command as one word: a blank, quote, control
// byte or mark would let the name change what the command does.
bool plain_list_name(std::string_view name);

}  // namespace tavrin
