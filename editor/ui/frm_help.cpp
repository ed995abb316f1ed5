/*
 * Shows the rich-text read-me from the program directory in a separate read-only window, converted
 * to HTML for the browser; when the file cannot be read or is not valid rich text, the user is
 * told and the window stays empty.
 */
#include "editor/ui/frm_help.h"

#include "editor/core/general.h"
#include "editor/core/rtf.h"

#include <QTextBrowser>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

namespace penlow {

frmHelp::frmHelp(modGeneral& general, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmHelp");
  setWindowTitle("Help");
  setAttribute(Qt::WA_DeleteOnClose);
  RichTextBox1 = new QTextBrowser(this);
  RichTextBox1->setObjectName("RichTextBox1");
  // Clicked links are not followed, so the box keeps showing the read-me.
  RichTextBox1->setOpenLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(RichTextBox1);
  resize(640, 480);

  std::filesystem::path path = general.programDir() / kReadMeFile;
  std::error_code ec;
  std::ifstream in;
  // A missing path or a directory leaves the stream unopened, and the next check reports it like a
  // read failure.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  std::stringstream content;
  if (in.is_open()) content << in.rdbuf();
  if (!in.is_open() || in.bad()) {
    general.prompt().Message("The file " + path.string() + " could not be read.", "Help", Buttons::kOk,
                             Icon::kExclamation);
    return;
  }
  RtfResult r = RtfToHtml(content.str());
  // On a failed conversion, r.error is put into the message.
  if (!r.ok) {
    general.prompt().Message("The file " + path.string() + " is not a rich-text file: " + r.error + ".", "Help",
                             Buttons::kOk, Icon::kExclamation);
    return;
  }
  RichTextBox1->setHtml(QString::fromUtf8(r.html.data(), static_cast<qsizetype>(r.html.size())));
}

}  // namespace penlow
