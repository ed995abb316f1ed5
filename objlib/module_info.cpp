// The classes and the type library of the library, for its entry points (module.cpp) and tests.
#include "objlib/module.h"

#include "objlib/command/zel_command.h"
#include "objlib/dynarray/zel_dyn_array.h"
#include "objlib/file/zel_file.h"
#include "objlib/ids.h"
#include "objlib/nls/zel_nls.h"
#include "objlib/pages/zel_property_page.h"
#include "objlib/selectlist/zel_select_list.h"
#include "objlib/seqfile/zel_seq_file.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "objlib/subroutine/zel_rpc.h"

namespace tavrin {

namespace {

// Content-aspect status of the session control: invisible at run time, activate when visible,
// inside-out, set client site first, cannot link inside, recompose on resize.
constexpr uint32_t kSessionMiscStatus = 132497;
// Passed only in the session control's class entry, as its toolbox bitmap; the other entries pass
// 0 or take the default.
constexpr int kSessionToolboxBitmap = 101;

// Builds the type library once, on the first call, as a function-local static. Later calls return
// the same object, so the pointer stored in the module info stays valid for the life of the
// program.
const au::TypeLibInfo& type_library() {
  // The enum values match the checks in zel_file.h: enumLockStrategy 0 to 2 is what
  // valid_lock_strategy accepts, and enumBlockingStrategy 1 and 2 is what valid_blocking_strategy
  // accepts. Twelve interfaces are described but only eleven coclasses, because ZeloaifPpg's
  // interface has no coclass here.
  static const au::TypeLibInfo tl{
      kLibId,
      "TAVRINLib",
      "1.0",
      "Tavrin Control 3.0",
      {
          {"enumTransport", {{"Default", 0}, {"TCP", 1}, {"LAN", 2}}},
          {"enumDataBaseType", {{"DefaultDB", 0}, {"Orvane", 1}, {"Vondrel", 2}}},
          {"enumLockStrategy", {{"None", 0}, {"Exclusive", 1}, {"Shared", 2}}},
          {"enumBlockingStrategy", {{"Wait", 1}, {"Return", 2}}},
      },
      {&ZeloaifCtrl::interface_info(), &ZelDynArray::interface_info(), &ZelFile::interface_info(),
       &ZelDictionary::interface_info(), &ZelSeqFile::interface_info(), &ZelSelectList::interface_info(),
       &ZelCommand::interface_info(), &ZelRPC::interface_info(), &ZelTransaction::interface_info(),
       &ZelNLSMap::interface_info(), &ZelNLSLocale::interface_info(), &ZeloaifPpg::interface_info()},
      {
          {"ZeloaifCtrl", kClsidZeloaifCtrl, &ZeloaifCtrl::interface_info()},
          {"ZelDynArray", kClsidZelDynArray, &ZelDynArray::interface_info()},
          {"ZelFile", kClsidZelFile, &ZelFile::interface_info()},
          {"ZelDictionary", kClsidZelDictionary, &ZelDictionary::interface_info()},
          {"ZelSeqFile", kClsidZelSeqFile, &ZelSeqFile::interface_info()},
          {"ZelSelectList", kClsidZelSelectList, &ZelSelectList::interface_info()},
          {"ZelCommand", kClsidZelCommand, &ZelCommand::interface_info()},
          {"ZelRPC", kClsidZelRPC, &ZelRPC::interface_info()},
          {"ZelTransaction", kClsidZelTransaction, &ZelTransaction::interface_info()},
          {"ZelNLSMap", kClsidZelNLSMap, &ZelNLSMap::interface_info()},
          {"ZelNLSLocale", kClsidZelNLSLocale, &ZelNLSLocale::interface_info()},
      },
  };
  return tl;
}

}  // namespace

// Only five classes get a factory entry: the control, the array and the three pages. The other
// classes are reached through their own create functions instead.
const au::ModuleInfo& tavrin_module() {
  // The session control is the only entry that passes true after its threading model, together
  // with its bitmap and misc status; ZelDynArray leaves all trailing fields at their defaults. The
  // lock count is the platform's module-wide counter.
  static const au::ModuleInfo m{
      {
          {kClsidZeloaifCtrl, "ZeloaifCtrl Control", "Tavrin.ZeloaifCtrl.1", "Tavrin.ZeloaifCtrl",
           &au::create_object<ZeloaifCtrl>, "Apartment", true, kSessionToolboxBitmap, kSessionMiscStatus},
          {kClsidZelDynArray, "ZelDynArray Class", "Tavrin.ZelDynArray.1", "Tavrin.ZelDynArray",
           &au::create_object<ZelDynArray>},
          // The pages belong to no type library: a designer finds them through the control.
          {kClsidZeloaifPpg, "ZeloaifPpg Property Page", "Tavrin.ZeloaifPpg.1", "Tavrin.ZeloaifPpg",
           &au::create_object<ZeloaifPpg>, "Apartment", false, 0, 0, false},
          {kClsidZelPPGOnError, "ZelPPGOnError Property Page", "Tavrin.ZelPPGOnError.1", "Tavrin.ZelPPGOnError",
           &au::create_object<ZelPPGOnError>, "Apartment", false, 0, 0, false},
          {kClsidZelPPGStrategy, "ZelPPGStrategy Property Page", "Tavrin.ZelPPGStrategy.1", "Tavrin.ZelPPGStrategy",
           &au::create_object<ZelPPGStrategy>, "Apartment", false, 0, 0, false},
      },
      &type_library(),
      &au::module_lock_count(),
  };
  return m;
}

}  // namespace tavrin
