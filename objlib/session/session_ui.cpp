#include "objlib/session/session_ui.h"

namespace tavrin {

namespace {
SessionUi*& slot() {
  static SessionUi* ui = nullptr;
  return ui;
}
}  // namespace

void set_session_ui(SessionUi* ui) { slot() = ui; }
SessionUi* session_ui() { return slot(); }

}  // namespace tavrin

extern "C" void TavrinSetSessionUi(tavrin::SessionUi* ui) { tavrin::set_session_ui(ui); }
