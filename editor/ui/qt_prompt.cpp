/*
 * Implements Prompt with modal Qt boxes parented to the application's active window. Message maps
 * Icon and Buttons onto a QMessageBox, runs it and turns the clicked button into an Answer; Input
 * wraps QInputDialog::getText. All text passes through ToQ and FromQ, so the caller's bytes are in
 * the editor's code page.
 */
#include "editor/ui/qt_prompt.h"

#include "editor/ui/text.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace penlow {

namespace {

// A box without a title of its own carries the program's title, as the platform's boxes do.
QString Title(const std::string& title) { return title.empty() ? QApplication::applicationName() : ToQ(title); }

Answer ToAnswer(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Yes: return Answer::kYes;
    case QMessageBox::No: return Answer::kNo;
    case QMessageBox::Cancel: return Answer::kCancel;
    // Ok and any button not listed here map to kOk.
    default: return Answer::kOk;
  }
}

}  // namespace

Answer QtPrompt::Message(const std::string& text, const std::string& title, Buttons buttons, Icon icon) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Title(title));
  box.setText(ToQ(text));
  switch (icon) {
    case Icon::kCritical: box.setIcon(QMessageBox::Critical); break;
    case Icon::kQuestion: box.setIcon(QMessageBox::Question); break;
    case Icon::kExclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::kInformation: box.setIcon(QMessageBox::Information); break;
    case Icon::kNone: break;
  }
  switch (buttons) {
    case Buttons::kOk: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::kOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::kYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::kYesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    // These buttons are not standard ones, so the answer is found by comparing the clicked
    // button's pointer, and the method returns before the common path below.
    case Buttons::kOverwriteCompareCancel: {
      QPushButton* overwrite = box.addButton("&Overwrite", QMessageBox::DestructiveRole);
      QPushButton* compare = box.addButton("Co&mpare", QMessageBox::ActionRole);
      box.addButton(QMessageBox::Cancel);
      // Cancel is the default so that pressing Enter never overwrites.
      box.setDefaultButton(QMessageBox::Cancel);
      box.exec();
      if (box.clickedButton() == overwrite) return Answer::kOverwrite;
      if (box.clickedButton() == compare) return Answer::kCompare;
      return Answer::kCancel;
    }
  }
  box.exec();
  // standardButton gives NoButton when the box was closed without a button.
  auto clicked = box.standardButton(box.clickedButton());
  // Closing the box without a button is its escape button: Cancel, or No, or OK.
  if (clicked == QMessageBox::NoButton) {
    if (buttons == Buttons::kYesNo) return Answer::kNo;
    if (buttons == Buttons::kOk) return Answer::kOk;
    return Answer::kCancel;
  }
  return ToAnswer(clicked);
}

std::string QtPrompt::Input(const std::string& prompt, const std::string& title, const std::string& initial) {
  bool ok = false;
  QString answer = QInputDialog::getText(QApplication::activeWindow(), Title(title), ToQ(prompt), QLineEdit::Normal,
                                         ToQ(initial), &ok);
  // A cancelled dialog and an empty entry both give an empty string, so the caller cannot tell
  // them apart.
  return ok ? FromQ(answer) : std::string();
}

}  // namespace penlow
