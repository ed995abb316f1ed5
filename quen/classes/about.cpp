#include "quen/classes/about.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "platform/automation/server.h"
#include "quen/classes/objects.h"

namespace quenclodbc {

AboutProvider& provider() {
  static AboutProvider p = nullptr;
  return p;
}

namespace {

// The Qt window from libquenclodbc_ui.so beside this library, only in a process that has Qt
// Widgets loaded already: a program without a GUI never pulls Qt in through us.
AboutProvider qt_provider() {
  if (void* widgets = dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD); widgets != nullptr) {
    dlclose(widgets);
  } else {
    return nullptr;
  }
  // Kept loaded for the life of the process: Qt's libraries do not unload cleanly.
  static void* ui_library = [] {
    const std::filesystem::path self = platform::automation::module_path(reinterpret_cast<const void*>(&qt_provider));
    const std::string path = (self.parent_path() / "libquenclodbc_ui.so").string();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) std::fprintf(stderr, "quenclodbc: no About window: %s\n", dlerror());
    return h;
  }();
  if (ui_library == nullptr) return nullptr;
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
