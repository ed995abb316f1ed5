// Cataloged subroutines: a fixed table of C++ functions. Nothing is loaded or run from outside;
// a name that is not in the table is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/engine/session.h"

#include "zelrpc/statuses.h"

namespace devserver::engine {

struct Subroutine {
  const char* name;
  int arguments;
  const char* description;
  // Changes its arguments in place. The status is the call's: kOk when the subroutine ran,
  // whatever it reports in its own arguments.
  int32_t (*fn)(Session& s, std::vector<std::string>& args);
};

std::span<const Subroutine> subroutines();
// kSubroutineNotFound, kSubroutineArguments, or the subroutine's status.
int32_t call_subroutine(Session& s, std::string_view name, std::vector<std::string>& args);

// Errors "-OVORNF" reports in its argument 6, beside the server's own statuses.
inline constexpr int32_t kOvornfNotDType = zelrpc::kNotDataDescriptor;
inline constexpr int32_t kOvornfBadItem = zelrpc::kBadDictionaryItem;
inline constexpr int32_t kOvornfBadCode = zelrpc::kUnknownConversion;

}  // namespace devserver::engine
