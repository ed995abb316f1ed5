/*
 * Runs a TCL command on a connection and publishes it through a dispatch member table.
 * rsInitialize must come first: it takes the connection's channel and environment, and starts the
 * command as the connection's last command. brData stacks input that the next brExecute sends with
 * the command and then drops. The two counted parts of the reply become the captured and returned
 * texts, which brCapturing and brReturning hand out as bound arrays named after the command.
 */
#include "quen/command/tcl_command.h"

#include "quen/common/members.h"
#include "quen/connection/connection.h"
#include "quen/dynarray/dynamic_array.h"

namespace quenclodbc {

void TclCommand::rsInitialize(Connection& c, bool internal) {
  // Only a client-made command holds a reference to the connection; the connection's own command
  // keeps conn_ null, since the connection owns it.
  if (!internal) conn_ = au::ComPtr<Connection>(&c);
  channel_ = c.channel();
  env_ = c.environment();
  command = c.last_command();
}

au::ComPtr<DynamicArray> TclCommand::array_of(const std::u16string& t) const {
  return DynamicArray::make(t, command, env_, true);
}

void TclCommand::brExecute(const au::Variant& a0, const au::Variant& a1) {
  const au::Variant& x = a0.value();
  const au::Variant& y = a1.value();
  captured.clear();
  returned.clear();
  int32_t option = 0;
  if (!x.is_omitted() && au::is_numeric(x)) {
    option = long_of(x);
    if (!y.is_omitted()) command = text_of(y);
  } else if (!y.is_omitted() && au::is_numeric(y)) {
    option = long_of(y);
    if (!x.is_omitted()) command = text_of(x);
  } else if (x.is_omitted() && y.is_omitted()) {
    // With both arguments omitted, the option set through brResults applies, otherwise 3, which
    // clears neither part; a lone non-numeric argument leaves the option at 0.
    option = results_set ? results : 3;
  } else if (x.is_omitted()) {
    command = text_of(y);
  } else if (y.is_omitted()) {
    command = text_of(x);
  }
  wrap(
      u"clsQuenTclCommand", [&] { return u"brExecute " + command; },
      [&] {
        std::u16string r = pending_ ? quen::request<char16_t>(quen::kExecute, {command, stacked_})
                                    : quen::request<char16_t>(quen::kExecute, {command});
        // The stacked input is spent before the request is sent, so it goes with this run only,
        // even when the run fails.
        stacked_.clear();
        pending_ = false;
        channel_->rsCmd(r);
        auto parts = take_counted(r, 2);
        captured = std::move(parts[0]);
        returned = std::move(parts[1]);
      });
  if (option == 1) returned.clear();
  if (option == 2) captured.clear();
}

// The member table, in the order clients and the type library know it.
using namespace members;

const au::InterfaceInfo& TclCommand::interface_info() {
  using Self = TclCommand;
  static const au::InterfaceInfo info(kIidTclCommand, u"clsQuenTclCommand", u"A TCL command", {
    QM(u"brCapturing", 1, kGet, PS(), VT_DISPATCH, u"The captured output", r = obj(self.array_of(self.captured));),
        QM(u"brReturning", 2, kGet, PS(), VT_DISPATCH, u"The returned messages",
           r = obj(self.array_of(self.returned));),
        QM(u"brName", 3, kGet, PS(), VT_BSTR, u"The command", r = Variant(self.command);),
        QM(u"brExecute", 4, kMethod, PS(opt(u"Command"), opt(u"Results")), VT_EMPTY, u"Runs the command",
           self.brExecute(a.omitted(0) ? Variant::omitted() : a[0], a.omitted(1) ? Variant::omitted() : a[1]);),
        TEXT_PROP(u"brCommand", 5, command, u"The command"),
        QM(u"brResults", 6, kGet, PS(), VT_I2, u"The result option", r = Variant(self.results);),
        QM(u"brResults", 6, kPut, PS(), VT_I2, u"The result option", self.results = a[0].i2();
           self.results_set = true;),
        HANDLE(7),
        QM(u"brData", 8, kMethod, PS(ref(u"Data")), VT_EMPTY, u"Stacks input for the next run",
           self.brData(text_of(a[0]));),
        IS_ODBC(9),
  });
  return info;
}

}  // namespace quenclodbc
