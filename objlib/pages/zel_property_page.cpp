/*
 * Supplies the strings of the three property pages and the dispatch interface that exposes them.
 * page_strings picks one fixed set per page kind, and each ZelPropertyPage instantiation reads its
 * set through strings() in four read-only members. All three instantiations are compiled here,
 * matching the extern declarations in the header.
 */
#include "objlib/pages/zel_property_page.h"

namespace tavrin {

// Each set is built once as a function-local static, so the returned reference and its pointers
// stay valid for the life of the program.
const PageStrings& page_strings(PageKind kind) {
  static const PageStrings connection{u"Connection Details", u"Tavrin Property Page - Connection Details",
                                      u"Help File Name",
                                      u"HostName,AccountPath,UserName,Password,Transport,DataBaseType"};
  static const PageStrings error_handling{u"Error Handling", u"Orvane Objects Property Page - Error Handling",
                                          u"Help File Name", u"ExceptionOnError"};
  static const PageStrings strategies{u"Strategies", u"Orvane Objects Property Page - Strategies", u"Help File Name",
                                      u"DefaultLockStrategy,DefaultReleaseStrategy,DefaultBlockingStrategy"};
  switch (kind) {
    case PageKind::kConnection: return connection;
    case PageKind::kErrorHandling: return error_handling;
    case PageKind::kStrategies: break;
  }
  // Strategies is returned after the switch rather than inside it, so a kind outside the three
  // named values still gets a result and every path returns.
  return strategies;
}

template <PageKind Kind>
const au::InterfaceInfo& ZelPropertyPage<Kind>::interface_info() {
  using au::Args;
  using au::IDispatch;
  using au::Variant;
  // All three pages share kIidIZelPropertyPage and this one member table; only Kind, through
  // strings(), makes them differ. The getters ignore the object they are called on.
  static const au::InterfaceInfo info(kIidIZelPropertyPage, u"IZelPropertyPage",
                                      u"A property page of the session control",
                                      {
                                          {u"Title",
                                           1,
                                           au::kGet,
                                           {},
                                           au::VT_BSTR,
                                           u"The page's title",
                                           [](IDispatch&, Args&, Variant& r) -> au::HRESULT {
                                             r = Variant(strings().title);
                                             return au::S_OK;
                                           }},
                                          {u"Description",
                                           2,
                                           au::kGet,
                                           {},
                                           au::VT_BSTR,
                                           u"What the page is",
                                           [](IDispatch&, Args&, Variant& r) -> au::HRESULT {
                                             r = Variant(strings().description);
                                             return au::S_OK;
                                           }},
                                          {u"HelpFile",
                                           3,
                                           au::kGet,
                                           {},
                                           au::VT_BSTR,
                                           u"The page's help file name",
                                           [](IDispatch&, Args&, Variant& r) -> au::HRESULT {
                                             r = Variant(strings().help_file);
                                             return au::S_OK;
                                           }},
                                          {u"Properties",
                                           4,
                                           au::kGet,
                                           {},
                                           au::VT_BSTR,
                                           u"The control's properties the page edits, comma-separated",
                                           [](IDispatch&, Args&, Variant& r) -> au::HRESULT {
                                             // Example: the strategies page reports
                                             // "DefaultLockStrategy,DefaultReleaseStrategy,DefaultBlockingStrategy",
                                             // which a client splits at the commas into three
                                             // control property names.
                                             r = Variant(strings().properties);
                                             return au::S_OK;
                                           }},
                                      });
  return info;
}

// The header's extern template declarations rely on these explicit instantiations, so the
// interface tables that module_info.cpp uses are compiled in this file only.
template class ZelPropertyPage<PageKind::kConnection>;
template class ZelPropertyPage<PageKind::kErrorHandling>;
template class ZelPropertyPage<PageKind::kStrategies>;

}  // namespace tavrin
