// clsQuenConnection: one open data source, and the files, lists, commands and rule modules
// opened through it.
#pragma once

#include <string>

#include "quen/common/quen_object.h"
#include "quen/environment/environment.h"

namespace quenclodbc {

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

}  // namespace quenclodbc
