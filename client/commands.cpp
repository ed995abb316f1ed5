// Commands with output in blocks, subroutine calls, server values, translate, transactions.
#include <cstdarg>
#include <vector>

#include "internal.h"

using namespace ovclnt;

namespace {

// After a command reply: status 1 reads the trailer and ends the command.
int finish_command(Slot& s, const Reply& r, int st, VTBuffer* output, int32_t* value1, int32_t* value2) {
  // Status 1 means the command has ended; the flag is cleared first, so even a failed trailer read
  // leaves the session free for new calls.
  if (st == VT_COMMAND_DONE) {
    s.command_in_progress = 0;
    int copied = r.copy_to(2, output);  // before the trailer overwrites the receive buffer
    // The trailer is read even when the output could not be kept, so the next reply is in step.
    Reply trailer(3);
    trailer.count = trailer.capacity();
    // The trailer is a separate packet on the same connection; its second and third values become
    // value1 and value2.
    if (int e = rpc().read_packet(s.connection, &trailer.count, trailer.data(), s.wait_ptr())) return e;
    put(value1, trailer.integer(2));
    put(value2, trailer.integer(3));
    // A finished command returns the copy's result, 0 or VT_NO_MEMORY, and never 1: st = 1 with a
    // successful copy returns 0.
    return copied;
  }
  // For 22002 and 39119 the output is copied and that status passed on; a failed copy returns its
  // error instead.
  if (int e = r.copy_to(2, output)) return e;
  return st;
}

// The open session whether or not a command runs: continuing and cancelling need exactly that.
Slot* busy_session(int& status) {
  Sessions& t = sessions();
  // Slots are numbered from 1, so current must lie in 1..size and its slot must have state 1.
  if (t.current < 1 || t.current > t.size() || t.slots[size_t(t.current)].state != 1) {
    status = VT_NO_SESSION;
    return nullptr;
  }
  Slot& s = t.slots[size_t(t.current)];
  // Unlike check_session, a command has to be in progress; otherwise the result is VT_NO_COMMAND.
  status = s.command_in_progress ? 0 : VT_NO_COMMAND;
  return status == 0 ? &s : nullptr;
}

int32_t continue_command(Request& q, VTBuffer* output, int32_t* value1, int32_t* value2) {
  // Zeroed first, so both values are 0 on every early return.
  put(value1, 0);
  put(value2, 0);
  int status = 0;
  Slot* s = busy_session(status);
  if (s == nullptr) return status;
  Reply r(2);
  int st = call(*s, q, r);
  // call() sets r.count to 0 only when the remote call itself failed, and st then holds that
  // error.
  if (r.count == 0) return st;  // the call itself failed
  // Any other server status gives VT_UNKNOWN_COMMAND_STATUS, and the command stays marked as in
  // progress.
  if (st != VT_COMMAND_DONE && st != VT_MORE_OUTPUT && st != VT_AWAITING_INPUT) return VT_UNKNOWN_COMMAND_STATUS;
  return finish_command(*s, r, st, output, value1, value2);
}

}  // namespace

extern "C" {

int32_t VTExecute(int32_t command_length, const char* command, VTBuffer* output, int32_t block_size, int32_t* value1,
                  int32_t* value2) {
  put(value1, 0);
  put(value2, 0);
  SESSION(s);
  s->command_in_progress = 1;
  Request q(proc::kExecute);
  // Execute sends the block size before the command text.
  q.integer(block_size).binary(command_length, command);
  Reply r(2);
  int st = call(*s, q, r);
  if (r.count == 0) return st;
  if (st != VT_COMMAND_DONE && st != VT_MORE_OUTPUT && st != VT_AWAITING_INPUT) {
    // Refused before it ran (a block size out of range, ...): no command is in progress.
    s->command_in_progress = 0;
    return st;
  }
  return finish_command(*s, r, st, output, value1, value2);
}

int32_t VTExecuteContinue(VTBuffer* output, int32_t block_size, int32_t* value1, int32_t* value2) {
  Request q(proc::kExecuteContinue);
  q.integer(block_size);
  return continue_command(q, output, value1, value2);
}

int32_t VTInputReply(int32_t reply_length, const char* reply, VTBuffer* output, int32_t block_size, int32_t* value1,
                     int32_t* value2) {
  Request q(proc::kInputReply);
  // Here the reply text comes before the block size, the reverse of VTExecute's order.
  q.binary(reply_length, reply).integer(block_size);
  return continue_command(q, output, value1, value2);
}

int32_t VTCancel(void) {
  int status = 0;
  Slot* s = busy_session(status);
  if (s == nullptr) return status;
  Request q(proc::kCancel);
  Reply r(1);
  int st = call(*s, q, r);
  // Cleared whenever the server answered, whatever its status; if the call itself failed, the
  // command stays in progress.
  if (r.count > 0) s->command_in_progress = 0;
  return st;
}

int32_t VTData(int32_t data_length, const char* data) {
  SESSION(s);
  Request q(proc::kData);
  q.binary(data_length, data);
  Reply r(1);
  return call(*s, q, r);
}

int32_t VTClearData(void) { return status_call(proc::kClearData); }

int32_t VTSubCallInternal(int32_t name_length, const char* name, int32_t argument_count, VTBuffer** arguments) {
  SESSION(s);
  // Values are sent only for a positive count with a non-null array, but argument_count itself is
  // sent unchanged.
  const int32_t n = argument_count > 0 && arguments != nullptr ? argument_count : 0;
  Request q(proc::kSubCall);
  q.integer(argument_count).binary(name_length, name);
  for (int32_t i = 0; i < n; ++i) {
    const VTBuffer* a = arguments[i];
    // A null argument is sent as an empty binary.
    q.binary(a ? a->length : 0, a ? a->data : nullptr);
  }
  // The reply holds the status and then one value per sent argument, argument i at position i + 2.
  Reply r(n + 1);
  int st = call(*s, q, r);
  if (st != 0) return st;
  for (int32_t i = 0; i < n; ++i) {
    if (arguments[i] == nullptr) continue;
    if (int e = r.replace(i + 2, arguments[i])) return e;  // the rest stay as they were
  }
  return 0;
}

int32_t VTSubCall(int32_t name_length, const char* name, int32_t argument_count, ...) {
  std::vector<VTBuffer*> args;
  if (argument_count > 0) {
    va_list ap;
    va_start(ap, argument_count);
    // Exactly argument_count VTBuffer pointers are read from the variable arguments.
    for (int32_t i = 0; i < argument_count; ++i) args.push_back(va_arg(ap, VTBuffer*));
    va_end(ap);
  }
  // With a count of 0, n is 0, so the empty vector's data pointer is never dereferenced.
  return VTSubCallInternal(name_length, name, argument_count, argument_count >= 0 ? args.data() : nullptr);
}

int32_t VTGetValue(int32_t key, VTBuffer* value) {
  SESSION(s);
  Request q(proc::kGetValue);
  q.integer(key);
  return buffer_result(*s, q, value);
}

int32_t VTSetValue(int32_t key, int32_t value_length, const char* value) {
  SESSION(s);
  Request q(proc::kSetValue);
  q.integer(key).binary(value_length, value);
  Reply r(1);
  return call(*s, q, r);
}

// Shared by VTDate and VTTime: a request with no arguments and one integer answer at position 2.
static int32_t integer_value(int32_t code, int32_t* out) {
  SESSION(s);
  Request q(code);
  return integer_result(*s, q, out);
}

int32_t VTDate(int32_t* date) { return integer_value(proc::kDate, date); }
int32_t VTTime(int32_t* time) { return integer_value(proc::kTime, time); }

int32_t VTTimeDate(VTBuffer* text) {
  SESSION(s);
  Request q(proc::kTimeDate);
  return buffer_result(*s, q, text);
}

int32_t VTTrans(int32_t file_length, const char* file, int32_t id_length, const char* id, int32_t field,
                int32_t control_length, const char* control, VTBuffer* result, int32_t* code) {
  put(code, 0);
  SESSION(s);
  // The control must be exactly one byte, C, N or X; this is checked after the session, so a
  // session error comes first.
  if (control_length != 1 || control == nullptr || (control[0] != 'C' && control[0] != 'N' && control[0] != 'X')) {
    return VT_BAD_CONTROL_CODE;
  }
  Request q(proc::kTrans);
  // The control byte is sent before the field number.
  q.binary(file_length, file).binary(id_length, id).binary(1, control).integer(field);
  Reply r(3);
  int st = call(*s, q, r);
  if (st == 0) {
    // On success the code is at position 2 and the translated value at position 3.
    put(code, r.integer(2));
    st = r.copy_to(3, result);
  }
  return st;
}

int32_t VTTransaction(int32_t key, int32_t* result) {
  // Zeroed first, so *result is 0 whenever the call fails.
  put(result, 0);
  SESSION(s);
  Request q(proc::kTransaction);
  q.integer(key);
  return integer_result(*s, q, result);
}

}  // extern "C"
