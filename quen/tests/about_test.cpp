// brAbout inside a Qt GUI program: the library loads its window module and shows the About
// window with the environment's texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <string>

#include "platform/automation/automation.h"

namespace {

namespace au = platform::automation;
namespace fs = std::filesystem;

TEST(QuenAbout, ShowsTheAboutWindowInAGuiProgram) {
  // mkdtemp fills in the XXXXXX in place, so the buffer must be writable and end in that pattern.
  std::string dir = (fs::temp_directory_path() / "quen-about-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  ::setenv("PENLOW_REGISTRY", (dir + "/registry.db").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "about_test";
  char* argv[] = {name, nullptr};
  // The QApplication must exist before brAbout, so that the library finds a GUI program and shows
  // its window.
  QApplication app(argc, argv);
  ASSERT_EQ(au::register_server(QUENCLODBC_PATH), au::S_OK);
  au::Auto env;
  ASSERT_EQ(au::Auto::create("quenclodbc.clsQuenEnvironment", &env), au::S_OK);

  QString title, text;
  // Nothing else closes the box. The timer fires while brAbout waits, copies the visible message
  // box's title and text, and accepts it so the call can return.
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
      }
  });
  EXPECT_TRUE(env.call(u"brAbout").ok());
  EXPECT_EQ(title, "About Quen Class Library (ODBC Only)");
  EXPECT_TRUE(text.contains("Quen Class Library (ODBC Only)")) << text.toStdString();
  EXPECT_TRUE(text.contains("ODBC32")) << text.toStdString();
  std::u16string version = env.get(u"brVersion").value.text();
  EXPECT_TRUE(text.contains(QString::fromStdU16String(version))) << text.toStdString();
  // Releasing the object first lets free_unused_libraries unload the library. The error_code form
  // of remove_all keeps a cleanup failure from throwing.
  env = {};
  au::free_unused_libraries();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
