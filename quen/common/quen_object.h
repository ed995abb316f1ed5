// What every class of the library shares: the class codes of handles, the base that lets the
// library know its own objects, and the conversions of member arguments. Every public member
// catches what fails inside it and raises it again with its own class and context
// (errors/errors.h: wrap); the dispatch handlers of each class's member table (beside its code,
// built with common/members.h) turn what leaves into the thread's error information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/automation.h"
#include "quen/channel/channel.h"
#include "quen/dynarray/dyn_text.h"
#include "quen/errors/errors.h"
#include "quen/ids.h"

namespace quenclodbc {

// Class codes, the second group of every handle.
enum ClassCode : uint16_t {
  kClassDA = 272,
  kClassRM = 274,
  kClassSL = 275,
  kClassFV = 512,
  kClassTCL = 771,
  kClassDE = 61696,
  kClassConn = 61952,
  kClassBT = 62976,
};

// Lets the library recognise its own objects among the dispatch objects clients hand it.
struct IQuenObject : au::IUnknown {
  static constexpr au::Guid iid = au::make_guid("{6B3F1C52-8E47-4D1A-9C3B-2F71A0D4E915}");
  virtual uint16_t quen_class() const = 0;

 protected:
  ~IQuenObject() = default;
};

template <class Derived, uint16_t Code>
class QuenObject : public au::DispatchObject<Derived, IQuenObject> {
 public:
  uint16_t quen_class() const override { return Code; }
  std::u16string handle() const { return MakeHandle(Code, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))); }
};

// The library object of class T behind a variant (references followed), or null.
template <class T>
T* object_of(const au::Variant& v) {
  const au::Variant& x = v.value();
  if (x.type() != au::VT_DISPATCH || x.dispatch() == nullptr) return nullptr;
  au::ComPtr<IQuenObject> q;
  if (au::failed(x.dispatch()->QueryInterface(IQuenObject::iid, q.out())) || q->quen_class() != T::kCode)
    return nullptr;
  return static_cast<T*>(q.get());
}

class Connection;
class DynamicArray;
class File;
class SelectList;
class TclCommand;
class Environment;
class Index;
class RuleModule;

// Conversions of member arguments; a failure is the run-time error of the conversion.
std::u16string text_of(const au::Variant& v);
int32_t long_of(const au::Variant& v);
bool bool_of(const au::Variant& v);
std::u16string number_text(int64_t n);
// Digits only (an optional sign first), as requests and replies carry numbers.
bool read_number(std::u16string_view s, int32_t& out);

}  // namespace quenclodbc
