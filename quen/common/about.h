// brAbout draws nothing itself: a Qt GUI program that loads the library's window module
// registers the About window here; elsewhere brAbout does nothing.
#pragma once

#include <string>

namespace quenclodbc {

struct AboutTexts {
  std::u16string caption, version, description, type, copyright;
};
using AboutProvider = void (*)(const AboutTexts&);

void show_about();

}  // namespace quenclodbc

// For the window module: sets (or clears, with null) the About window.
extern "C" __attribute__((visibility("default"))) void quenclodbc_set_about_provider(quenclodbc::AboutProvider p);
