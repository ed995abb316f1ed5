// Class, interface and type library identifiers of the object library. They are the
// library's public contract: clients and earlier registrations know them.
#pragma once

#include "platform/automation/types.h"

namespace tavrin {

namespace au = platform::automation;

inline constexpr au::Guid kLibId = au::make_guid("{3ED50B81-0667-11D4-BE19-00104B2A91CE}");

inline constexpr au::Guid kClsidZeloaifCtrl = au::make_guid("{3ED50B8E-0667-11D4-BE19-00104B2A91CE}");
inline constexpr au::Guid kIidIZeloaifCtrl = au::make_guid("{3ED50B8D-0667-11D4-BE19-00104B2A91CE}");

inline constexpr au::Guid kClsidZelDynArray = au::make_guid("{EC1F557B-1C6F-11D4-BE1B-00104B2A91CE}");
inline constexpr au::Guid kIidIZelDynArray = au::make_guid("{EC1F557A-1C6F-11D4-BE1B-00104B2A91CE}");
inline constexpr au::Guid kIidIZelDynArrayInternal = au::make_guid("{62783C20-5DC6-11D4-BE2C-00104B2A91CE}");

}  // namespace tavrin
