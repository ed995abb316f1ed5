// The frame's document commands until the editor window exists: New opens an empty window,
// Open shows the program browser, and a program (from the browser or the recent-file menu)
// opens read-only in a window of the frame after a login when the profile needs one.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;

namespace penlow {

class frmMDI;
class frmOpenProgram;
class modGeneral;

class Documents : public QObject {
  Q_OBJECT
 public:
  Documents(modGeneral& general, frmMDI& frame);

  // The browser, made on first use.
  frmOpenProgram* Browser();

 public slots:
  void NewDocument();
  void ShowBrowser();
  void OpenRecentFile(int index);
  // Reads the program and shows it; false when it could not be read (the reason was shown).
  bool OpenDocument(const QString& connection, const QString& file, const QString& program);

 private:
  QPlainTextEdit* AddWindow(const QString& title, const QString& text, bool readOnly);

  modGeneral& general_;
  frmMDI& frame_;
  QPointer<frmOpenProgram> browser_;
};

}  // namespace penlow
