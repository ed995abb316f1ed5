// Class, interface and type library identifiers of the object library. They are the
// library's public contract: clients and earlier registrations know them.
#pragma once

#include "platform/automation/types.h"

namespace tavrin {

namespace au = platform::automation;

// Identifies the type library that module_info.cpp builds under the name "TAVRINLib"; every
// interface and coclass listed there is described under this one id.
inline constexpr au::Guid kLibId = au::make_guid("{3ED50B81-0667-11D4-BE19-00104B2A91CE}");

// Most classes come as a pair: a class id and the id of that class's dispatch interface.
// module_info.cpp pairs each class id with its class's interface_info() in the coclass table.
inline constexpr au::Guid kClsidZeloaifCtrl = au::make_guid("{3ED50B8E-0667-11D4-BE19-00104B2A91CE}");
inline constexpr au::Guid kIidIZeloaifCtrl = au::make_guid("{3ED50B8D-0667-11D4-BE19-00104B2A91CE}");

inline constexpr au::Guid kClsidZelDynArray = au::make_guid("{EC1F557B-1C6F-11D4-BE1B-00104B2A91CE}");
inline constexpr au::Guid kIidIZelDynArray = au::make_guid("{EC1F557A-1C6F-11D4-BE1B-00104B2A91CE}");
// A second, non-dispatch interface of the array. ZelNLSLocale::set_name queries it from a client's
// dispatch pointer and reads the array's content through get_Extract, so only objects that answer
// this interface are accepted as arrays.
inline constexpr au::Guid kIidIZelDynArrayInternal = au::make_guid("{62783C20-5DC6-11D4-BE2C-00104B2A91CE}");

inline constexpr au::Guid kClsidZelFile = au::make_guid("{EC1F5578-1C6F-11D4-BE1B-00104B2A91CE}");
inline constexpr au::Guid kIidIZelFile = au::make_guid("{EC1F5577-1C6F-11D4-BE1B-00104B2A91CE}");
// Bound to IZelFileInternal through that struct's static iid member, in the same way that
// kIidIZelDictionaryInternal is bound to IZelDictionaryInternal.
inline constexpr au::Guid kIidIZelFileInternal = au::make_guid("{EB8B2B91-5D9E-11D4-BE2C-00104B2A91CE}");

inline constexpr au::Guid kClsidZelDictionary = au::make_guid("{FCBCB154-24F0-11D4-BE1D-00104B2A91CE}");
inline constexpr au::Guid kIidIZelDictionary = au::make_guid("{FCBCB153-24F0-11D4-BE1D-00104B2A91CE}");
inline constexpr au::Guid kIidIZelDictionaryInternal = au::make_guid("{8D2003D1-5DB5-11D4-BE2C-00104B2A91CE}");

// Like ZelFile and ZelDictionary above, the seven classes from here to ZelNLSLocale appear in the
// type library's coclass table but have no entry in the module's class list, so the class factory
// does not make them.
inline constexpr au::Guid kClsidZelSeqFile = au::make_guid("{FCBCB158-24F0-11D4-BE1D-00104B2A91CE}");
inline constexpr au::Guid kIidIZelSeqFile = au::make_guid("{FCBCB157-24F0-11D4-BE1D-00104B2A91CE}");

inline constexpr au::Guid kClsidZelSelectList = au::make_guid("{EC1F5583-1C6F-11D4-BE1B-00104B2A91CE}");
inline constexpr au::Guid kIidIZelSelectList = au::make_guid("{EC1F5582-1C6F-11D4-BE1B-00104B2A91CE}");

inline constexpr au::Guid kClsidZelCommand = au::make_guid("{2E4402B4-1BB1-11D4-BE1A-00104B2A91CE}");
inline constexpr au::Guid kIidIZelCommand = au::make_guid("{2E4402B3-1BB1-11D4-BE1A-00104B2A91CE}");

inline constexpr au::Guid kClsidZelRPC = au::make_guid("{EC1F557D-1C6F-11D4-BE1B-00104B2A91CE}");
inline constexpr au::Guid kIidIZelRPC = au::make_guid("{EC1F557C-1C6F-11D4-BE1B-00104B2A91CE}");

inline constexpr au::Guid kClsidZelTransaction = au::make_guid("{EC1F557F-1C6F-11D4-BE1B-00104B2A91CE}");
inline constexpr au::Guid kIidIZelTransaction = au::make_guid("{EC1F557E-1C6F-11D4-BE1B-00104B2A91CE}");

inline constexpr au::Guid kClsidZelNLSMap = au::make_guid("{E1CE4776-096B-11D4-BE19-00104B2A91CE}");
inline constexpr au::Guid kIidIZelNLSMap = au::make_guid("{E1CE4775-096B-11D4-BE19-00104B2A91CE}");

inline constexpr au::Guid kClsidZelNLSLocale = au::make_guid("{FCBCB156-24F0-11D4-BE1D-00104B2A91CE}");
inline constexpr au::Guid kIidIZelNLSLocale = au::make_guid("{FCBCB155-24F0-11D4-BE1D-00104B2A91CE}");

// The session control's property pages.
inline constexpr au::Guid kClsidZeloaifPpg = au::make_guid("{31E7AD86-153F-11D4-BE1A-00104B2A91CE}");
// These two ids and kClsidZeloaifPpg are the class ids of the three ZelPropertyPage instantiations
// (connection, error handling, strategies). They are registered in the module's class list but
// left out of the type library.
inline constexpr au::Guid kClsidZelPPGOnError = au::make_guid("{31E7AD8B-153F-11D4-BE1A-00104B2A91CE}");
inline constexpr au::Guid kClsidZelPPGStrategy = au::make_guid("{31E7AD8C-153F-11D4-BE1A-00104B2A91CE}");
// The pages' own interface (their strings), which a client without the Qt pages can read.
inline constexpr au::Guid kIidIZelPropertyPage = au::make_guid("{C0ACB82B-71C4-473A-B0AB-02635269EC76}");

}  // namespace tavrin
