/*
 * Runs a command on the server through the call-level library and keeps what it left in a
 * CommandState: the output of the last call, the system return code, the count of selected
 * records, and whether the command finished, waits for input or has more output. The three free
 * functions start, continue and answer a command, and each passes through finish, which gathers
 * blocks and settles the status. ZelCommand calls them only in the state that allows them and
 * otherwise stores that state's code as the error, then copies the status to the reporter with
 * set_status. The dispatch table at the end maps the automation members onto these methods and the
 * state's fields.
 */
#include "objlib/command/zel_command.h"

#include <new>

#include "objlib/common/values.h"
#include "objlib/errors/members.h"

namespace tavrin {

// Built on first call and shared by every command object; it pairs the class id with the command
// texts for error reporting.
const ErrorClass& ZelCommand::errors() {
  static const ErrorClass c{kClsidZelCommand, texts::kCommand};
  return c;
}

ZelCommand::ZelCommand(int32_t session, bool exception_on_error, CommandState state)
    : ErrorReporter(errors(), session, exception_on_error), state_(std::move(state)) {
  // The reporter starts from the status of the state handed in, so a command that a login left
  // waiting for input reads as waiting before any call.
  set_status(state_.status);
}

au::ComPtr<ZelCommand> ZelCommand::create(int32_t session, bool exception_on_error, CommandState state) {
  // With nothrow new, a failed allocation gives a null pointer, and the adopted ComPtr carries it
  // to the caller as the null result.
  auto* c = new (std::nothrow) ZelCommand(session, exception_on_error, std::move(state));
  return au::ComPtr<ZelCommand>::adopt(c);
}

namespace {

constexpr int32_t kCollectBlock = 4096;

// A positive size is used as given; 0 or less means collect everything in 4096-byte calls:
// chunk(100) is 100, while chunk(0) and chunk(-5) are 4096.
int32_t chunk(int32_t block_size) { return block_size > 0 ? block_size : kCollectBlock; }

// Takes the result of the call that started or continued the command, collecting further
// blocks when asked for all of it, and settles the command status.
int32_t finish(CommandState& state, int32_t rc, VtBuffer& out, int32_t block_size) {
  // The first call's output always counts. Further blocks are fetched only when collecting all,
  // and a block is appended only when more follows or the code is 0, so the loop ends on the first
  // other code.
  state.response.assign(out.bytes());
  if (block_size <= 0) {
    while (rc == VT_MORE_OUTPUT) {
      out.reset();
      rc = vt().execute_continue(out.get(), kCollectBlock, &state.value1, &state.value2);
      if (rc == VT_MORE_OUTPUT || rc == 0) state.response.append(out.bytes());
    }
  }
  // Only a positive block size can leave output waiting, because collecting loops until another
  // code. Waiting states are not errors, so 0 is stored.
  if (rc == VT_MORE_OUTPUT) {
    state.status = kCommandMoreOutput;
    return 0;
  }
  if (rc == VT_AWAITING_INPUT) {
    state.status = kCommandAwaitingInput;
    return 0;
  }
  state.status = kCommandFinished;
  return rc;
}

}  // namespace

int32_t command_execute(CommandState& state, std::string_view text, int32_t block_size) {
  state.response.clear();
  VtBuffer out;
  // The library fills value1 and value2 with the system return code and the selected count, which
  // SystemReturnCode and AtSelected read.
  int32_t rc = vt().execute(length_of(text), text.data(), out.get(), chunk(block_size), &state.value1, &state.value2);
  return finish(state, rc, out, block_size);
}

int32_t command_continue(CommandState& state, int32_t block_size) {
  state.response.clear();
  VtBuffer out;
  int32_t rc = vt().execute_continue(out.get(), chunk(block_size), &state.value1, &state.value2);
  return finish(state, rc, out, block_size);
}

int32_t command_reply(CommandState& state, std::string_view answer, int32_t block_size) {
  state.response.clear();
  VtBuffer out;
  int32_t rc =
      vt().input_reply(length_of(answer), answer.data(), out.get(), chunk(block_size), &state.value1, &state.value2);
  return finish(state, rc, out, block_size);
}

au::HRESULT ZelCommand::exec() {
  // While block() reports pending, nothing is sent and only exit_check's result is returned.
  if (block().pending) return exit_check();
  // No new command starts while the last one waits for input or has output left; that state's code
  // is stored instead, until Reply, NextBlock or Cancel settles it.
  if (state_.status == kCommandAwaitingInput) {
    store(VT_AWAITING_INPUT);
  } else if (state_.status == kCommandMoreOutput) {
    store(VT_MORE_OUTPUT);
  } else if (begin()) {
    store(command_execute(state_, text, block_size));
    set_status(state_.status);
  }
  return exit_check();
}

au::HRESULT ZelCommand::next_block() {
  if (block().pending) return exit_check();
  // Fetching is only for a command with output left: one waiting for input gets the waiting code,
  // and a finished one gets kNoMoreOutput.
  if (state_.status == kCommandAwaitingInput) {
    store(VT_AWAITING_INPUT);
  } else if (state_.status == kCommandFinished) {
    store(kNoMoreOutput);
  } else if (begin()) {
    store(command_continue(state_, block_size));
    set_status(state_.status);
  }
  return exit_check();
}

au::HRESULT ZelCommand::reply(std::string answer) {
  // Every answer is sent ending in a newline, so callers pass the text without one.
  answer += '\n';
  if (block().pending) return exit_check();
  // An answer goes out only while the command waits for input; output left or a finished command
  // is refused with its own code.
  if (state_.status == kCommandMoreOutput) {
    store(VT_MORE_OUTPUT);
  } else if (state_.status == kCommandFinished) {
    store(kNotAwaitingInput);
  } else if (begin()) {
    store(command_reply(state_, answer, block_size));
    set_status(state_.status);
  }
  return exit_check();
}

au::HRESULT ZelCommand::cancel() {
  // While pending, kNotConnected is stored; cancelling a finished command succeeds with 0 without
  // calling the library.
  if (block().pending) {
    store(kNotConnected);
  } else if (state_.status == kCommandFinished) {
    store(0);
  } else if (begin()) {
    int32_t rc = vt().cancel();
    // The command becomes finished only when the library's cancel returns 0; otherwise it keeps
    // its state and the code is stored.
    if (rc == 0) {
      state_.status = kCommandFinished;
      set_status(state_.status);
    }
    store(rc);
  }
  return exit_check();
}

namespace {

// Each handler in the table below is called on a ZelCommand, so the downcast from its dispatch
// interface holds.
ZelCommand& self(au::IDispatch& d) { return static_cast<ZelCommand&>(d); }

au::HRESULT text_get(au::IDispatch& d, au::Args&, au::Variant& r) {
  r = text_of(self(d).text);
  return au::S_OK;
}

}  // namespace

const au::InterfaceInfo& ZelCommand::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::kGet;
  using au::kMethod;
  using au::kPut;
  using au::S_OK;
  using au::Variant;
  using au::VT_BSTR;
  using au::VT_EMPTY;
  using au::VT_I4;
  // Built once. Ids 0 and 13 both read the text through text_get, and BlockSize and Text each pair
  // a getter and a setter under one id.
  static const au::InterfaceInfo info(
      kIidIZelCommand, u"IZelCommand", u"A server command and its output",
      {
          {u"_Text", 0, kGet, {}, VT_BSTR, u"The command to run", &text_get},
          {u"Cancel",
           1,
           kMethod,
           {},
           VT_EMPTY,
           u"Abandons the command in progress",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return self(d).cancel(); }},
          {u"NextBlock",
           2,
           kMethod,
           {},
           VT_EMPTY,
           u"Fetches the next block of output",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return self(d).next_block(); }},
          {u"Exec",
           4,
           kMethod,
           {},
           VT_EMPTY,
           u"Runs the command in Text",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return self(d).exec(); }},
          {u"AtSelected",
           5,
           kGet,
           {},
           VT_I4,
           u"The number of records the command selected",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).state().value2);
             return S_OK;
           }},
          {u"CommandStatus",
           6,
           kGet,
           {},
           VT_I4,
           u"0 finished, 1 waiting for input, 2 more output waiting",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).state().status);
             return S_OK;
           }},
          error_member<ZelCommand>(7),
          {u"SystemReturnCode",
           8,
           kGet,
           {},
           VT_I4,
           u"The server's return code of the finished command",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).state().value1);
             return S_OK;
           }},
          {u"Response",
           9,
           kGet,
           {},
           VT_BSTR,
           u"The output received by the last call",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = text_of(self(d).state().response);
             return S_OK;
           }},
          exception_on_error_get<ZelCommand>(10),
          exception_on_error_put<ZelCommand>(10),
          {u"BlockSize",
           11,
           kGet,
           {},
           VT_I4,
           u"Bytes per block of output; 0 or less collects it all",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).block_size);
             return S_OK;
           }},
          {u"BlockSize",
           11,
           kPut,
           {},
           VT_I4,
           u"Bytes per block of output; 0 or less collects it all",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // Any value is accepted; it takes effect at the next Exec, NextBlock or Reply.
             self(d).block_size = a[0].i4();
             return S_OK;
           }},
          {u"Reply",
           12,
           kMethod,
           {{u"Text", VT_BSTR}},
           VT_EMPTY,
           u"Answers the command's question",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return self(d).reply(bytes_of(a[0].text())); }},
          {u"Text", 13, kGet, {}, VT_BSTR, u"The command to run", &text_get},
          {u"Text",
           13,
           kPut,
           {},
           VT_BSTR,
           u"The command to run",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             self(d).text = bytes_of(a[0].text());
             return S_OK;
           }},
      });
  return info;
}

}  // namespace tavrin
