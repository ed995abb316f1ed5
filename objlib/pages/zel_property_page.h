// The session control's property pages as the class factory makes them: ZeloaifPpg,
// ZelPPGOnError and ZelPPGStrategy. In this library a page is its strings and the properties
// it edits; the windows that show a page live in libtavrin_ui.so.
#pragma once

#include "objlib/ids.h"
#include "platform/automation/dispatch.h"

namespace tavrin {

enum class PageKind { kConnection, kErrorHandling, kStrategies };

struct PageStrings {
  const char16_t* title;        // string 105, 122, 127
  const char16_t* description;  // string 107, 124, 129
  const char16_t* help_file;    // string 106, 123, 128
  const char16_t* properties;   // the control's properties the page edits, comma-separated
};

const PageStrings& page_strings(PageKind kind);

template <PageKind Kind>
class ZelPropertyPage final : public au::DispatchObject<ZelPropertyPage<Kind>> {
 public:
  static const au::InterfaceInfo& interface_info();
  static const PageStrings& strings() { return page_strings(Kind); }

 private:
  ~ZelPropertyPage() override = default;
};

using ZeloaifPpg = ZelPropertyPage<PageKind::kConnection>;
using ZelPPGOnError = ZelPropertyPage<PageKind::kErrorHandling>;
using ZelPPGStrategy = ZelPropertyPage<PageKind::kStrategies>;

extern template class ZelPropertyPage<PageKind::kConnection>;
extern template class ZelPropertyPage<PageKind::kErrorHandling>;
extern template class ZelPropertyPage<PageKind::kStrategies>;

}  // namespace tavrin
