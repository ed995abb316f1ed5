#include "objlib/session/session_ui.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "platform/automation/server.h"

namespace tavrin {

namespace {

SessionUi*& slot() {
  static SessionUi* ui = nullptr;
  return ui;
}

// The Qt provider, from libtavrin_ui.so beside this library, but only in a process that has
// Qt Widgets loaded already: a program without a GUI never pulls Qt in through us.
SessionUi* qt_provider() {
  if (void* widgets = dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD); widgets != nullptr) {
    dlclose(widgets);
  } else {
    return nullptr;
  }
  // Kept loaded for the life of the process: Qt's libraries do not unload cleanly.
  static void* ui_library = [] {
    const std::filesystem::path self = platform::automation::module_path(reinterpret_cast<const void*>(&qt_provider));
    const std::string path = (self.parent_path() / "libtavrin_ui.so").string();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) std::fprintf(stderr, "tavrin: no connect dialog or About box: %s\n", dlerror());
    return h;
  }();
  if (ui_library == nullptr) return nullptr;
  auto provider = reinterpret_cast<SessionUi* (*)()>(dlsym(ui_library, "TavrinUiProvider"));
  return provider != nullptr ? provider() : nullptr;
}

}  // namespace

void set_session_ui(SessionUi* ui) { slot() = ui; }
SessionUi* session_ui() { return slot() != nullptr ? slot() : qt_provider(); }

}  // namespace tavrin

extern "C" void TavrinSetSessionUi(tavrin::SessionUi* ui) { tavrin::set_session_ui(ui); }
