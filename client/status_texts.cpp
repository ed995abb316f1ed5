// Status names and texts for programs that report a status to a person. The table is made
// at build time from the editor's error-text file.
#include <cstddef>

#include "ovclnt32.h"

namespace {

struct StatusText {
  int32_t number;
  const char* name;
  const char* text;
};

constexpr StatusText kTexts[] =
#include "status_texts.inc"
    ;

const StatusText* find(int32_t status) {
  for (const StatusText& s : kTexts)
    if (s.number == status) return &s;
  return nullptr;
}

}  // namespace

extern "C" {

const char* VTStatusText(int32_t status) {
  const StatusText* s = find(status);
  return s != nullptr ? s->text : nullptr;
}

const char* VTStatusName(int32_t status) {
  const StatusText* s = find(status);
  return s != nullptr ? s->name : nullptr;
}

}  // extern "C"
