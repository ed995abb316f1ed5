/*
 * Builds the About window from labels and one button: the application's icon at 48×48, its name in
 * a larger bold font, its version, a description and a warranty notice. Everything is laid out in
 * code, and OK closes the window.
 */
#include "editor/ui/frm_about.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace penlow {

// The Qt::Window flag makes it a separate top-level window even though it has a parent.
frmAbout::frmAbout(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmAbout");
  // Deleted when closed, so each showing builds a fresh window.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = QApplication::applicationName();
  setWindowTitle("About " + title);

  picIcon = new QLabel(this);
  picIcon->setObjectName("picIcon");
  picIcon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
  picIcon->setAlignment(Qt::AlignTop);

  lblTitle = new QLabel(title, this);
  lblTitle->setObjectName("lblTitle");
  QFont big = lblTitle->font();
  // The title's font is 1.6 times the label's own; 10 points become 16.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  lblTitle->setFont(big);

  // The version is "major.minor.revision"; the program sets it from its build.
  lblVersion = new QLabel("Version " + QApplication::applicationVersion(), this);
  lblVersion->setObjectName("lblVersion");

  lblDescription = new QLabel(
      "Penlow is the editor for the BASIC programs kept in Orvane, Vondrel and Ganth Quen "
      "database servers. It logs in to all three, browses their program files, opens, edits "
      "and saves programs with BASIC colouring, compiles them on the server, re-indents them "
      "and prints them.",
      this);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setWordWrap(true);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  lblDisclaimer = new QLabel(
      "Warning: this program is provided as is, without warranty of any kind; you use it at "
      "your own risk.",
      this);
  lblDisclaimer->setObjectName("lblDisclaimer");
  lblDisclaimer->setWordWrap(true);

  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  // As the default button, it is pressed by Enter.
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);

  auto* text = new QVBoxLayout;
  text->addWidget(lblTitle);
  text->addWidget(lblVersion);
  text->addSpacing(8);
  text->addWidget(lblDescription);
  auto* top = new QHBoxLayout;
  top->addWidget(picIcon);
  top->addSpacing(12);
  // Stretch 1 gives the text column all extra width, so the icon stays at its own size.
  top->addLayout(text, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblDisclaimer, 1);
  bottom->addWidget(cmdOK, 0, Qt::AlignBottom);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(line);
  layout->addLayout(bottom);
  setMinimumWidth(420);
}

}  // namespace penlow
