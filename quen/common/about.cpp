/*
 * Shows the About window through a provider function. One registered through
 * quenclodbc_set_about_provider is used first; otherwise the Qt module beside the library is
 * looked up and asked for its provider. Without either, show_about does nothing.
 */
#include "quen/common/about.h"

#include <dlfcn.h>

#include "platform/automation/server.h"
#include "quen/environment/environment.h"

namespace quenclodbc {

AboutProvider& provider() {
  static AboutProvider p = nullptr;
  return p;
}

namespace {

// The Qt window from libquenclodbc_ui.so beside this library, in a Qt GUI process only.
AboutProvider qt_provider() {
  void* ui_library = platform::automation::gui_module(reinterpret_cast<const void*>(&qt_provider),
                                                      "libquenclodbc_ui.so", "quenclodbc: no About window");
  if (ui_library == nullptr) return nullptr;
  // A module without the QuenUiAboutProvider entry gives no window rather than a failure.
  auto get = reinterpret_cast<AboutProvider (*)()>(dlsym(ui_library, "QuenUiAboutProvider"));
  return get != nullptr ? get() : nullptr;
}

}  // namespace

void show_about() {
  AboutProvider show = provider() != nullptr ? provider() : qt_provider();
  if (show == nullptr) return;
  show({u"About Quen Class Library (ODBC Only)", Environment::version(), kAppTitle, u"ODBC32",
        Environment::copyright()});
}

}  // namespace quenclodbc

void quenclodbc_set_about_provider(quenclodbc::AboutProvider p) { quenclodbc::provider() = p; }
