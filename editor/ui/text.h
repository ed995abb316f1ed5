// Text between the editor's bytes (ANSI code page) and the toolkit's strings.
#pragma once

#include "platform/codepage/codepage.h"

#include <QString>
#include <string>
#include <string_view>

namespace penlow {

inline QString ToQ(std::string_view bytes) { return QString::fromStdU16String(platform::codepage::to_text(bytes)); }

inline std::string FromQ(const QString& text) { return platform::codepage::to_bytes(text.toStdU16String()); }

}  // namespace penlow
