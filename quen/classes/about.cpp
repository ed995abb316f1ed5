#include "quen/classes/about.h"

#include "quen/classes/objects.h"

namespace quenclodbc {

AboutProvider& provider() {
  static AboutProvider p = nullptr;
  return p;
}

void show_about() {
  if (provider() == nullptr) return;
  provider()({u"About Quen Class Library (ODBC Only)", Environment::version(), kAppTitle, u"ODBC32",
              Environment::copyright()});
}

}  // namespace quenclodbc

void quenclodbc_set_about_provider(quenclodbc::AboutProvider p) { quenclodbc::provider() = p; }
