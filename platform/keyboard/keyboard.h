// The keyboard state the editor's upper-case mode needs: Caps Lock's toggle state, read and set.
//
// Under X11 (DISPLAY set and a server that answers) the lock modifier is read and changed
// through XKB, with libX11 loaded at run time so that the program runs where it is missing.
// Anywhere else there is no keyboard to switch: reading reports kNoDisplay and setting does
// nothing.
#pragma once

namespace platform::keyboard {

enum class Result {
  kOk,
  kNoDisplay,  // no X display (DISPLAY empty, libX11 missing, or the server did not answer)
  kNoXkb,      // the server lacks the keyboard extension
  kFailed,     // the server refused the change
};

// Caps Lock's toggle state into *on.
Result caps_lock(bool* on);
// Switches Caps Lock to on; nothing happens when it already is. kNoDisplay is the no-op.
Result set_caps_lock(bool on);

}  // namespace platform::keyboard
