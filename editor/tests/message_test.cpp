// "System Messages": compiler lines that quote a program line become links to that line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextBlock>

#include "editor/ui/frm_message.h"

namespace penlow {
namespace {

class Messages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "message_test";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

TEST_F(Messages, ListingLinesAreLinksToTheirLines) {
  frmMessage w;
  std::vector<int> went;
  const std::string listing =
      "Compiling: Source = 'BP/X'\r\n\r\n0002 IF X\r\n*** Error line 2: IF without THEN or ELSE\r\n"
      "0004 NEXT J\r\n*** Error line 4: NEXT J does not match\r\n";
  w.Show_Message(listing, [&](int line) { went.push_back(line); });
  EXPECT_EQ(w.LinkedLines(), (QList<int>{2, 2, 4, 4}));
  // The text stays as the server sent it, one line per line.
  EXPECT_EQ(w.txtMessage->document()->findBlockByNumber(2).text(), "0002 IF X");

  // A click on the second listing line goes to line 4; a click on plain text goes nowhere.
  QTextBlock block = w.txtMessage->document()->findBlockByNumber(4);
  QTextCursor c(block);
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
  QPoint at = w.txtMessage->cursorRect(c).center();
  QTest::mouseClick(w.txtMessage->viewport(), Qt::LeftButton, {}, at);
  QTextCursor plain(w.txtMessage->document()->findBlockByNumber(0));
  plain.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
  QTest::mouseClick(w.txtMessage->viewport(), Qt::LeftButton, {}, w.txtMessage->cursorRect(plain).center());
  EXPECT_EQ(went, (std::vector<int>{4}));
  EXPECT_TRUE(w.ActivateLinkAt(w.txtMessage->document()->findBlockByNumber(2).position()));
  EXPECT_EQ(went, (std::vector<int>{4, 2}));
  // The error line under a listing line is a link as well.
  EXPECT_TRUE(w.ActivateLinkAt(w.txtMessage->document()->findBlockByNumber(5).position()));
  EXPECT_EQ(went, (std::vector<int>{4, 2, 4}));
  went.pop_back();

  // Without a window to go to, nothing is a link; a second message replaces the first.
  w.Show_Message(listing);
  EXPECT_TRUE(w.LinkedLines().isEmpty());
  EXPECT_FALSE(w.ActivateLinkAt(w.txtMessage->document()->findBlockByNumber(2).position()));
  EXPECT_EQ(went.size(), 2u);
}

TEST_F(Messages, ListingLineWithItsOwnCrIsOneLineAndEscapeCloses) {
  auto* w = new frmMessage;
  QPointer<frmMessage> alive(w);
  std::vector<int> went;
  w->Show_Message("Compiling\r\n0001 PRINT 1\r\r\n*** Error line 1: bad\r\n", [&](int line) { went.push_back(line); });
  QTextDocument* d = w->txtMessage->document();
  EXPECT_EQ(d->findBlockByNumber(1).text(), "0001 PRINT 1");
  EXPECT_EQ(d->findBlockByNumber(2).text(), "*** Error line 1: bad");
  EXPECT_EQ(w->LinkedLines(), (QList<int>{1, 1}));
  ASSERT_TRUE(w->isVisible());
  QTest::keyClick(w->txtMessage, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull() || !alive->isVisible());
  delete alive.data();
}

}  // namespace
}  // namespace penlow
