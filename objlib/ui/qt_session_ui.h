// The Qt provider of the session's connect dialog and About box. libtavrin.so finds it with
// dlsym in libtavrin_ui.so when the process runs a Qt GUI application.
#pragma once

#include "objlib/ui/export.h"

#include "objlib/session/session_ui.h"

namespace tavrin_ui {

class TAVRIN_UI_API QtSessionUi : public tavrin::SessionUi {
 public:
  bool connect_dialog(tavrin::ConnectDetails& details) override;
  void about_box() override;
};

}  // namespace tavrin_ui

// The process's provider when a QApplication (widgets, not a console or GUI-less one) exists,
// else null.
extern "C" __attribute__((visibility("default"))) tavrin::SessionUi* TavrinUiProvider();
