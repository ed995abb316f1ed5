// frmOpenProgram: " Open Program", the program browser. A tree of the connection profiles, the
// program files of a profile's account and the programs of a file; a click on a program asks
// for it to be opened. The profile commands New, Edit and Delete live here too.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace penlow {

class modGeneral;

class frmOpenProgram : public QWidget {
  Q_OBJECT
 public:
  explicit frmOpenProgram(modGeneral& general, QWidget* parent = nullptr);

  // Data roles of a node: its key, and the key of its image ("open", "closed", "program").
  static constexpr int kKeyRole = Qt::UserRole;
  static constexpr int kImageRole = Qt::UserRole + 1;
  // The last node of a Quen account: asks for a file name and lists that file.
  static const QString kUserSelect;

  QTreeWidget* tvwOrvane;
  QMenu* mnuOption;
  QAction* mnuEdit;
  QAction* mnuSeperator;
  QAction* mnuDelete;
  QAction* mnuSeperator2;
  QAction* mnuCancel;

  // Builds the root and one node per profile, then "New".
  void Form_Load();
  // What a click does with the last pressed mouse button.
  void tvwOrvane_NodeClick(QTreeWidgetItem* node, Qt::MouseButton button = Qt::LeftButton);
  // Lists the files of a connection node, after logging in if needed.
  void ExpandConnection(QTreeWidgetItem* node);
  // Lists the programs of a file node.
  void ExpandFile(QTreeWidgetItem* node);
  static int Level(const QTreeWidgetItem* node);

 signals:
  void OpenDocumentRequested(const QString& connection, const QString& file, const QString& program);

 public slots:
  void mnuEdit_Click();
  void mnuDelete_Click();
  // A program just written: shown under its file when that connection has been listed.
  void ShowSavedProgram(const QString& connection, const QString& file, const QString& program);
  // The profile menu for a node (nothing for other nodes), at a point of the tree's viewport.
  void ShowOptionMenu(QTreeWidgetItem* node, const QPoint& at);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text, const char* image);
  void SetImage(QTreeWidgetItem* node, const char* image);
  void NewAccount();

  modGeneral& general_;
  Qt::MouseButton button_ = Qt::LeftButton;
  QTreeWidgetItem* selected_ = nullptr;
};

}  // namespace penlow
