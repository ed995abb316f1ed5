// Recovery of unsaved text: an editor is killed outright (SIGKILL) while a window holds text it
// never saved; the next editor offers "Recover Unsaved Programs" and brings back exactly that
// text. Both editors run offscreen, each in a process of its own, as they would on a desktop.
#include "connections/tests/test_support.h"
#include "editor/core/general.h"
#include "editor/core/local_files.h"
#include "editor/ui/code_max.h"
#include "editor/ui/documents.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_history.h"
#include "editor/ui/frm_mdi.h"

#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace penlow {
namespace {

namespace fs = std::filesystem;

bool AnyRecord(const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".rec") return true;
  return false;
}

// The editor that dies: types into a new window, lets its timer keep the text, says so, waits.
[[noreturn]] void DoomedEditor(const std::string& typed, int tell) {
  static int argc = 1;
  static char name[] = "penlow_doomed";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  UnattendedPrompt prompt;
  modGeneral general(prompt, PENLOW_DATA_DIR);
  RecoveryStore store(UserDataFolder() / "recovery");
  if (!store.Open(nullptr)) _exit(3);
  general.Recovery = &store;
  frmMDI frame(general);
  auto* docs = new Documents(general, frame);
  frame.show();
  docs->RecoveryTimer()->setInterval(20);
  const int slot = docs->table().NewDocument();
  docs->Editor(slot)->cmxEditor->InsertText(typed);
  for (int i = 0; i < 500 && !AnyRecord(UserDataFolder() / "recovery"); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  char c = AnyRecord(UserDataFolder() / "recovery") ? 'k' : 'n';
  if (write(tell, &c, 1) != 1) _exit(4);
  for (;;) pause();
}

class Recover : public testing::TempStore {};

TEST_F(Recover, AKilledEditorsUnsavedTextComesBackExactly) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string typed = "* never saved\r\nX = \"";
  for (int b = 0x20; b < 0x100; ++b)
    if (b != '"') typed += static_cast<char>(b);
  typed += "\"\r\nEND";
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) DoomedEditor(typed, pipefd[1]);
  char c = 0;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(c, 'k') << "the editor kept nothing before it died";

  static int argc = 1;
  static char name[] = "penlow_next";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::ScriptedPrompt prompt;
  modGeneral general(prompt, PENLOW_DATA_DIR);
  RecoveryStore store(UserDataFolder() / "recovery");
  ASSERT_TRUE(store.Open(nullptr));
  general.Recovery = &store;
  frmMDI frame(general);
  auto* docs = new Documents(general, frame);
  frame.show();
  int offered = -1;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<frmRecover*>(QApplication::activeModalWidget());
    if (w == nullptr) return;
    offered = w->lstPrograms->count();
    if (const char* dir = std::getenv("PENLOW_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0')
      w->grab().save(QString(dir) + "/recover-unsaved.png", "PNG");
    w->cmdOpen->click();
  });
  docs->OfferRecovery();
  EXPECT_EQ(offered, 1);
  ASSERT_EQ(frame.mdiArea->subWindowList().size(), 1);
  auto* e = qobject_cast<frmEditor*>(frame.mdiArea->subWindowList()[0]->widget());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text(), typed);
  EXPECT_TRUE(general.Documents[static_cast<size_t>(e->Tag())].Modified);
  EXPECT_EQ(frame.mdiArea->subWindowList()[0]->windowTitle(), "UnsavedProgram1 *");
  // Offered once: the old record is gone, this run keeps the text under its own name.
  EXPECT_TRUE(store.Orphans().empty());
  EXPECT_TRUE(AnyRecord(UserDataFolder() / "recovery"));
  // "No" to saving is the user's word: nothing is left to recover.
  prompt.answers = {Answer::kNo};
  frame.mdiArea->subWindowList()[0]->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(AnyRecord(UserDataFolder() / "recovery"));
  close(pipefd[0]);
  close(pipefd[1]);
}

}  // namespace
}  // namespace penlow
