// tavrin-properties: a saved property set of the session control in its three property pages,
// as a designer's property sheet shows them, saved back on OK or Apply; --print lists it.
#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "objlib/persist/saved_properties.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "objlib/ui/property_sheet.h"
#include "objlib/ui/ui_prompt.h"

namespace {

namespace au = platform::automation;

// The text that --help prints on standard output and that every usage error appends on standard
// error.
constexpr const char* kUsage =
    "usage: tavrin-properties [--print] FILE\n"
    "       tavrin-properties --screenshot PNG [--page N] FILE\n"
    "Opens the session control's saved property set FILE in its property pages and saves it\n"
    "back on OK or Apply (a FILE that does not exist starts from the initial values).\n"
    "  --print           list the saved properties as text instead (the password never shows)\n"
    "  --screenshot PNG  show the pages, save a picture of page N (0 to 2) and quit\n";

// Usage mistakes end the program with status 2, while failures to read, decode, load, create or
// save end it with 1.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "tavrin-properties: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// Reads every byte of the file; after the copy only badbit is taken as a read failure.
bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Written beside the file first and renamed over it, so that a failed save leaves the old set.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const std::string tmp = path + ".tmp";
  {
    // The temporary is written whole and checked before anything touches the real file.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the state check makes a failed write of the buffered bytes show in `out`
    // here rather than only when the stream closes.
    out.flush();
    if (!out) {
      *error = "cannot write " + tmp + ": " + std::strerror(errno);
      // The temporary is removed on each failure, so no half-written copy stays beside the set.
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Quotes a text property for --print: a quote or backslash gets a backslash, bytes 0x20 to 0x7E
// stay, and any other byte becomes \xHH; the three bytes a, quote, newline print as "a\"\x0A".
std::string printable(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

int print_set(const std::vector<uint8_t>& bytes, const std::string& path) {
  std::vector<tavrin::SavedProperty> entries;
  std::string error;
  if (!tavrin::decode_saved_properties(bytes, &entries, &error)) {
    std::fprintf(stderr, "tavrin-properties: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  for (const tavrin::SavedProperty& p : entries) {
    std::string value;
    // The password's value is never printed, whatever its saved type.
    if (p.name == "Password") {
      value = "(saved by an older version; not shown)";
    } else if (p.type == tavrin::SavedType::kText) {
      value = printable(p.text);
    } else if (p.type == tavrin::SavedType::kBoolean) {
      // Any nonzero number counts as True.
      value = p.number != 0 ? "True" : "False";
    } else {
      // Every type other than text and boolean prints its number in decimal.
      value = std::to_string(p.number);
    }
    std::printf("%s = %s\n", p.name.c_str(), value.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool print = false;
  std::string screenshot, file;
  int page = 0;
  // Options and FILE may come in any order; --screenshot and --page take the argument after them
  // as their value.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--print") {
      print = true;
    } else if (a == "--screenshot" || a == "--page") {
      if (i + 1 >= argc) return usage_error(a + " needs a value");
      const std::string v = argv[++i];
      if (a == "--screenshot") {
        screenshot = v;
      } else if (v == "0" || v == "1" || v == "2") {
        // Only the three one-digit strings reach this point, so the page is 0, 1 or 2.
        page = v[0] - '0';
      } else {
        return usage_error("--page takes 0, 1 or 2, not \"" + v + "\"");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else if (!file.empty()) {
      return usage_error("one FILE only (" + file + ", then " + a + ")");
    } else {
      file = a;
    }
  }
  if (file.empty()) return usage_error("no FILE given");
  if (print && !screenshot.empty()) return usage_error("--print and --screenshot do not go together");

  std::vector<uint8_t> bytes;
  std::string error;
  // A missing FILE is allowed when editing: the control keeps its initial values and the first OK
  // or Apply creates the file.
  const bool exists = QFile::exists(QString::fromStdString(file));
  if (print && !exists) {
    std::fprintf(stderr, "tavrin-properties: %s: no such file\n", file.c_str());
    return 1;
  }
  if (exists && !read_file(file, &bytes, &error)) {
    std::fprintf(stderr, "tavrin-properties: %s\n", error.c_str());
    return 1;
  }
  // --print and every read error return before QApplication is constructed, so they need no GUI.
  if (print) return print_set(bytes, file);

  au::ComPtr<au::IDispatch> d;
  // Any failure to create the control is reported as out of memory.
  if (au::failed(au::create_object<tavrin::ZeloaifCtrl>(au::IDispatch::iid, d.out()))) {
    std::fprintf(stderr, "tavrin-properties: out of memory\n");
    return 1;
  }
  au::ComPtr<au::IPersistProperties> persist;
  d.query(&persist);
  if (exists) {
    // The description printed is whatever error info the failed Load left for this thread.
    if (au::failed(persist->Load(bytes.data(), bytes.size()))) {
      au::ErrorInfo info;
      au::get_error_info(&info);
      std::fprintf(stderr, "tavrin-properties: %s: %s\n", file.c_str(), au::to_utf8(info.description).c_str());
      return 1;
    }
  }

  QApplication app(argc, argv);
  tavrin_ui::UiPrompt& prompt = tavrin_ui::qt_prompt();
  // Run by the sheet after every Apply that wrote all pages; false makes OK leave the sheet open.
  auto save = [&]() -> bool {
    std::vector<uint8_t> out;
    std::string why;
    // When Save fails `why` stays empty and the generic text is shown; write_file fills it on its
    // own failures.
    if (au::failed(persist->Save(&out, true)) || !write_file(file, out, &why)) {
      prompt.warning(nullptr, "Error", QString::fromStdString(why.empty() ? "cannot save the properties" : why));
      return false;
    }
    return true;
  };
  // The sheet edits just this one control, the one the file was loaded into.
  tavrin_ui::PropertySheet sheet({au::Auto(d)}, prompt, nullptr, save);
  sheet.setWindowTitle(QString::fromStdString("ZeloaifCtrl Control Properties - " + file));
  // A failed getter has already shown its warning box.
  if (!sheet.load()) return 1;
  if (!screenshot.empty()) {
    sheet.tabs()->setCurrentIndex(page);
    sheet.show();
    // Lets the shown sheet lay itself out and paint before grab takes the picture.
    app.processEvents();
    if (!sheet.grab().save(QString::fromStdString(screenshot))) {
      std::fprintf(stderr, "tavrin-properties: cannot write %s\n", screenshot.c_str());
      return 1;
    }
    return 0;
  }
  sheet.exec();  // OK and Apply have saved; Cancel leaves the file as the last Apply left it
  return 0;
}
