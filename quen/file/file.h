// clsQuenFile and clsQuenIndex: an open file, and a cursor over one of its indexes.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "quen/common/quen_object.h"
#include "quen/connection/connection.h"
#include "quen/environment/environment.h"

namespace quenclodbc {

// An open server file; kCode repeats the class code given to QuenObject. rsInitialize must run
// before any other member, because it sets the channel and the handle they use.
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

  // item_id and item_text hold the last item read or written. root is the correlative that the
  // next Index opened by brRoot copies. type is "Dict" or "Data".
  std::u16string name, item_id, item_text, index_correlative, type, root;
  // -1 means not open, and the destructor closes only handles that are not -1.
  int32_t handle_no = -1, dict_handle = -1;
  const ChannelPtr& channel() const { return channel_; }
  const au::ComPtr<Environment>& environment() const { return env_; }

 private:
  std::u16string request(quen::Verb verb, std::initializer_list<std::u16string_view> args);
  int32_t attribute_of(const au::Variant& attribute);
  ChannelPtr channel_;
  au::ComPtr<Connection> conn_;
  au::ComPtr<Environment> env_;
  // Attribute numbers already resolved, stored as \x01 name \x02, seven digits, \x01 entries.
  std::u16string cache_;
};

// A cursor over one index of a File. rsOpen must run first. key, id and vc hold the entry returned
// by the last successful brKey.
class Index final : public QuenObject<Index, kClassBT> {
 public:
  static constexpr uint16_t kCode = kClassBT;
  static const au::InterfaceInfo& interface_info();
  void rsOpen(File& f);
  // op: the operation letter as the client gives it (quen::KeyOp names the ones the server knows).
  bool brKey(char16_t op, std::u16string& key, std::u16string& id, int32_t& vc);
  bool move(quen::KeyOp op, bool reset);
  bool find(bool first_like, quen::KeyOp step, quen::KeyOp start, const std::u16string& key);

  // last_find is the search text of the previous find; a different text starts a new search.
  std::u16string last_find, correlative, file_name, key, id;
  int32_t vc = 0, handle_no = -1;

 private:
  ChannelPtr channel_;
  au::ComPtr<File> file_;
};

}  // namespace quenclodbc
