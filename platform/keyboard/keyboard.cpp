#include "platform/keyboard/keyboard.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace platform::keyboard {

namespace {

// The few libX11 entry points used, declared here so that the library is needed only at run
// time. Layouts and constants are those of the X protocol's XKB extension.
struct Display;
struct XkbStateRec {
  unsigned char group;
  unsigned char locked_group;
  unsigned short base_group;
  unsigned short latched_group;
  unsigned char mods;
  unsigned char base_mods;
  unsigned char latched_mods;
  unsigned char locked_mods;
  unsigned char compat_state;
  unsigned char grab_mods;
  unsigned char compat_grab_mods;
  unsigned char lookup_mods;
  unsigned char compat_lookup_mods;
  unsigned short ptr_buttons;
};
constexpr unsigned kUseCoreKbd = 0x0100;
constexpr unsigned kLockMask = 1u << 1;
constexpr int kXkbMajor = 1;
constexpr int kXkbMinor = 0;

struct X11 {
  void* lib = nullptr;
  Display* (*XOpenDisplay)(const char*) = nullptr;
  int (*XCloseDisplay)(Display*) = nullptr;
  int (*XSync)(Display*, int) = nullptr;
  int (*XkbQueryExtension)(Display*, int*, int*, int*, int*, int*) = nullptr;
  int (*XkbGetState)(Display*, unsigned, XkbStateRec*) = nullptr;
  int (*XkbLockModifiers)(Display*, unsigned, unsigned, unsigned) = nullptr;
};

// Loaded once and kept: unloading libX11 while other code of the process may use it is unsafe.
const X11* x11() {
  static X11 x;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto sym = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    if (sym(x.XOpenDisplay, "XOpenDisplay") && sym(x.XCloseDisplay, "XCloseDisplay") && sym(x.XSync, "XSync") &&
        sym(x.XkbQueryExtension, "XkbQueryExtension") && sym(x.XkbGetState, "XkbGetState") &&
        sym(x.XkbLockModifiers, "XkbLockModifiers")) {
      x.lib = lib;
    } else {
      dlclose(lib);
    }
  });
  return x.lib ? &x : nullptr;
}

// One short-lived connection per call: the calls are rare (a window opens, a menu item is
// used) and a kept connection would outlive a display that went away.
class Connection {
 public:
  Connection() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    x_ = x11();
    if (!x_) return;
    dpy_ = x_->XOpenDisplay(name);
  }
  ~Connection() {
    if (dpy_) x_->XCloseDisplay(dpy_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result check() const {
    if (!dpy_) return Result::kNoDisplay;
    int opcode = 0, event = 0, error = 0, major = kXkbMajor, minor = kXkbMinor;
    if (!x_->XkbQueryExtension(dpy_, &opcode, &event, &error, &major, &minor)) return Result::kNoXkb;
    return Result::kOk;
  }
  Result locked(bool* on) const {
    XkbStateRec state{};
    if (x_->XkbGetState(dpy_, kUseCoreKbd, &state) != 0) return Result::kFailed;
    *on = (state.locked_mods & kLockMask) != 0;
    return Result::kOk;
  }
  Result lock(bool on) const {
    if (!x_->XkbLockModifiers(dpy_, kUseCoreKbd, kLockMask, on ? kLockMask : 0)) return Result::kFailed;
    x_->XSync(dpy_, 0);
    return Result::kOk;
  }

 private:
  const X11* x_ = nullptr;
  Display* dpy_ = nullptr;
};

}  // namespace

Result caps_lock(bool* on) {
  *on = false;
  Connection c;
  if (Result r = c.check(); r != Result::kOk) return r;
  return c.locked(on);
}

Result set_caps_lock(bool on) {
  Connection c;
  if (Result r = c.check(); r != Result::kOk) return r;
  bool now = false;
  if (Result r = c.locked(&now); r != Result::kOk) return r;
  if (now == on) return Result::kOk;
  return c.lock(on);
}

}  // namespace platform::keyboard
