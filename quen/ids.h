// Class, interface and type library identifiers of the Quen class library: its public contract.
#pragma once

#include "platform/automation/types.h"

namespace quenclodbc {

namespace au = platform::automation;

// The type library's identifier, used as its id in type_library().
inline constexpr au::Guid kLibId = au::make_guid("{25DCD843-27C0-11D2-BD2B-0040052CE3F2}");

// Each interface id belongs to the matching class's interface_info table, as kIidFile and
// kIidIndex do in file.cpp.
inline constexpr au::Guid kIidConnection = au::make_guid("{25DCD82E-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidDynamicArray = au::make_guid("{25DCD828-27C0-11D2-BD2B-0040052CE3F2}");
// Class ids exist only for the three classes that quenclodbc_module registers for creation:
// Environment, DynamicArray and GlobalConstant.
inline constexpr au::Guid kClsidDynamicArray = au::make_guid("{25DCD829-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidEnvironment = au::make_guid("{25DCD82A-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kClsidEnvironment = au::make_guid("{25DCD82B-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidFile = au::make_guid("{25DCD822-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidIndex = au::make_guid("{25DCD820-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidSelectList = au::make_guid("{25DCD824-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidRuleModule = au::make_guid("{25DCD82C-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidTclCommand = au::make_guid("{25DCD826-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kIidGlobalConstant = au::make_guid("{25DCD832-27C0-11D2-BD2B-0040052CE3F2}");
inline constexpr au::Guid kClsidGlobalConstant = au::make_guid("{25DCD833-27C0-11D2-BD2B-0040052CE3F2}");

// ProgIDs: the library name, a dot and the class name; the ".1" form is the current version.
inline constexpr const char* kProgIdEnvironment = "quenclodbc.clsQuenEnvironment";
// quenclodbc_module registers each ProgID with ".1" appended as the versioned name, and as it
// stands as the version-independent one.
inline constexpr const char* kProgIdDynamicArray = "quenclodbc.clsQuenDynamicArray";
inline constexpr const char* kProgIdGlobalConstant = "quenclodbc.clsQuenGlobalConstant";

}  // namespace quenclodbc
