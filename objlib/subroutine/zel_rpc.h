// ZelRPC (a cataloged server subroutine with string arguments that come back changed) and
// ZelTransaction (server transactions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objlib/common/internal_state.h"
#include "objlib/errors/errors.h"
#include "objlib/ids.h"
#include "objlib/vt.h"

namespace tavrin {

// Calls a cataloged subroutine through VTSubCallInternal: the arguments go out as given and
// come back as the subroutine left them. The call's status.
int32_t call_subroutine(std::string_view name, std::vector<std::string>& args);

class ZelRPC final : public au::DispatchObject<ZelRPC>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  // Null when the argument table cannot be had.
  static au::ComPtr<ZelRPC> create(int32_t session, bool exception_on_error, std::string name, int32_t count);

  au::HRESULT call();
  au::HRESULT reset_args();
  void set_arg(int32_t index, std::string value);
  std::string get_arg(int32_t index);
  const std::string& name() const { return name_; }

 private:
  ZelRPC(int32_t session, bool exception_on_error, std::string name, int32_t count)
      : ErrorReporter(errors(), session, exception_on_error), name_(std::move(name)), args_(size_t(count)) {}
  ~ZelRPC() override = default;
  bool valid(int32_t index) const { return index >= 0 && size_t(index) < args_.size(); }

  std::string name_;
  // Sized by the client: taken from the call-level allocator, so that a count no block can hold
  // is 14012 rather than an exception through the caller.
  std::vector<std::optional<std::string>, VtAllocator<std::optional<std::string>>> args_;
};

class ZelTransaction final : public au::DispatchObject<ZelTransaction>, public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();
  static au::ComPtr<ZelTransaction> create(int32_t session, bool exception_on_error);

  au::HRESULT control(int32_t key);  // 1 start, 2 commit, 3 rollback
  au::HRESULT is_active(bool* active);
  au::HRESULT level(int32_t* level);
  // Without its internal state every member raises the internal error.
  bool lost() const { return state_.lost(); }
  au::HRESULT raise_lost() const;

 private:
  ZelTransaction(int32_t session, bool exception_on_error)
      : ErrorReporter(errors(), session, exception_on_error), state_(session) {}
  ~ZelTransaction() override = default;
  std::string value(int32_t key);  // a server value; empty on failure

  InternalState state_;
};

// The internal error's code and text (resource 109).
inline constexpr au::HRESULT kInterfaceInternalError = static_cast<au::HRESULT>(0x8004006D);

}  // namespace tavrin
