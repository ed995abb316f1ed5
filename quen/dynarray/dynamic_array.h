// clsQuenDynamicArray: a record's text and its field operations (dyn_text.h).
#pragma once

#include <string>

#include "quen/common/quen_object.h"
#include "quen/environment/environment.h"

namespace quenclodbc {

class DynamicArray final : public QuenObject<DynamicArray, kClassDA> {
 public:
  static constexpr uint16_t kCode = kClassDA;
  static const au::InterfaceInfo& interface_info();
  static au::ComPtr<DynamicArray> make(std::u16string text, std::u16string name, au::ComPtr<Environment> env,
                                       bool bound);
  au::ComPtr<DynamicArray> copy() const;

  // The whole text, converted from the bytes kept.
  std::u16string text() const;
  void set_text(std::u16string_view t);
  size_t length() const { return wide_ ? wtext_.size() : bytes_.size(); }
  bool empty() const { return length() == 0; }
  const std::u16string& name() const { return name_; }
  const au::ComPtr<Environment>& environment() const { return env_; }
  bool bound() const { return bound_; }
  int mode() const { return bound_ && env_ ? env_->compare_mode() : kText; }
  // An element's text, in a buffer the array keeps: valid until the next call on the array,
  // so that a walk converts each element without allocating for it.
  const std::u16string& extract_str(int32_t amc, int32_t vmc, int32_t svmc);
  void replace(int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value);
  void insert(int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value);
  void remove(int32_t amc, int32_t vmc, int32_t svmc);
  Located locate(std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start, std::u16string_view sequence,
                 int mode) const;
  // Runs f over the whole text as UTF-16 and keeps what it leaves, for the operations that
  // rewrite all of it.
  template <class F>
  auto rewrite(F f) {
    std::u16string t = text();
    auto result = f(t);
    set_text(t);
    return result;
  }
  bool equal_str(std::u16string_view s) const;
  au::ComPtr<SelectList> brSelect();

 private:
  // The value as bytes when the array is kept as bytes and the value fits them; otherwise the
  // array turns to UTF-16 for good (until its text is set again) and null is returned.
  const std::string* bytes_for(std::u16string_view value);

  // Latin-1 bytes while every character of the text is U+0000..U+00FF (text from the server
  // always is): half the memory, and the marks are found by memchr. UTF-16 otherwise, so that
  // any text a client puts in comes back out unchanged.
  std::string bytes_;
  std::u16string wtext_;
  bool wide_ = false;
  std::string value_bytes_;
  std::u16string part_;
  std::u16string name_;
  au::ComPtr<Environment> env_;
  bool bound_ = false;
  WalkHint hint_;
};

}  // namespace quenclodbc
