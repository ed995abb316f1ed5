#include "platform/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kb = platform::keyboard;

namespace {

// Runs the test body with DISPLAY set to value (or unset), restoring it afterwards.
class DisplayVar {
 public:
  explicit DisplayVar(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (value) {
      setenv("DISPLAY", value, 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  ~DisplayVar() {
    if (old_) {
      setenv("DISPLAY", old_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(Keyboard, WithoutDisplayReadingReportsItAndSettingIsANoOp) {
  // Unset, empty, and a display that no server answers (a socket path that cannot exist).
  for (const char* value : {static_cast<const char*>(nullptr), "", ":65000"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    DisplayVar d(value);
    bool on = true;
    EXPECT_EQ(kb::caps_lock(&on), kb::Result::kNoDisplay);
    EXPECT_FALSE(on);
    EXPECT_EQ(kb::set_caps_lock(true), kb::Result::kNoDisplay);
    EXPECT_EQ(kb::set_caps_lock(false), kb::Result::kNoDisplay);
  }
}

}  // namespace
