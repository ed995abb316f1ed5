// The root of the library's mark constants: the five marks as one-character texts.
#include "quen/constants/global_constant.h"

#include "quen/common/members.h"

namespace quenclodbc {

using namespace members;

// The table is a function-local static, built on the first call and shared by every later call.
const au::InterfaceInfo& GlobalConstant::interface_info() {
  using Self = GlobalConstant;
  // Each getter returns a fresh one-character text holding its mark. The five members have
  // dispatch ids 1 to 5 and no put.
  static const au::InterfaceInfo info(kIidGlobalConstant, u"_clsQuenGlobalConstant", u"The mark characters", {
    QM(u"QuenSMChr", 1, kGet, PS(), VT_BSTR, u"Segment mark", r = Variant(std::u16string(1, kSM));),
        QM(u"QuenAMChr", 2, kGet, PS(), VT_BSTR, u"Attribute mark", r = Variant(std::u16string(1, kAM));),
        QM(u"QuenVMChr", 3, kGet, PS(), VT_BSTR, u"Value mark", r = Variant(std::u16string(1, kVM));),
        QM(u"QuenSVMChr", 4, kGet, PS(), VT_BSTR, u"Subvalue mark", r = Variant(std::u16string(1, kSVM));),
        QM(u"QuenSBChr", 5, kGet, PS(), VT_BSTR, u"The mark of code 251", r = Variant(std::u16string(1, kSB));),
  });
  return info;
}

}  // namespace quenclodbc
