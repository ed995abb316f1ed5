// ZelDynArray: the library's local dynamic array as an automation object.
//
// Context rule: Field, Value and SubValue select an element, always starting from the root;
// the next member that acts on the context element uses that selection and puts the context
// back on the root, so a selection serves exactly one call.
//
// The array keeps only an error code (Error): it never raises, and every member reports
// success to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objlib/dynarray/dyn_buffer.h"
#include "objlib/ids.h"
#include "platform/automation/automation.h"

namespace tavrin {

namespace au = platform::automation;

// What the library's other classes use to reach the bytes of any array a client hands them.
struct IZelDynArrayInternal : au::IUnknown {
  static constexpr au::Guid iid = kIidIZelDynArrayInternal;
  // The whole content of the root; the context is left as it is.
  virtual au::HRESULT get_Extract(std::u16string* value) = 0;
  // The content of the context element; the context goes back to the root.
  virtual au::HRESULT get_InternalStringValue(std::u16string* value) = 0;
  // Selects field `field_index` and hands out this same object.
  virtual au::HRESULT InternalField(int32_t field_index, au::IDispatch** out) = 0;

 protected:
  ~IZelDynArrayInternal() = default;
};

class ZelDynArray final : public au::DispatchObject<ZelDynArray, IZelDynArrayInternal> {
 public:
  static const au::InterfaceInfo& interface_info();
  // A new array bound to a session (for the classes that hand arrays out); null when out of
  // memory.
  static au::ComPtr<ZelDynArray> create(int32_t session, bool exception_on_error);

  ZelDynArray() = default;

  DynBuffer& buffer() { return buffer_; }
  int32_t error() const { return buffer_.error(); }
  int16_t exception_on_error() const { return exception_on_error_ ? -1 : 0; }
  // Only -1 sets it; it is stored and nothing else.
  void set_exception_on_error(int32_t value) { exception_on_error_ = value == -1; }

  // Selection (the context rule above).
  void select_field(int32_t field);
  // Puts the context back on the root (for arrays handed out by other objects).
  void to_root() { depth_ = 0; }
  void select_value(int32_t field, int32_t value);
  void select_subvalue(int32_t field, int32_t value, int32_t subvalue);

  // Members acting on the context element.
  // The text of the context element, in a buffer the array keeps: valid until the next call on
  // the array, so that a walk converts each element without allocating for it.
  const std::u16string& string_value();
  void set_string_value(std::u16string_view text);  // up to the first NUL
  std::u16string text_value();                      // children joined by CR LF
  void set_text_value(std::u16string_view text);    // line i into child i, up to the first NUL
  void replace(std::u16string_view text);           // every character
  void insert(std::u16string_view text);            // every character
  int32_t count();
  bool remove();
  int32_t length();

  au::HRESULT get_Extract(std::u16string* value) override;
  au::HRESULT get_InternalStringValue(std::u16string* value) override;
  au::HRESULT InternalField(int32_t field_index, au::IDispatch** out) override;

 private:
  ~ZelDynArray() override = default;

  // The context element, putting the context back on the root; null after a selection that
  // failed, so that the call it was meant for does nothing instead of acting on the root.
  DynNode* take_context();
  // The bytes of the context element (empty after a failed selection); the context goes back
  // to the root.
  std::string_view context_bytes();

  DynBuffer buffer_;
  // The selected element as its depth on the root's path of cached views (0 the root, 1 a
  // field, 2 a value, 3 a subvalue; -1 a failed selection). A depth rather than a pointer:
  // a change made meanwhile by another holder of the array can discard the views.
  int32_t depth_ = 0;
  std::u16string text_;
  bool exception_on_error_ = false;
};

}  // namespace tavrin
