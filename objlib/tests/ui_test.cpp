// libtavrin_ui.so under the offscreen platform: the connect dialog, the About box and the three
// property pages, alone and as libtavrin.so shows them in a Qt GUI process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "objlib/tests/support.h"
#include "objlib/ui/about_box.h"
#include "objlib/ui/connect_dialog.h"
#include "objlib/ui/property_pages.h"
#include "objlib/ui/property_sheet.h"
#include "objlib/ui/ui_prompt.h"

namespace tavrin_test {
namespace {

using tavrin_ui::ConnectDialog;

// Looks a child up by object name; a missing one is recorded as a failure naming it, and null is
// returned, so callers that dereference the result rely on the name existing.
template <class W>
W* child(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

QStringList items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Matches the exact caption, and the first match wins; with no match the failure is recorded and
// null returned.
QPushButton* button(QWidget* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Runs `act` on the modal window once the event loop of its exec() is running.
void when_modal(std::function<void(QWidget*)> act) {
  // A zero-delay timer fires only once an event loop runs, which here is the loop of the modal
  // exec() started after this call; so this must be scheduled before the call that opens the
  // window.
  QTimer::singleShot(0, [act = std::move(act)] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) {
      ADD_FAILURE() << "no modal window";
      return;
    }
    act(w);
  });
}

// Reads the boxes the windows show and answers them.
class ScriptedPrompt : public tavrin_ui::UiPrompt {
 public:
  // Each warning is recorded instead of shown, so tests can check titles and texts without a modal
  // box blocking them.
  std::vector<std::pair<QString, QString>> shown;  // title, text
  void warning(QWidget*, const QString& title, const QString& text) override { shown.emplace_back(title, text); }
};

// ---- the connect dialog ----

TEST(ConnectDialog, ShowsTheDetailsWithEveryControlAndCopiesThemBackOnOk) {
  // In order, as the checks below read them: host, account path, user, password, transport 1 (TCP)
  // and database type 2 (Vondrel).
  tavrin::ConnectDetails d{u"db1", u"", u"ann", u"pw", 1, 2};
  QWidget owner;
  // A sized and placed owner gives the centring check a fixed target.
  owner.setGeometry(100, 100, 800, 600);
  ConnectDialog dlg(d, &owner);
  EXPECT_EQ(dlg.windowTitle(), "Tavrin Connection Details");
  EXPECT_TRUE(dlg.isModal());

  struct Field {
    const char* label;
    const char* name;
  } fields[] = {{"&Host Name:", "txtHostName"},  {"&Account Path:", "txtAccountPath"},
                {"&User Name:", "txtUserName"},  {"&Password:", "txtPassword"},
                {"&Transport:", "cboTransport"}, {"&DataBase Type:", "cboDataBaseType"}};
  // Each label must be the buddy of its field, so that its &-marked letter moves focus to that
  // control.
  for (const Field& f : fields) {
    QLabel* label = nullptr;
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
      if (l->text() == f.label) label = l;
    }
    ASSERT_NE(label, nullptr) << f.label;
    ASSERT_NE(label->buddy(), nullptr) << f.label;
    EXPECT_EQ(label->buddy()->objectName(), f.name) << "the access key of " << f.label;
  }
  EXPECT_EQ(child<QLineEdit>(&dlg, "txtHostName")->text(), "db1");
  EXPECT_EQ(child<QLineEdit>(&dlg, "txtAccountPath")->text(), "");
  EXPECT_EQ(child<QLineEdit>(&dlg, "txtUserName")->text(), "ann");
  QLineEdit* password = child<QLineEdit>(&dlg, "txtPassword");
  EXPECT_EQ(password->text(), "pw");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QComboBox* transport = child<QComboBox>(&dlg, "cboTransport");
  QComboBox* dbtype = child<QComboBox>(&dlg, "cboDataBaseType");
  EXPECT_EQ(items(transport), (QStringList{"Default", "TCP", "LAN"}));
  EXPECT_EQ(items(dbtype), (QStringList{"Default", "Orvane", "Vondrel"}));
  EXPECT_EQ(transport->currentIndex(), 1);
  EXPECT_EQ(dbtype->currentIndex(), 2);
  QPushButton* ok = button(&dlg, "OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  ASSERT_NE(button(&dlg, "Cancel"), nullptr);

  // processEvents delivers the show event, in which the dialog centres itself; the two-pixel slack
  // allows for halving odd sizes.
  dlg.show();
  QApplication::processEvents();
  EXPECT_LE((dlg.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2)
      << "centred over its owner";

  // A non-ASCII character checks that the UTF-16 text survives the copy back into the details.
  child<QLineEdit>(&dlg, "txtAccountPath")->setText(QString::fromUtf16(u"ACC\u00fe"));
  password->setText("new");
  transport->setCurrentIndex(2);
  dbtype->setCurrentIndex(0);
  ok->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(d.account_path, u"ACC\u00fe");
  EXPECT_EQ(d.password, u"new");
  EXPECT_EQ(d.host_name, u"db1");
  EXPECT_EQ(d.transport, 2);
  EXPECT_EQ(d.database_type, 0);
}

TEST(ConnectDialog, CancelLeavesTheDetailsAndAValueOutsideTheListSurvives) {
  // Transport 7 lies outside the three items, so no item is selected and the index is -1.
  tavrin::ConnectDetails d{u"h", u"a", u"u", u"p", 7, 1};
  ConnectDialog dlg(d, nullptr);
  EXPECT_EQ(child<QComboBox>(&dlg, "cboTransport")->currentIndex(), -1);
  child<QLineEdit>(&dlg, "txtHostName")->setText("changed");
  button(&dlg, "Cancel")->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(d.host_name, u"h");
  // A second dialog accepted untouched: with no item chosen, accept keeps the old 7 instead of
  // writing -1.
  ConnectDialog again(d, nullptr);
  again.accept();
  EXPECT_EQ(d.transport, 7) << "nothing chosen: the value stays";
}

// ---- through libtavrin.so, which finds libtavrin_ui.so itself in a Qt GUI process ----

class Session : public TavrinRegistered {
 protected:
  // Each call makes a new session control by its registered name; a failed creation records a
  // failure and returns an empty Auto.
  au::Auto session() {
    au::Auto s;
    EXPECT_EQ(au::Auto::create("Tavrin.ZeloaifCtrl", &s), au::S_OK);
    return s;
  }
};

TEST_F(Session, ConnectShowsTheDialogFilledFromTheSessionAndOkCopiesTheValuesBack) {
  au::Auto s = session();
  ASSERT_TRUE(s.put(u"AccountPath", u"ACC"));
  ASSERT_TRUE(s.put(u"UserName", u"ann"));
  ASSERT_TRUE(s.put(u"Password", u"pw"));
  ASSERT_TRUE(s.put(u"Transport", 1));
  bool shown = false;
  // The script is queued before Connect, whose modal dialog runs the loop that fires it.
  when_modal([&](QWidget* w) {
    shown = true;
    EXPECT_EQ(w->windowTitle(), "Tavrin Connection Details");
    EXPECT_EQ(child<QLineEdit>(w, "txtHostName")->text(), "");
    EXPECT_EQ(child<QLineEdit>(w, "txtAccountPath")->text(), "ACC");
    EXPECT_EQ(child<QLineEdit>(w, "txtUserName")->text(), "ann");
    EXPECT_EQ(child<QLineEdit>(w, "txtPassword")->text(), "pw");
    EXPECT_EQ(child<QComboBox>(w, "cboTransport")->currentIndex(), 1);
    // A port in the host keeps the transport's suffix off; nothing listens on port 1.
    child<QLineEdit>(w, "txtHostName")->setText("127.0.0.1:1");
    child<QLineEdit>(w, "txtUserName")->setText("bob");
    child<QComboBox>(w, "cboDataBaseType")->setCurrentIndex(2);
    button(w, "OK")->click();
  });
  // Connect stays in the dialog's exec() until the scripted OK, then tries the login with the
  // edited values.
  au::CallResult r = s.call(u"Connect");
  ASSERT_TRUE(shown);
  ASSERT_TRUE(r);
  // The values copied back from the dialog stay on the session even though the login fails.
  EXPECT_FALSE(r.value.boolean()) << "the login itself fails";
  EXPECT_NE(s.get(u"Error").value.i4(), 0);
  EXPECT_EQ(s.get(u"HostName").value.text(), u"127.0.0.1:1");
  EXPECT_EQ(s.get(u"UserName").value.text(), u"bob");
  EXPECT_EQ(s.get(u"DataBaseType").value.i4(), 2);
}

TEST_F(Session, CancelMakesConnectReturnFalseWithNoError) {
  au::Auto s = session();
  // Cancel must give false with Error still 0, which tells a declined dialog apart from a failed
  // login.
  when_modal([](QWidget* w) { button(w, "Cancel")->click(); });
  au::CallResult r = s.call(u"Connect");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value.boolean());
  EXPECT_EQ(s.get(u"Error").value.i4(), 0);
}

TEST_F(Session, AboutShowsTheAboutBox) {
  au::Auto s = session();
  bool shown = false;
  when_modal([&](QWidget* w) {
    shown = true;
    EXPECT_EQ(w->windowTitle(), "About Tavrin");
    EXPECT_EQ(child<QLabel>(w, "version")->text(), "Tavrin - ActiveX Control, Version 3.0");
    // The icon label must carry the pixmap taken from the style's information icon.
    EXPECT_FALSE(child<QLabel>(w, "icon")->pixmap().isNull());
    button(w, "OK")->click();
  });
  ASSERT_TRUE(s.call(u"About"));
  EXPECT_TRUE(shown);
}

// ---- property pages ----

TEST_F(Session, PagesCarryTheirStrings) {
  // Pages built alone, with no control loaded, already carry their titles, descriptions and lists.
  tavrin_ui::ConnectionPage c;
  tavrin_ui::ErrorHandlingPage e;
  tavrin_ui::StrategiesPage s;
  EXPECT_EQ(c.title(), "Connection Details");
  EXPECT_EQ(c.description(), "Tavrin Property Page - Connection Details");
  EXPECT_EQ(e.title(), "Error Handling");
  EXPECT_EQ(e.description(), "Orvane Objects Property Page - Error Handling");
  EXPECT_EQ(s.title(), "Strategies");
  EXPECT_EQ(s.description(), "Orvane Objects Property Page - Strategies");
  // All three pages report the same help file name.
  for (const tavrin_ui::PropertyPage* p :
       {static_cast<tavrin_ui::PropertyPage*>(&c), static_cast<tavrin_ui::PropertyPage*>(&e),
        static_cast<tavrin_ui::PropertyPage*>(&s)}) {
    EXPECT_EQ(p->help_file(), "Help File Name");
  }
  bool has_text = false;
  for (QLabel* l : e.findChildren<QLabel*>()) {
    // The explanatory label is found by its whole text, spelling included, so any change to that
    // text must be made here too.
    has_text |= l->text() ==
                "Check the Box to Generate exceptions when errors occur, rather than having to explicitely check "
                "for them.";
  }
  EXPECT_TRUE(has_text);
  EXPECT_EQ(child<QCheckBox>(&e, "chkExceptionOnError")->text(), "Generate Exceptions On Errors");
  EXPECT_EQ(items(child<QComboBox>(&s, "cboLockStrategy")),
            (QStringList{"No Locks", "Exclusive Update", "Shared Read"}));
  EXPECT_EQ(items(child<QComboBox>(&s, "cboReleaseStrategy")),
            (QStringList{"After Write", "After Read", "Explicitly"}));
  EXPECT_EQ(items(child<QComboBox>(&s, "cboBlockingStrategy")), (QStringList{"Wait If Locked", "Error On Locked"}));
  EXPECT_EQ(child<QCheckBox>(&s, "chkChangeOfRecordId")->text(), "AND On Change Of RecordID");
  EXPECT_EQ(items(child<QComboBox>(&c, "cboTransport")), (QStringList{"Default", "TCP", "LAN"}));
  EXPECT_EQ(items(child<QComboBox>(&c, "cboDataBaseType")), (QStringList{"Default", "Orvane", "Vondrel"}));
  EXPECT_EQ(child<QLineEdit>(&c, "txtPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(Session, ErrorHandlingPageSetsExceptionOnErrorToMinusOne) {
  au::Auto s = session();
  ScriptedPrompt prompt;
  tavrin_ui::ErrorHandlingPage page;
  // load reads the control's current value, and a fresh session shows the box unchecked.
  ASSERT_TRUE(page.load(s, prompt));
  QCheckBox* box = child<QCheckBox>(&page, "chkExceptionOnError");
  EXPECT_FALSE(box->isChecked());
  box->setChecked(true);
  // Checked writes -1 and unchecked writes 0, and neither apply raises a warning.
  ASSERT_TRUE(page.apply({s}, prompt));
  EXPECT_EQ(s.get(u"ExceptionOnError").value.i4(), -1);
  box->setChecked(false);
  ASSERT_TRUE(page.apply({s}, prompt));
  EXPECT_EQ(s.get(u"ExceptionOnError").value.i4(), 0);
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(Session, StrategiesPageMapsItsListsToValues) {
  au::Auto s = session();
  ScriptedPrompt prompt;
  tavrin_ui::StrategiesPage page;
  ASSERT_TRUE(page.load(s, prompt));
  QComboBox* lock = child<QComboBox>(&page, "cboLockStrategy");
  QComboBox* release = child<QComboBox>(&page, "cboReleaseStrategy");
  QComboBox* blocking = child<QComboBox>(&page, "cboBlockingStrategy");
  QCheckBox* on_change = child<QCheckBox>(&page, "chkChangeOfRecordId");
  // The initial 12 is Explicitly with the box checked; blocking 2 is "Error On Locked".
  EXPECT_EQ(release->currentIndex(), 2);
  EXPECT_TRUE(on_change->isChecked());
  EXPECT_EQ(blocking->currentIndex(), 1);
  EXPECT_EQ(lock->currentIndex(), 0);

  // Each case lists the indices to pick and the values expected. The lock value equals its index
  // and the blocking value is index + 1; the release value is 1 << index plus 8 when the box is
  // checked, e.g. index 2 checked gives 4 + 8 = 12 and index 0 checked gives 1 + 8 = 9.
  struct Case {
    int lock, release;
    bool on_change;
    int blocking;
    int32_t lock_value, release_value, blocking_value;
  } cases[] = {
      {0, 0, false, 0, 0, 1, 1}, {1, 1, true, 1, 1, 10, 2}, {2, 2, false, 0, 2, 4, 1},
      {0, 0, true, 1, 0, 9, 2},  {1, 1, false, 0, 1, 2, 1}, {2, 2, true, 1, 2, 12, 2},
  };
  for (const Case& c : cases) {
    lock->setCurrentIndex(c.lock);
    release->setCurrentIndex(c.release);
    on_change->setChecked(c.on_change);
    blocking->setCurrentIndex(c.blocking);
    // apply writes to the one session in the list, and reading the properties back checks the
    // mapping.
    ASSERT_TRUE(page.apply({s}, prompt));
    EXPECT_EQ(s.get(u"DefaultLockStrategy").value.i4(), c.lock_value);
    EXPECT_EQ(s.get(u"DefaultReleaseStrategy").value.i4(), c.release_value) << c.release << " " << c.on_change;
    EXPECT_EQ(s.get(u"DefaultBlockingStrategy").value.i4(), c.blocking_value);
    // Opening again shows the same choice: bit 8 checks the box, the rest picks the item.
    tavrin_ui::StrategiesPage again;
    ASSERT_TRUE(again.load(s, prompt));
    EXPECT_EQ(child<QComboBox>(&again, "cboReleaseStrategy")->currentIndex(), c.release);
    EXPECT_EQ(child<QCheckBox>(&again, "chkChangeOfRecordId")->isChecked(), c.on_change);
    EXPECT_EQ(child<QComboBox>(&again, "cboLockStrategy")->currentIndex(), c.lock);
    EXPECT_EQ(child<QComboBox>(&again, "cboBlockingStrategy")->currentIndex(), c.blocking);
  }
}

TEST_F(Session, ConnectionPageReadsOneControlAndWritesEverySelectedOne) {
  // The page loads from a alone; apply then writes every field to both a and b, so b takes a's
  // host, password and database type as well as the edited ones.
  au::Auto a = session(), b = session();
  ASSERT_TRUE(a.put(u"HostName", u"db1"));
  ASSERT_TRUE(a.put(u"Password", u"pw"));
  ASSERT_TRUE(a.put(u"DataBaseType", 1));
  ScriptedPrompt prompt;
  tavrin_ui::ConnectionPage page;
  ASSERT_TRUE(page.load(a, prompt));
  EXPECT_EQ(child<QLineEdit>(&page, "txtHostName")->text(), "db1");
  EXPECT_EQ(child<QLineEdit>(&page, "txtPassword")->text(), "pw");
  EXPECT_EQ(child<QComboBox>(&page, "cboDataBaseType")->currentIndex(), 1);
  child<QLineEdit>(&page, "txtAccountPath")->setText("/acc");
  child<QComboBox>(&page, "cboTransport")->setCurrentIndex(2);
  ASSERT_TRUE(page.apply({a, b}, prompt));
  for (const au::Auto* s : {&a, &b}) {
    EXPECT_EQ(s->get(u"HostName").value.text(), u"db1");
    EXPECT_EQ(s->get(u"AccountPath").value.text(), u"/acc");
    EXPECT_EQ(s->get(u"Password").value.text(), u"pw");
    EXPECT_EQ(s->get(u"Transport").value.i4(), 2);
    EXPECT_EQ(s->get(u"DataBaseType").value.i4(), 1);
  }
}

// A control that takes every value of the pages except ExceptionOnError's.
class RefusingControl : public au::DispatchObject<RefusingControl> {
 public:
  // Describes nine settable members with the names and DispIds the pages write, each accepting any
  // value, plus ExceptionOnError (27), whose setter returns a raised error on every call.
  static const au::InterfaceInfo& interface_info() {
    // Built once, on the first call, by the static initializer; the lambda runs at once to fill
    // the member list.
    static const au::InterfaceInfo info(
        au::make_guid("{0B1F4E52-77A1-4C55-9F0E-2B1C3D4E5F60}"), u"IRefusing", u"A control that refuses", [] {
          std::vector<au::MemberInfo> members;
          const std::pair<const char16_t*, au::DispId> taken[] = {{u"HostName", 26},
                                                                  {u"AccountPath", 21},
                                                                  {u"UserName", 23},
                                                                  {u"Password", 22},
                                                                  {u"Transport", 19},
                                                                  {u"DataBaseType", 29},
                                                                  {u"DefaultLockStrategy", 12},
                                                                  {u"DefaultReleaseStrategy", 13},
                                                                  {u"DefaultBlockingStrategy", 11}};
          for (auto [name, id] : taken) {
            members.push_back({name,
                               id,
                               au::kPut,
                               {},
                               au::VT_VARIANT,
                               u"Takes the value",
                               [](au::IDispatch&, au::Args&, au::Variant&) -> au::HRESULT { return au::S_OK; }});
          }
          members.push_back({u"ExceptionOnError",
                             27,
                             au::kPut,
                             {},
                             au::VT_VARIANT,
                             u"Refuses",
                             [](au::IDispatch&, au::Args&, au::Variant&) -> au::HRESULT {
                               return au::raise_error(u"Refusing", u"The control refuses this value");
                             }});
          return members;
        }());
    return info;
  }
};

TEST_F(Session, AFailingSetterShowsItsErrorInAnErrorBoxAndApplyStops) {
  au::Auto s = session();
  au::ComPtr<au::IDispatch> refusing = au::ComPtr<au::IDispatch>::adopt(new RefusingControl);
  ScriptedPrompt prompt;
  // Controls in order: the session, the refusing control, then the session again. The checks below
  // expect the first session to get ExceptionOnError before the refusal, and the strategies page
  // never to be written, so the lock strategy stays 0.
  tavrin_ui::PropertySheet sheet({s, au::Auto(refusing), s}, prompt);
  ASSERT_TRUE(sheet.load());
  child<QCheckBox>(sheet.error_handling(), "chkExceptionOnError")->setChecked(true);
  child<QComboBox>(sheet.strategies(), "cboLockStrategy")->setCurrentIndex(2);
  EXPECT_FALSE(sheet.apply());
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].first, "Error");
  EXPECT_EQ(prompt.shown[0].second, "The control refuses this value");
  // After the failure the sheet shows the page whose value was refused.
  EXPECT_EQ(sheet.tabs()->currentWidget(), sheet.error_handling());
  EXPECT_EQ(s.get(u"ExceptionOnError").value.i4(), -1) << "the control before the refusing one was written";
  EXPECT_EQ(s.get(u"DefaultLockStrategy").value.i4(), 0) << "Apply stopped: the next page was not applied";
  // OK after a failed apply must leave the sheet open, not accepted.
  sheet.accept();
  EXPECT_NE(sheet.result(), QDialog::Accepted) << "OK does not close after a failed Apply";
}

}  // namespace
}  // namespace tavrin_test

int main(int argc, char** argv) {
  // Test discovery runs the program without the test's environment: never look for a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The application object must exist before any test builds a widget; the 0 passed to setenv
  // above keeps a platform already chosen in the environment.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
