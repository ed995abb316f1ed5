// What both backends do with the automation values their calls answer: text in and out in the
// ANSI code page, objects, flags and numbers, each empty, false or 0 for a failed call.
#pragma once

#include "platform/automation/automation.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace penlow::automation_values {

std::u16string Text(std::string_view bytes);
std::string Bytes(const platform::automation::CallResult& r);
platform::automation::Auto Object(const platform::automation::CallResult& r);
bool Flag(const platform::automation::CallResult& r);
int32_t Number(const platform::automation::CallResult& r);

}  // namespace penlow::automation_values
