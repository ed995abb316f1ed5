// The statement words the line lexer acts on: the front end's, recognised case-blind. Everything
// else a program says is a name or one of the syntax data's keywords.
#pragma once

#include <string_view>

#include "basic/words.h"

namespace penlow::analysis {

using Kw = basic::W;

inline Kw Classify(std::string_view word) { return basic::Classify(word); }

}  // namespace penlow::analysis
