/*
 * Runs a TCL command over the connection's channel. rsInitialize takes the channel, the
 * environment and a starting command from a connection. brData stacks input for one run. brExecute
 * sends the command, splits the reply into captured output and returned messages, and array_of
 * turns either into a bound array.
 */
#include "quen/classes/objects.h"

namespace quenclodbc {

void TclCommand::rsInitialize(Connection& c, bool internal) {
  if (!internal) conn_ = au::ComPtr<Connection>(&c);
  channel_ = c.channel();
  env_ = c.environment();
  command = c.last_command();
}

au::ComPtr<DynamicArray> TclCommand::array_of(const std::u16string& t) const {
  return DynamicArray::make(t, command, env_, true);
}

// A numeric argument in either place is the result option and the other argument the command;
// option 1 drops the returned messages and 2 the captured output, e.g. ("LIST", 2) keeps only the
// returned messages.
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
    option = results_set ? results : 3;
  } else if (x.is_omitted()) {
    command = text_of(y);
  } else if (y.is_omitted()) {
    command = text_of(x);
  }
  wrap(u"clsQuenTclCommand", [&] { return u"brExecute " + command; }, [&] {
    std::u16string r = pending_ ? quen::request<char16_t>(quen::kExecute, {command, stacked_})
                                : quen::request<char16_t>(quen::kExecute, {command});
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

}  // namespace quenclodbc
