/*
 * A stand-alone window that shows server messages in a read-only fixed-width text box.
 * Show_Message normalises line ends. When given a goToLine callback, it also marks each compiler
 * line reference as an underlined anchor whose href is the line number. A filter on the viewport
 * shows a hand cursor over anchors and calls goToLine on a left-button release, and ActivateLinkAt
 * does the same for a text position. Escape or OK closes the window, which also deletes it.
 */
#include "editor/ui/frm_message.h"

#include "connections/compile_text.h"
#include "editor/ui/text.h"

#include <QEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace penlow {

frmMessage::frmMessage(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmMessage");
  setWindowTitle("System Messages");
  // Closing deletes the window, so owners must hold it through a QPointer, as the frame does.
  setAttribute(Qt::WA_DeleteOnClose);
  txtMessage = new QPlainTextEdit(this);
  txtMessage->setObjectName("txtMessage");
  txtMessage->setReadOnly(true);
  // Server output is laid out in columns.
  txtMessage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  txtMessage->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtMessage->viewport()->installEventFilter(this);
  txtMessage->viewport()->setMouseTracking(true);
  cmdOk = new QPushButton("OK", this);
  cmdOk->setObjectName("cmdOk");
  cmdOk->setDefault(true);
  connect(cmdOk, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOk);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(txtMessage);
  layout->addLayout(buttons);
  resize(600, 360);
}

void frmMessage::Show_Message(const std::string& message, std::function<void(int line)> goToLine) {
  // Server lines end in CR LF or LF; the text box wants one line break each. A program line
  // that kept its CR comes back as CR CR LF: still one break.
  QString text = ToQ(message);
  static const QRegularExpression kLineEnd(QStringLiteral("\r+\n"));
  // Example: "a\r\r\nb\n" becomes "a\nb\n". Any lone CR left afterwards becomes a break of its
  // own.
  text.replace(kLineEnd, QStringLiteral("\n"));
  text.replace('\r', '\n');
  txtMessage->setPlainText(text);
  goToLine_ = std::move(goToLine);
  // Rebuilt on every call, so LinkedLines reports only the current message's references.
  links_.clear();
  if (goToLine_) {
    // One character per byte, so offsets in the bytes are offsets in the text.
    for (const CompilerLineRef& ref : CompilerLineRefs(FromQ(text))) {
      QTextCursor c(txtMessage->document());
      c.setPosition(static_cast<int>(ref.start));
      c.setPosition(static_cast<int>(ref.start + ref.length), QTextCursor::KeepAnchor);
      QTextCharFormat link;
      link.setAnchor(true);
      // The href holds only the line number, which a click reads back with toInt.
      link.setAnchorHref(QString::number(ref.line));
      link.setForeground(palette().color(QPalette::Link));
      link.setFontUnderline(true);
      c.mergeCharFormat(link);
      links_.append(ref.line);
    }
  }
  show();
  raise();
  activateWindow();
}

}  // namespace penlow

namespace penlow {

QList<int> frmMessage::LinkedLines() const { return links_; }

bool frmMessage::ActivateLinkAt(int position) {
  QTextCursor c(txtMessage->document());
  c.setPosition(position);
  // The format left of the cursor; at a line start, the first character's.
  if (c.atBlockStart()) c.movePosition(QTextCursor::NextCharacter);
  QString href = c.charFormat().anchorHref();
  // Returns false when there is no anchor at the position or no callback is set.
  if (href.isEmpty() || !goToLine_) return false;
  goToLine_(href.toInt());
  return true;
}

void frmMessage::keyPressEvent(QKeyEvent* event) {
  // Escape with any modifier goes on to the base handler instead.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool frmMessage::eventFilter(QObject* watched, QEvent* event) {
  // Only while a callback is set; otherwise events pass through untouched and no hand cursor
  // appears.
  if (watched == txtMessage->viewport() && goToLine_) {
    if (event->type() == QEvent::MouseMove) {
      auto* m = static_cast<QMouseEvent*>(event);
      bool over = !txtMessage->anchorAt(m->position().toPoint()).isEmpty();
      txtMessage->viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::IBeamCursor);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* m = static_cast<QMouseEvent*>(event);
      QString href = txtMessage->anchorAt(m->position().toPoint());
      if (m->button() == Qt::LeftButton && !href.isEmpty()) {
        goToLine_(href.toInt());
        // Returning true consumes the release so the text box does not handle it as well.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace penlow
