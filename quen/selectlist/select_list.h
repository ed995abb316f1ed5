// clsQuenSelectList and clsQuenRuleModule: a list of item ids, and a cataloged rule module.
#pragma once

#include <string>

#include "quen/common/quen_object.h"
#include "quen/connection/connection.h"

namespace quenclodbc {

// One list of item ids, read forward only; the automation members read the public fields directly.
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
  // type is 1 for a file, 3 for a dynamic array, 4 for a connection and -1 for none; item_index
  // counts reads and count is the announced size.
  int32_t type = -1, item_index = 0, count = 0;

 private:
  void reset();
  void rsOpen();
  void read_step();
  // list_handle_ is -1 while no server list is open; file_handle_ is what "S" is sent with.
  int32_t list_handle_ = -1, file_handle_ = -1;
  std::u16string block_;
  // end_pending_ means the block in hand is the last one; block_mode_ is false after a failure and
  // reads one "N" per id.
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
  // state becomes 1 after rsLoad and 2 once "L" has given handle_no.
  int32_t handle_no = -1, state = 0;

 private:
  ChannelPtr channel_;
  au::ComPtr<Connection> conn_;
};

}  // namespace quenclodbc
