/*
 * Implements the cataloged-subroutine object and the transaction object, plus the dispatch tables
 * that expose them. A subroutine call copies the stored arguments (unset ones as empty strings)
 * into call-level buffers, passes the buffer pointers to the call-level sub_call, then copies
 * every buffer back, so the client reads what the subroutine left. Outcomes are recorded with
 * store, and each member returns exit_check()'s answer. Every transaction member first tests
 * lost() and raises the internal error when the internal state is gone; otherwise it runs one
 * call-level operation or reads a server value by key. Each dispatch entry casts the IDispatch to
 * its concrete class and forwards to these methods.
 */
#include "objlib/subroutine/zel_rpc.h"

#include <algorithm>
#include <memory>
#include <new>

#include "objlib/common/values.h"
#include "objlib/errors/members.h"

namespace tavrin {

int32_t call_subroutine(std::string_view name, std::vector<std::string>& args) {
  // bufs own the argument bytes, and ptrs is the parallel array of raw buffer pointers that
  // sub_call takes. Both are allocated with nothrow, so an allocation failure becomes kNoMemory
  // instead of an exception.
  std::unique_ptr<VtBuffer[]> bufs(new (std::nothrow) VtBuffer[args.size()]);
  std::unique_ptr<VTBuffer*[]> ptrs(new (std::nothrow) VTBuffer*[args.size()]);
  if (!bufs || !ptrs) return kNoMemory;
  for (size_t i = 0; i < args.size(); ++i) {
    // A buffer that cannot take its argument ends the call before the server is reached. The
    // unique_ptrs free both arrays on that early return.
    if (!bufs[i].assign(args[i])) return kNoMemory;
    ptrs[i] = bufs[i].get();
  }
  // The argument count is args.size() narrowed to int32_t. rc is returned as the server gave it.
  int32_t rc = vt().sub_call(length_of(name), name.data(), static_cast<int32_t>(args.size()), ptrs.get());
  // Copied back even when rc reports a failure, so args always holds the buffers' final contents.
  for (size_t i = 0; i < args.size(); ++i) args[i].assign(bufs[i].bytes());
  return rc;
}

// Built once, on first use, from the class id and the subroutine message texts.
const ErrorClass& ZelRPC::errors() {
  static const ErrorClass c{kClsidZelRPC, texts::kSubroutine};
  return c;
}

// The nothrow new gives null when memory runs out, and adopt wraps that null. A bad_alloc escaping
// the constructor, where args_ is sized to count, also ends in a null result, so the caller tests
// a pointer instead of catching.
au::ComPtr<ZelRPC> ZelRPC::create(int32_t session, bool exception_on_error, std::string name, int32_t count) {
  try {
    return au::ComPtr<ZelRPC>::adopt(new (std::nothrow) ZelRPC(session, exception_on_error, std::move(name), count));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

au::HRESULT ZelRPC::call() {
  // When begin() refuses, no call is made and only exit_check()'s answer is returned.
  if (begin()) {
    try {
      std::vector<std::string> values;
      values.reserve(args_.size());
      // An argument never set goes out as "". After the call it holds the subroutine's returned
      // string, so unset slots become set.
      for (auto& a : args_) values.push_back(a.value_or(std::string()));
      int32_t rc = call_subroutine(name_, values);
      for (size_t i = 0; i < args_.size(); ++i) args_[i] = std::move(values[i]);
      store(rc);
    } catch (const std::bad_alloc&) {
      // A bad_alloc while building the copies or moving results back is stored as kNoMemory
      // instead of escaping through the dispatch layer.
      store(kNoMemory);
    }
  }
  return exit_check();
}

au::HRESULT ZelRPC::reset_args() {
  for (auto& a : args_) a.reset();
  // Every slot becomes unset, so get_arg then reads "". An object created with count 0 has no
  // slots, so ResetArgs stores kBadArgument instead of 0.
  store(args_.empty() ? kBadArgument : 0);
  return exit_check();
}

void ZelRPC::set_arg(int32_t index, std::string value) {
  // While an error is pending the call does nothing, so the earlier code is not overwritten. A
  // successful set stores nothing and leaves the current code in place.
  if (block().pending) return;
  if (!valid(index)) {
    store(kBadArgument);
    return;
  }
  args_[size_t(index)] = std::move(value);
}

// Unlike set_arg, this ignores a pending error. A valid index stores 0, so reading an argument
// clears any earlier code; an unset slot reads as "".
std::string ZelRPC::get_arg(int32_t index) {
  if (!valid(index)) {
    store(kBadArgument);
    return {};
  }
  store(0);
  return args_[size_t(index)].value_or(std::string());
}

namespace {

// Server value keys of the transaction state.
constexpr int32_t kTransactionActiveKey = 5;
// The two keys are passed to get_value by value().
constexpr int32_t kTransactionLevelKey = 11;

}  // namespace

const ErrorClass& ZelTransaction::errors() {
  static const ErrorClass c{kClsidZelTransaction, texts::kTransaction};
  return c;
}

au::ComPtr<ZelTransaction> ZelTransaction::create(int32_t session, bool exception_on_error) {
  // Null when the allocation fails.
  return au::ComPtr<ZelTransaction>::adopt(new (std::nothrow) ZelTransaction(session, exception_on_error));
}

au::HRESULT ZelTransaction::raise_lost() const {
  // Reported directly through raise_error with the class's error source, without going through
  // store or exit_check.
  return au::raise_error(error_source(kClsidZelTransaction), std::u16string(texts::kInterfaceInternalError),
                         kInterfaceInternalError);
}

au::HRESULT ZelTransaction::control(int32_t key) {
  if (lost()) return raise_lost();
  // The key comes from the dispatch table: 1 start, 2 commit, 3 rollback. operation's own result
  // is ignored, because the outcome reaches the client through exit_check.
  operation([&](int32_t* status) { return vt().transaction(key, status); });
  return exit_check();
}

au::HRESULT ZelTransaction::is_active(bool* active) {
  if (lost()) return raise_lost();
  *active = !value(kTransactionActiveKey).empty();
  return exit_check();
}

au::HRESULT ZelTransaction::level(int32_t* level) {
  if (lost()) return raise_lost();
  const std::string v = value(kTransactionLevelKey);
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') ++digits;
  // Only the leading digits are parsed, and at most 9 of them, which keeps the result within
  // int32_t. For example, "12ab" gives 12 and "1234567890" gives 123456789. When parse_decimal
  // reports failure, for instance with no leading digit, the level is 0.
  if (!parse_decimal(std::string_view(v).substr(0, std::min<size_t>(digits, 9)), level)) *level = 0;
  return exit_check();
}

std::string ZelTransaction::value(int32_t key) {
  VtBuffer v;
  // A failed operation returns "". Callers cannot tell that apart from an empty server value
  // except through the stored code.
  if (!operation([&] { return vt().get_value(key, v.get()); })) return {};
  return std::string(v.bytes());
}

namespace {

// These casts hold only because each table below is installed on objects of its own class.
ZelRPC& rpc(au::IDispatch& d) { return static_cast<ZelRPC&>(d); }
ZelTransaction& tx(au::IDispatch& d) { return static_cast<ZelTransaction&>(d); }

}  // namespace

const au::InterfaceInfo& ZelRPC::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::Variant;
  // A function-local static, built once. Each entry gives the name, dispatch id, kind, parameter
  // types, result type, help text and handler.
  static const au::InterfaceInfo info(
      kIidIZelRPC, u"IZelRPC", u"A cataloged server subroutine",
      {
          {u"Call",
           1,
           au::kMethod,
           {},
           au::VT_EMPTY,
           u"Calls the subroutine",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return rpc(d).call(); }},
          {u"ResetArgs",
           2,
           au::kMethod,
           {},
           au::VT_EMPTY,
           u"Empties every argument",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return rpc(d).reset_args(); }},
          {u"SetArg",
           3,
           au::kMethod,
           {{u"Index", au::VT_I2}, {u"StringValue", au::VT_BSTR}},
           au::VT_EMPTY,
           u"Sets an argument (counted from 0)",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // The text is cut at its first NUL before it becomes bytes. S_OK is returned whatever
             // happens; a bad index shows only through the Error member.
             rpc(d).set_arg(a[0].i2(), bytes_of(up_to_nul(a[1].text())));
             return au::S_OK;
           }},
          {u"GetArg",
           4,
           au::kMethod,
           {{u"Index", au::VT_I2}},
           au::VT_BSTR,
           u"An argument (counted from 0)",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // The stored bytes are turned back into text for the client. A bad index returns ""
             // and leaves kBadArgument in Error.
             r = text_of(rpc(d).get_arg(a[0].i2()));
             return au::S_OK;
           }},
          error_member<ZelRPC>(5),
          exception_on_error_get<ZelRPC>(6),
          exception_on_error_put<ZelRPC>(6),
          {u"RoutineName",
           7,
           au::kGet,
           {},
           au::VT_BSTR,
           u"The subroutine's name",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = text_of(rpc(d).name());
             return au::S_OK;
           }},
      });
  return info;
}

const au::InterfaceInfo& ZelTransaction::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  using au::Variant;
  // Dispatch ids and control keys differ: Commit (id 1) sends key 2 and Start (id 2) sends key 1.
  static const au::InterfaceInfo info(kIidIZelTransaction, u"IZelTransaction", u"Server transactions",
                                      {
                                          {u"Commit",
                                           1,
                                           au::kMethod,
                                           {},
                                           au::VT_EMPTY,
                                           u"Commits the transaction",
                                           [](IDispatch& d, Args&, Variant&) -> HRESULT { return tx(d).control(2); }},
                                          {u"Start",
                                           2,
                                           au::kMethod,
                                           {},
                                           au::VT_EMPTY,
                                           u"Starts a transaction",
                                           [](IDispatch& d, Args&, Variant&) -> HRESULT { return tx(d).control(1); }},
                                          {u"Rollback",
                                           3,
                                           au::kMethod,
                                           {},
                                           au::VT_EMPTY,
                                           u"Rolls the transaction back",
                                           [](IDispatch& d, Args&, Variant&) -> HRESULT { return tx(d).control(3); }},
                                          {u"IsActive",
                                           4,
                                           au::kMethod,
                                           {},
                                           au::VT_BOOL,
                                           u"Whether a transaction is active",
                                           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
                                             bool active = false;
                                             // The result variant is filled even when is_active
                                             // fails, in which case it reads false.
                                             HRESULT hr = tx(d).is_active(&active);
                                             r = Variant(active);
                                             return hr;
                                           }},
                                          {u"Error",
                                           5,
                                           au::kGet,
                                           {},
                                           au::VT_I4,
                                           u"The result code of the last operation",
                                           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
                                             // Unlike ZelRPC's shared error_member, every
                                             // transaction member, Error included, checks lost()
                                             // first.
                                             if (tx(d).lost()) return tx(d).raise_lost();
                                             r = Variant(tx(d).acknowledge());
                                             return au::S_OK;
                                           }},
                                          {u"Level",
                                           6,
                                           au::kGet,
                                           {},
                                           au::VT_I4,
                                           u"The nesting level of transactions",
                                           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
                                             int32_t level = 0;
                                             // On a failed read the level stays 0, and the HRESULT
                                             // still reports the failure.
                                             HRESULT hr = tx(d).level(&level);
                                             r = Variant(level);
                                             return hr;
                                           }},
                                          {u"ExceptionOnError",
                                           7,
                                           au::kGet,
                                           {},
                                           au::VT_BOOL,
                                           u"Whether failures raise errors",
                                           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
                                             if (tx(d).lost()) return tx(d).raise_lost();
                                             r = Variant(tx(d).exception_on_error() != 0);
                                             return au::S_OK;
                                           }},
                                          {u"ExceptionOnError",
                                           7,
                                           au::kPut,
                                           {},
                                           au::VT_VARIANT,
                                           u"Whether failures raise errors",
                                           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
                                             if (tx(d).lost()) return tx(d).raise_lost();
                                             int32_t v = 0;
                                             // A value that exception_on_error_value cannot
                                             // convert returns its failure, and the stored setting
                                             // stays as it was.
                                             if (HRESULT hr = exception_on_error_value(a[0], &v); au::failed(hr))
                                               return hr;
                                             tx(d).set_exception_on_error(v);
                                             return au::S_OK;
                                           }},
                                      });
  return info;
}

}  // namespace tavrin
