// The library's classes. Every public member catches what fails inside it and raises it again
// with its own class and context (errors/errors.h: wrap); the dispatch handlers of each class's
// member table (beside its code, built with classes/members.h) turn what leaves into the thread's
// error information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/automation.h"
#include "quen/channel/channel.h"
#include "quen/dynarray/dyn_text.h"
#include "quen/errors/errors.h"
#include "quen/ids.h"

namespace quenclodbc {

// Class codes, the second group of every handle.
enum ClassCode : uint16_t {
  kClassDA = 272, kClassRM = 274, kClassSL = 275, kClassFV = 512, kClassTCL = 771,
  kClassDE = 61696, kClassConn = 61952, kClassBT = 62976,
};

// Lets the library recognise its own objects among the dispatch objects clients hand it.
struct IQuenObject : au::IUnknown {
  static constexpr au::Guid iid = au::make_guid("{6B3F1C52-8E47-4D1A-9C3B-2F71A0D4E915}");
  virtual uint16_t quen_class() const = 0;

 protected:
  ~IQuenObject() = default;
};

template <class Derived, uint16_t Code>
class QuenObject : public au::DispatchObject<Derived, IQuenObject> {
 public:
  uint16_t quen_class() const override { return Code; }
  std::u16string handle() const { return MakeHandle(Code, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))); }
};

// The library object of class T behind a variant (references followed), or null.
template <class T>
T* object_of(const au::Variant& v) {
  const au::Variant& x = v.value();
  if (x.type() != au::VT_DISPATCH || x.dispatch() == nullptr) return nullptr;
  au::ComPtr<IQuenObject> q;
  if (au::failed(x.dispatch()->QueryInterface(IQuenObject::iid, q.out())) || q->quen_class() != T::kCode) return nullptr;
  return static_cast<T*>(q.get());
}

class Connection;
class DynamicArray;
class File;
class SelectList;
class TclCommand;

class Environment final : public QuenObject<Environment, kClassDE> {
 public:
  static constexpr uint16_t kCode = kClassDE;
  static const au::InterfaceInfo& interface_info();
  Environment();

  std::u16string domain, database, initial_text, currency, decimal, grouping;
  bool casing = false;
  int compare_mode() const { return casing ? kBinary : kText; }
  void set_casing(bool v) { casing = v; }

  au::ComPtr<Connection> brOpenConnection(std::u16string domain_text, std::u16string source);
  au::ComPtr<DynamicArray> brOpenDynamicArray(const au::Variant& initial);
  static std::u16string brUniqueId();
  static std::u16string version();
  static std::u16string copyright();
};

class DynamicArray final : public QuenObject<DynamicArray, kClassDA> {
 public:
  static constexpr uint16_t kCode = kClassDA;
  static const au::InterfaceInfo& interface_info();
  static au::ComPtr<DynamicArray> make(std::u16string text, std::u16string name, au::ComPtr<Environment> env,
                                       bool bound);
  au::ComPtr<DynamicArray> copy() const;

  // The whole text, converted from the bytes kept.
  std::u16string text() const;
  void set_text(std::u16string_view t);
  size_t length() const { return wide_ ? wtext_.size() : bytes_.size(); }
  bool empty() const { return length() == 0; }
  const std::u16string& name() const { return name_; }
  const au::ComPtr<Environment>& environment() const { return env_; }
  bool bound() const { return bound_; }
  int mode() const { return bound_ && env_ ? env_->compare_mode() : kText; }
  // An element's text, in a buffer the array keeps: valid until the next call on the array,
  // so that a walk converts each element without allocating for it.
  const std::u16string& extract_str(int32_t amc, int32_t vmc, int32_t svmc);
  void replace(int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value);
  void insert(int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value);
  void remove(int32_t amc, int32_t vmc, int32_t svmc);
  Located locate(std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start, std::u16string_view sequence,
                 int mode) const;
  // Runs f over the whole text as UTF-16 and keeps what it leaves, for the operations that
  // rewrite all of it.
  template <class F>
  auto rewrite(F f) {
    std::u16string t = text();
    auto result = f(t);
    set_text(t);
    return result;
  }
  bool equal_str(std::u16string_view s) const;
  au::ComPtr<SelectList> brSelect();

 private:
  // The value as bytes when the array is kept as bytes and the value fits them; otherwise the
  // array turns to UTF-16 for good (until its text is set again) and null is returned.
  const std::string* bytes_for(std::u16string_view value);

  // Latin-1 bytes while every character of the text is U+0000..U+00FF (text from the server
  // always is): half the memory, and the marks are found by memchr. UTF-16 otherwise, so that
  // any text a client puts in comes back out unchanged.
  std::string bytes_;
  std::u16string wtext_;
  bool wide_ = false;
  std::string value_bytes_;
  std::u16string part_;
  std::u16string name_;
  au::ComPtr<Environment> env_;
  bool bound_ = false;
  WalkHint hint_;
};

class Connection final : public QuenObject<Connection, kClassConn> {
 public:
  static constexpr uint16_t kCode = kClassConn;
  static const au::InterfaceInfo& interface_info();
  Connection();
  ~Connection() override;

  void rsInitialize(Environment& env);
  const ChannelPtr& channel() const { return channel_; }
  const au::ComPtr<Environment>& environment() const { return env_; }
  const std::u16string& domain() const { return domain_; }
  const std::u16string& database() const { return database_; }
  std::u16string safe_database() const { return without_password(database_); }
  const std::u16string& last_command() const { return last_command_; }
  void set_last_command(std::u16string c) { last_command_ = std::move(c); }
  const std::u16string& rule_module_name() const { return rule_name_; }
  // The internal TCL command; made again when brCloseConnection released it while files or
  // lists of the connection still run commands through it.
  TclCommand& tcl();
  void release_tcl();
  // Runs a command through the internal TCL command; its captured output as text.
  std::u16string run(std::u16string command);

  void set_currency(std::u16string v);
  void set_decimal(std::u16string v);
  void set_grouping(std::u16string v);
  void set_casing(bool v);
  au::ComPtr<File> brOpenFile(std::u16string flag, std::u16string name);
  au::ComPtr<File> brCreateFileEx(std::u16string name, int32_t modulo, int32_t level, bool case_insensitive);
  au::ComPtr<File> brCreateFile(std::u16string flag, std::u16string name, int32_t modulo, int32_t modulo2);
  au::ComPtr<SelectList> brOpenSelectList(std::u16string command);
  std::u16string brSystem(int32_t n);
  std::u16string conversion(quen::Verb verb, std::u16string_view value, std::u16string_view code);
  void brExecute(const au::Variant& command, const au::Variant& option);
  int32_t brTime();
  int32_t brDate();
  bool brCompile(const std::u16string& base, const std::u16string& file, const std::u16string& name);
  bool brCatalog(const std::u16string& base, const std::u16string& file, const std::u16string& name);
  int32_t brItemCount(bool exact);
  bool brUpdateAccount(const std::u16string& account);
  au::ComPtr<DynamicArray> brSort(const DynamicArray& a);

  std::u16string currency, decimal, grouping, file_name, dict_flag;
  bool casing = false;
  int casing_mode = 1;

 private:
  ChannelPtr channel_;
  au::ComPtr<Environment> env_;
  au::ComPtr<TclCommand> tcl_;
  std::u16string domain_, database_, last_command_, rule_name_;
  friend class RuleModule;
};

class TclCommand final : public QuenObject<TclCommand, kClassTCL> {
 public:
  static constexpr uint16_t kCode = kClassTCL;
  static const au::InterfaceInfo& interface_info();
  // Bound to the connection; `internal` holds it without a reference (the connection owns it).
  void rsInitialize(Connection& c, bool internal);
  void brExecute(const au::Variant& a0, const au::Variant& a1);
  void brData(const std::u16string& text) {
    if (!text.empty()) {
      stacked_ = text;
      pending_ = true;
    }
  }
  au::ComPtr<DynamicArray> array_of(const std::u16string& t) const;

  std::u16string command, captured, returned;
  int16_t results = 0;
  bool results_set = false;

 private:
  au::ComPtr<Connection> conn_;  // null for the connection's own command
  ChannelPtr channel_;
  au::ComPtr<Environment> env_;
  std::u16string stacked_;
  bool pending_ = false;
};

class File final : public QuenObject<File, kClassFV> {
 public:
  static constexpr uint16_t kCode = kClassFV;
  static const au::InterfaceInfo& interface_info();
  ~File() override;
  void rsInitialize(Connection& c);

  au::ComPtr<DynamicArray> brRead(const std::u16string& id, const au::Variant& attribute, int32_t lock,
                                  const char16_t* member);
  void brWrite(const DynamicArray& a, const std::u16string& id, const au::Variant& attribute, int32_t lock,
               const char16_t* member);
  int32_t brAttribute(const std::u16string& name);
  void simple(quen::Verb verb, const std::u16string& member, std::optional<std::u16string> id);
  int32_t brItemCount(bool exact);
  int32_t exact_count();
  bool brCreateIndex(const std::u16string& correlative, bool overwrite);
  void brDeleteIndex(const std::u16string& correlative);
  au::ComPtr<class Index> brRoot(const std::u16string& correlative);
  au::ComPtr<SelectList> brSelect();

  std::u16string name, item_id, item_text, index_correlative, type, root;
  int32_t handle_no = -1, dict_handle = -1;
  const ChannelPtr& channel() const { return channel_; }
  const au::ComPtr<Environment>& environment() const { return env_; }

 private:
  std::u16string request(quen::Verb verb, std::initializer_list<std::u16string_view> args);
  int32_t attribute_of(const au::Variant& attribute);
  ChannelPtr channel_;
  au::ComPtr<Connection> conn_;
  au::ComPtr<Environment> env_;
  std::u16string cache_;
};

class Index final : public QuenObject<Index, kClassBT> {
 public:
  static constexpr uint16_t kCode = kClassBT;
  static const au::InterfaceInfo& interface_info();
  void rsOpen(File& f);
  // op: the operation letter as the client gives it (quen::KeyOp names the ones the server knows).
  bool brKey(char16_t op, std::u16string& key, std::u16string& id, int32_t& vc);
  bool move(quen::KeyOp op, bool reset);
  bool find(bool first_like, quen::KeyOp step, quen::KeyOp start, const std::u16string& key);

  std::u16string last_find, correlative, file_name, key, id;
  int32_t vc = 0, handle_no = -1;

 private:
  ChannelPtr channel_;
  au::ComPtr<File> file_;
};

class SelectList final : public QuenObject<SelectList, kClassSL> {
 public:
  static constexpr uint16_t kCode = kClassSL;
  static const au::InterfaceInfo& interface_info();
  ~SelectList() override;
  void rsInitializeConn(Connection& c, const std::u16string& count_text);
  void rsInitializeFile(File& f);
  void rsInitializeDynamicArray(DynamicArray& a);
  bool brReadnext(au::Variant* out);
  bool brReselect();

  std::u16string name, value;
  bool eol = false, bol = false;
  int32_t type = -1, item_index = 0, count = 0;

 private:
  void reset();
  void rsOpen();
  void read_step();
  int32_t list_handle_ = -1, file_handle_ = -1;
  std::u16string block_;
  bool end_pending_ = false, block_mode_ = true;
  ChannelPtr channel_;
  au::ComPtr<au::IDispatch> parent_;
};

class RuleModule final : public QuenObject<RuleModule, kClassRM> {
 public:
  static constexpr uint16_t kCode = kClassRM;
  static const au::InterfaceInfo& interface_info();
  void rsLoad(Connection& c);
  bool brCall(au::Variant& arguments);

  std::u16string name;
  int32_t handle_no = -1, state = 0;

 private:
  ChannelPtr channel_;
  au::ComPtr<Connection> conn_;
};

class GlobalConstant final : public QuenObject<GlobalConstant, 0> {
 public:
  static constexpr uint16_t kCode = 0;
  static const au::InterfaceInfo& interface_info();
};

// Conversions of member arguments; a failure is the run-time error of the conversion.
std::u16string text_of(const au::Variant& v);
int32_t long_of(const au::Variant& v);
bool bool_of(const au::Variant& v);
std::u16string number_text(int64_t n);
// Digits only (an optional sign first), as requests and replies carry numbers.
bool read_number(std::u16string_view s, int32_t& out);

}  // namespace quenclodbc
