// regsvr: registers or unregisters an in-process library in the registry store.
//
//   regsvr [/u] [/s] LIBRARY
//
// /u unregisters, /s prints nothing on success. Exit status 0 on success, else 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/automation/client.h"
#include "platform/automation/dispatch.h"

namespace au = platform::automation;

// Parses the switches and one library name, makes the name an absolute path and calls the
// registration or unregistration function with it. A failure is printed on standard error with the
// decoded result and any description the thread's error info holds, and the tool exits 1.
int main(int argc, char** argv) {
  bool unregister = false, silent = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "/u" || a == "-u" || a == "/U") {
      unregister = true;
    } else if (a == "/s" || a == "-s" || a == "/S") {
      silent = true;
    } else if (library.empty() && !a.empty() && !(a.size() == 2 && (a[0] == '/' || a[0] == '-'))) {
      library = a;
    } else {
      library.clear();
      break;
    }
  }
  if (library.empty()) {
    std::fprintf(stderr, "usage: regsvr [/u] [/s] LIBRARY\n");
    return 1;
  }
  std::error_code ec;
  // absolute() only prefixes the working directory and does not require the file to exist.
  std::filesystem::path path = std::filesystem::absolute(library, ec);
  if (ec) {
    std::fprintf(stderr, "regsvr: %s: %s\n", library.c_str(), ec.message().c_str());
    return 1;
  }
  au::HRESULT hr = unregister ? au::unregister_server(path.string()) : au::register_server(path.string());
  if (au::failed(hr)) {
    std::string detail;
    au::ErrorInfo info;
    if (au::get_error_info(&info)) detail = ": " + au::to_utf8(info.description);
    std::fprintf(stderr, "regsvr: %s of %s failed with %s%s\n",
                 unregister ? "DllUnregisterServer" : "DllRegisterServer", path.c_str(), au::describe(hr).c_str(),
                 detail.c_str());
    return 1;
  }
  if (!silent) {
    std::printf("%s in %s succeeded.\n", unregister ? "DllUnregisterServer" : "DllRegisterServer", path.c_str());
  }
  return 0;
}
