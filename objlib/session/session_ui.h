// What the session shows on screen: the connect dialog and the About box. The library itself
// draws nothing; a program with a GUI installs a provider (the Qt one lives outside libtavrin.so),
// and without one Connect behaves as if the dialog were cancelled and About shows nothing.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The values the connect dialog shows and edits.
struct ConnectDetails {
  std::u16string host_name;
  std::u16string account_path;
  std::u16string user_name;
  std::u16string password;
  int32_t transport = 0;      // 0 default, 1 TCP, 2 LAN
  int32_t database_type = 0;  // 0 default, 1 Orvane, 2 Vondrel
};

class SessionUi {
 public:
  virtual ~SessionUi() = default;
  // Shows "Tavrin Connection Details" modally over the active window: true on OK with the
  // details updated, false on Cancel.
  virtual bool connect_dialog(ConnectDetails& details) = 0;
  // Shows "About Tavrin" modally over the active window.
  virtual void about_box() = 0;
};

// The process's provider. The caller keeps it alive until it installs another one or null.
// With none installed, a process running a Qt GUI application gets the Qt one of
// libtavrin_ui.so (loaded beside this library); any other process gets null.
void set_session_ui(SessionUi* ui);
SessionUi* session_ui();

}  // namespace tavrin

// The same, for a GUI library that loads libtavrin.so at run time (looked up with dlsym).
extern "C" __attribute__((visibility("default"))) void TavrinSetSessionUi(tavrin::SessionUi* ui);
