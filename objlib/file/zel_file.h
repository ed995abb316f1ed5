// ZelFile and ZelDictionary: record-level access to one open file of the server (a
// dictionary object is the same object opened on a file's dictionary, with eight properties
// for the fields of a dictionary record). Both are made only by the session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objlib/dynarray/zel_dyn_array.h"
#include "objlib/errors/errors.h"
#include "objlib/ids.h"

namespace tavrin {

// Release strategy bits.
inline constexpr int32_t kReleaseAfterWrite = 1;
inline constexpr int32_t kReleaseAfterRead = 2;
inline constexpr int32_t kReleaseExplicitly = 4;
inline constexpr int32_t kReleaseOnIdChange = 8;

// Keeps bits 8, 1 and 2; adds 4 when neither 1 nor 2 is set; drops everything else.
int32_t normalise_release_strategy(int32_t value);
inline bool valid_lock_strategy(int32_t v) { return v >= 0 && v <= 2; }
inline bool valid_blocking_strategy(int32_t v) { return v == 1 || v == 2; }

// What the session and the select list use to recognise the library's file objects.
struct IZelFileInternal : au::IUnknown {
  static constexpr au::Guid iid = kIidIZelFileInternal;
  virtual au::HRESULT get_Identifier(int32_t* handle) = 0;
  virtual au::HRESULT get_IsDict(int32_t* flag) = 0;
  // The file name without any dictionary prefix.
  virtual au::HRESULT GetNameOfFile(std::u16string* name) = 0;

 protected:
  ~IZelFileInternal() = default;
};

struct IZelDictionaryInternal : au::IUnknown {
  static constexpr au::Guid iid = kIidIZelDictionaryInternal;
  virtual au::HRESULT get_Identifier(int32_t* handle) = 0;

 protected:
  ~IZelDictionaryInternal() = default;
};

// How the session hands an open file to a new file or dictionary object.
struct FileSetup {
  int32_t session = 0;
  bool exception_on_error = false;
  int32_t handle = 0;
  std::string name;  // without the dictionary prefix
  bool dictionary = false;
  int32_t file_type = 0;
  int32_t lock_strategy = 0;
  int32_t blocking_strategy = 2;
  int32_t release_strategy = kReleaseExplicitly | kReleaseOnIdChange;
};

// The state and operations both classes share.
class FileCore : public ErrorReporter {
 public:
  int32_t handle() const { return handle_; }
  bool is_open() const { return open_; }
  bool is_dictionary() const { return dictionary_; }
  const std::string& name() const { return name_; }
  // The name with "DICT " in front when the dictionary flag is set.
  std::string file_name() const;
  int32_t file_type() const { return file_type_; }
  const std::string& record_id() const { return record_id_; }
  void set_record_id(std::string id);

  int32_t lock_strategy() const { return lock_; }
  int32_t blocking_strategy() const { return blocking_; }
  int32_t release_strategy() const { return release_; }
  void set_lock_strategy(int32_t v) {
    if (valid_lock_strategy(v)) lock_ = v;
  }
  void set_blocking_strategy(int32_t v) {
    if (valid_blocking_strategy(v)) blocking_ = v;
  }
  void set_release_strategy(int32_t v) { release_ = normalise_release_strategy(v); }

  // Lock modes sent with each kind of operation.
  int32_t read_mode() const;
  int32_t write_mode() const;
  int32_t delete_mode() const;

  // The record array, made empty when there is none (null only when out of memory).
  au::ComPtr<ZelDynArray> record();
  au::HRESULT set_record(const au::Variant& value);

  au::HRESULT read();
  au::HRESULT read_field(int32_t field);
  au::HRESULT read_named_field(std::string field_name);
  au::HRESULT get_ak_info(std::string index);
  std::string itype(std::string id, std::string itype_id);
  au::HRESULT write();
  au::HRESULT write_field(int32_t field, std::string value);
  au::HRESULT write_named_field(std::string field_name, std::string value);
  au::HRESULT lock_record(int32_t lock_type);
  au::HRESULT unlock_record();
  au::HRESULT lock_file();
  au::HRESULT unlock_file();
  au::HRESULT delete_record();
  au::HRESULT clear_file();
  au::HRESULT close_file();
  // Dictionary field properties: field n of the record RecordId names.
  std::string dictionary_field(int32_t field);
  au::HRESULT set_dictionary_field(int32_t field, std::string value);

 protected:
  FileCore(const ErrorClass& errors, const FileSetup& setup);
  ~FileCore() override;
  void connection_lost(int32_t code) override;

 private:
  // The protocol with the open-file precondition: nothing with an error pending, 30095
  // without a call when the file is closed.
  template <class Call>
  bool file_operation(Call&& call) {
    if (block().pending) return false;
    if (!open_) {
      store(kFileNotOpen);
      return false;
    }
    return operation(std::forward<Call>(call));
  }
  // A new record array holding `bytes` (14012 stored when it cannot be had).
  bool take_record(std::string_view bytes);
  void release_after_read();
  int32_t wait() const { return blocking_ == 1 ? 1 : 0; }

  int32_t handle_;
  bool open_ = true;
  std::string name_;
  bool dictionary_;
  int32_t file_type_;
  std::string record_id_;
  int32_t lock_;
  int32_t blocking_;
  int32_t release_;
  au::ComPtr<ZelDynArray> record_;
};

class ZelFile final : public au::DispatchObject<ZelFile, IZelFileInternal>, public FileCore {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelFile> create(const FileSetup& setup);

  au::HRESULT get_Identifier(int32_t* handle) override;
  au::HRESULT get_IsDict(int32_t* flag) override;
  au::HRESULT GetNameOfFile(std::u16string* name) override;

 private:
  explicit ZelFile(const FileSetup& setup) : FileCore(errors(), setup) {}
  ~ZelFile() override = default;
};

class ZelDictionary final : public au::DispatchObject<ZelDictionary, IZelDictionaryInternal>, public FileCore {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelDictionary> create(const FileSetup& setup);

  au::HRESULT get_Identifier(int32_t* handle) override;

 private:
  explicit ZelDictionary(const FileSetup& setup) : FileCore(errors(), setup) {}
  ~ZelDictionary() override = default;
};

}  // namespace tavrin
