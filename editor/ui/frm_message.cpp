#include "editor/ui/frm_message.h"

#include "editor/ui/text.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace penlow {

frmMessage::frmMessage(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmMessage");
  setWindowTitle("System Messages");
  setAttribute(Qt::WA_DeleteOnClose);
  txtMessage = new QPlainTextEdit(this);
  txtMessage->setObjectName("txtMessage");
  txtMessage->setReadOnly(true);
  // Server output is laid out in columns.
  txtMessage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  txtMessage->setLineWrapMode(QPlainTextEdit::NoWrap);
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

void frmMessage::Show_Message(const std::string& message) {
  // Server lines end in CR LF or LF; the text box wants one line break each.
  QString text = ToQ(message);
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  txtMessage->setPlainText(text);
  show();
  raise();
  activateWindow();
}

}  // namespace penlow
