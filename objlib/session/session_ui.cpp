/*
 * Keeps one process-wide provider pointer: an installed provider is returned as is, and while none
 * is installed each call to session_ui() looks for the Qt provider again by loading
 * libtavrin_ui.so and calling its TavrinUiProvider entry, so a failed lookup is retried on the
 * next call.
 */
#include "objlib/session/session_ui.h"

#include <dlfcn.h>

#include "platform/automation/server.h"

namespace tavrin {

namespace {

// A function-local static, so the slot exists before any static initializer of another file can
// install a provider.
SessionUi*& slot() {
  static SessionUi* ui = nullptr;
  return ui;
}

// The Qt provider, from libtavrin_ui.so beside this library, in a Qt GUI process only.
SessionUi* qt_provider() {
  void* ui_library = platform::automation::gui_module(reinterpret_cast<const void*>(&qt_provider), "libtavrin_ui.so",
                                                      "tavrin: no connect dialog or About box");
  if (ui_library == nullptr) return nullptr;
  // A library that lacks the entry gives no provider rather than a failure.
  auto provider = reinterpret_cast<SessionUi* (*)()>(dlsym(ui_library, "TavrinUiProvider"));
  return provider != nullptr ? provider() : nullptr;
}

}  // namespace

void set_session_ui(SessionUi* ui) { slot() = ui; }
SessionUi* session_ui() { return slot() != nullptr ? slot() : qt_provider(); }

}  // namespace tavrin

extern "C" void TavrinSetSessionUi(tavrin::SessionUi* ui) { tavrin::set_session_ui(ui); }
