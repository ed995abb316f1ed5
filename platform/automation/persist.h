// Saving and loading an object's properties as one block of bytes, as a container does with a
// control's properties when it saves a form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/automation/types.h"

namespace platform::automation {

struct IPersistProperties : IUnknown {
  static constexpr Guid iid = make_guid("{8A3F6C21-4B7E-4E19-A2D5-6C0B9E7F3A14}");
  // The object's initial values, as a newly placed control has them.
  virtual HRESULT InitNew() = 0;
  // S_OK when a saved property changed since the last load or save that cleared the mark,
  // else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  // Replaces *out with the saved form of the properties; clear_dirty clears the changed mark.
  virtual HRESULT Save(std::vector<uint8_t>* out, bool clear_dirty) = 0;
  // Applies a saved form completely or, when it cannot be read or applied, not at all: the
  // failure is raised into the thread's error information.
  virtual HRESULT Load(const uint8_t* data, size_t size) = 0;

 protected:
  ~IPersistProperties() = default;
};

}  // namespace platform::automation
