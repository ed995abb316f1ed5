// libtavrin.so as an in-process server: registered by regsvr, found and loaded by ProgID.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "objlib/ids.h"
#include "objlib/module.h"
#include "objlib/tests/support.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_tool.h"

namespace tavrin_test {
namespace {

namespace reg = platform::registry;

// Returns the regsvr tool's exit status.
int run_regsvr(const std::vector<std::string>& args) { return platform::testing::run_tool(REGSVR_TOOL, args); }

// Reads a string from a key under HKEY_CLASSES_ROOT. An empty name reads the key's default value.
// "<no key>" and "<no value>" tell a missing key from a missing value, so presence is checked with
// EXPECT_NE against "<no key>".
std::string read(const std::string& path, const std::string& name = "") {
  reg::KeyHolder k;
  std::string v;
  if (reg::open_key(reg::HKEY_CLASSES_ROOT, path, k.out()) != reg::kSuccess) return "<no key>";
  if (reg::get_string(k.get(), name, &v) != reg::kSuccess) return "<no value>";
  return v;
}

class Registration : public TempRegistry {};

TEST_F(Registration, RegsvrRegistersTheLibraryAndAClientCreatesZelDynArrayByProgId) {
  ASSERT_EQ(run_regsvr({"/s", TAVRIN_PATH}), 0);
  const std::string clsid = "CLSID\\" + au::to_string(tavrin::kClsidZelDynArray);
  EXPECT_EQ(read(clsid), "ZelDynArray Class");
  // The server path is stored in canonical form, so it is compared with the canonical path of the
  // library.
  EXPECT_EQ(read(clsid + "\\InprocServer32"), std::filesystem::canonical(TAVRIN_PATH).string());
  EXPECT_EQ(read(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(read(clsid + "\\ProgID"), "Tavrin.ZelDynArray.1");
  EXPECT_EQ(read(clsid + "\\VersionIndependentProgID"), "Tavrin.ZelDynArray");
  EXPECT_EQ(read(clsid + "\\TypeLib"), "{3ED50B81-0667-11D4-BE19-00104B2A91CE}");
  EXPECT_EQ(read("Tavrin.ZelDynArray\\CurVer"), "Tavrin.ZelDynArray.1");
  EXPECT_EQ(read("TypeLib\\{3ED50B81-0667-11D4-BE19-00104B2A91CE}\\1.0"), "Tavrin Control 3.0");
  EXPECT_EQ(read("Interface\\{EC1F557A-1C6F-11D4-BE1B-00104B2A91CE}"), "IZelDynArray");

  // The version-independent ProgID, the versioned ProgID and a braced class-id string must each
  // create a working object.
  for (const char* name : {"Tavrin.ZelDynArray", "Tavrin.ZelDynArray.1", "{EC1F557B-1C6F-11D4-BE1B-00104B2A91CE}"}) {
    au::Auto a;
    ASSERT_EQ(au::Auto::create(name, &a), au::S_OK) << name;
    ASSERT_TRUE(returned(a.call(u"Field", 2)).put(u"StringValue", u"B").ok());
    EXPECT_EQ(notation(extract(a)), "FE B") << name;
    au::ComPtr<au::IUnknown> own;
    EXPECT_EQ(a.get()->QueryInterface(tavrin::kIidIZelDynArray, own.out()), au::S_OK);
  }
  // Releases libraries with no live objects between the two halves of the test.
  au::free_unused_libraries();

  // The session control: creatable by both ProgIDs, marked as a control, with the type library
  // and its enumerations.
  const std::string ctrl = "CLSID\\" + au::to_string(tavrin::kClsidZeloaifCtrl);
  EXPECT_EQ(read(ctrl + "\\ProgID"), "Tavrin.ZeloaifCtrl.1");
  EXPECT_EQ(read(ctrl + "\\VersionIndependentProgID"), "Tavrin.ZeloaifCtrl");
  EXPECT_EQ(read(ctrl + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // The MiscStatus value is compared as it is written.
  EXPECT_EQ(read(ctrl + "\\MiscStatus\\1"), "132497");
  EXPECT_EQ(read(ctrl + "\\TypeLib"), "{3ED50B81-0667-11D4-BE19-00104B2A91CE}");
  EXPECT_NE(read(ctrl + "\\Control"), "<no key>");
  EXPECT_NE(read(ctrl + "\\Insertable"), "<no key>");
  EXPECT_EQ(read("Tavrin.ZeloaifCtrl\\CurVer"), "Tavrin.ZeloaifCtrl.1");
  EXPECT_NE(read("TypeLib\\{3ED50B81-0667-11D4-BE19-00104B2A91CE}\\1.0\\Enums\\enumBlockingStrategy"), "<no key>");
  for (const char* iid : {"{3ED50B8D-0667-11D4-BE19-00104B2A91CE}", "{EC1F5577-1C6F-11D4-BE1B-00104B2A91CE}",
                          "{FCBCB153-24F0-11D4-BE1D-00104B2A91CE}", "{FCBCB157-24F0-11D4-BE1D-00104B2A91CE}"}) {
    EXPECT_NE(read(std::string("Interface\\") + iid), "<no key>") << iid;
  }
  // Nothing else gets a ProgID, so the other classes raise their errors with an empty source.
  EXPECT_EQ(read("CLSID\\" + au::to_string(tavrin::kClsidZelFile) + "\\ProgID"), "<no key>");
  for (const char* name : {"Tavrin.ZeloaifCtrl", "Tavrin.ZeloaifCtrl.1"}) {
    au::Auto s;
    ASSERT_EQ(au::Auto::create(name, &s), au::S_OK) << name;
    // With exceptions on, Disconnect on an unconnected control raises an error. The source is the
    // versioned ProgID whichever ProgID created the control.
    s.put(u"ExceptionOnError", -1);
    au::CallResult r = s.call(u"Disconnect");
    EXPECT_EQ(r.error.source, u"Tavrin.ZeloaifCtrl.1");
    EXPECT_EQ(r.error.description, u"Session - Tavrin Error");
  }
  au::free_unused_libraries();

  // After unregistration the class key is gone and creation by ProgID must fail.
  ASSERT_EQ(run_regsvr({"/u", "/s", TAVRIN_PATH}), 0);
  EXPECT_EQ(read(clsid), "<no key>");
  au::Auto gone;
  EXPECT_NE(au::Auto::create("Tavrin.ZelDynArray", &gone), au::S_OK);
}

// Dumps HKEY_CLASSES_ROOT through the reg tool, for comparing whole stores as text.
std::string export_classes() {
  std::string out;
  EXPECT_EQ(platform::testing::run_tool(REG_TOOL, {"export", "HKCR"}, &out), 0) << out;
  return out;
}

// Replaces every occurrence. The search resumes after the inserted text, so a replacement that
// contains `from` is not replaced again.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST_F(Registration, AFreshStoreHoldsExactlyTheLibrarysEntriesAndUnregistrationRemovesExactlyThem) {
  ASSERT_EQ(run_regsvr({"/s", TAVRIN_PATH}), 0);
  std::ifstream in(TAVRIN_REGISTERED_REG);
  ASSERT_TRUE(in) << TAVRIN_REGISTERED_REG;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::filesystem::path lib = std::filesystem::canonical(TAVRIN_PATH);
  // The expected export file has placeholders for the library's canonical path and for its folder.
  EXPECT_EQ(export_classes(),
            replaced(replaced(expected, "@LIBRARY@", lib.string()), "@FOLDER@", lib.parent_path().string()));
  ASSERT_EQ(run_regsvr({"/u", "/s", TAVRIN_PATH}), 0);
  // After unregistration only the empty top keys CLSID, TypeLib and Interface remain.
  EXPECT_EQ(export_classes(),
            "REGEDIT4\n\n[HKEY_CLASSES_ROOT]\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib]\n\n[HKEY_CLASSES_ROOT\\Interface]\n\n");

  // Among another library's entries, registering and unregistering leaves them as they were.
  for (const char* key : {"HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
                          "HKCR\\Other.Thing.1\\CLSID", "HKCR\\TypeLib\\{3ED50B81-0667-11D4-BE19-00104B2A91CE}\\2.0",
                          "HKCR\\Interface\\{11111111-2222-3333-4444-666666666666}"}) {
    // The foreign entries share parent keys with the library's own, including version 2.0 under
    // the library's type-library GUID. Unregistration must not take them away.
    ASSERT_EQ(platform::testing::run_tool(REG_TOOL, {"add", key, "/ve", "/d", "other", "/f"}), 0) << key;
  }
  const std::string before = export_classes();
  ASSERT_EQ(run_regsvr({"/s", TAVRIN_PATH}), 0);
  EXPECT_NE(export_classes(), before);
  ASSERT_EQ(run_regsvr({"/u", "/s", TAVRIN_PATH}), 0);
  EXPECT_EQ(export_classes(), before);
}

// Checks the type-library metadata in process: help text is present for every interface and member
// and fits on one line. Each coclass's default interface must be, by pointer, one of the library's
// listed interfaces.
TEST_F(Registration, EveryMemberOfTheTypeLibraryHasAOneLineHelpString) {
  const au::TypeLibInfo* tl = tavrin::tavrin_module().type_library;
  ASSERT_NE(tl, nullptr);
  EXPECT_EQ(tl->name, "TAVRINLib");
  EXPECT_EQ(tl->version, "1.0");
  EXPECT_EQ(tl->description, "Tavrin Control 3.0");
  EXPECT_EQ(tl->enums.size(), 4u);
  EXPECT_EQ(tl->coclasses.size(), 11u);
  for (const au::InterfaceInfo* i : tl->interfaces) {
    const std::string name = au::to_utf8(i->name());
    EXPECT_FALSE(i->help().empty()) << name;
    for (const au::MemberInfo& m : i->members()) {
      EXPECT_FALSE(m.help.empty()) << name << "." << au::to_utf8(m.name);
      EXPECT_EQ(m.help.find(u'\n'), std::u16string::npos) << name << "." << au::to_utf8(m.name);
    }
  }
  for (const au::CoClassInfo& c : tl->coclasses) {
    ASSERT_NE(c.default_interface, nullptr) << c.name;
    EXPECT_NE(std::find(tl->interfaces.begin(), tl->interfaces.end(), c.default_interface), tl->interfaces.end())
        << c.name;
  }
}

// Registers in process instead of through the regsvr tool.
TEST_F(Registration, ThePropertyPagesAreCreatableAndTellTheirStrings) {
  ASSERT_EQ(au::register_server(TAVRIN_PATH), au::S_OK);
  struct Page {
    const char* progid;
    const char16_t* title;
    const char16_t* description;
    const char16_t* properties;
  } pages[] = {
      {"Tavrin.ZeloaifPpg", u"Connection Details", u"Tavrin Property Page - Connection Details",
       u"HostName,AccountPath,UserName,Password,Transport,DataBaseType"},
      {"Tavrin.ZelPPGOnError.1", u"Error Handling", u"Orvane Objects Property Page - Error Handling",
       u"ExceptionOnError"},
      {"Tavrin.ZelPPGStrategy", u"Strategies", u"Orvane Objects Property Page - Strategies",
       u"DefaultLockStrategy,DefaultReleaseStrategy,DefaultBlockingStrategy"},
  };
  for (const Page& p : pages) {
    au::Auto page;
    ASSERT_EQ(au::Auto::create(p.progid, &page), au::S_OK) << p.progid;
    EXPECT_EQ(page.get(u"Title").value.text(), p.title);
    EXPECT_EQ(page.get(u"Description").value.text(), p.description);
    EXPECT_EQ(page.get(u"HelpFile").value.text(), u"Help File Name");
    EXPECT_EQ(page.get(u"Properties").value.text(), p.properties);
  }
}

// Without a GUI, Connect returns false and leaves Error at 0, as if the dialog were cancelled.
TEST_F(Registration, AProgramWithoutAGuiNeverLoadsQtAndConnectActsCancelled) {
  ASSERT_EQ(au::register_server(TAVRIN_PATH), au::S_OK);
  au::Auto s;
  ASSERT_EQ(au::Auto::create("Tavrin.ZeloaifCtrl", &s), au::S_OK);
  au::CallResult r = s.call(u"Connect");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value.boolean());
  EXPECT_EQ(s.get(u"Error").value.i4(), 0);
  ASSERT_TRUE(s.call(u"About"));
  const std::string ui = (std::filesystem::path(TAVRIN_PATH).parent_path() / "libtavrin_ui.so").string();
  for (const std::string& lib : {ui, std::string("libQt6Widgets.so.6"), std::string("libQt6Core.so.6")}) {
    // RTLD_NOLOAD only reports a library that is already loaded. A non-null handle adds a
    // reference, which the dlclose below gives back.
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(h, nullptr) << lib << " is loaded";
    if (h != nullptr) dlclose(h);
  }
}

// Each of the nine classes listed is refused as not registered; of the classes tried here, only
// the control and ZelDynArray come from the factory.
TEST_F(Registration, OnlyTheFiveRegisteredClassesAreMadeByTheFactory) {
  ASSERT_EQ(au::register_server(TAVRIN_PATH), au::S_OK);
  au::ComPtr<au::IDispatch> d;
  // Every other object comes from the session.
  for (const au::Guid& clsid : {tavrin::kClsidZelFile, tavrin::kClsidZelDictionary, tavrin::kClsidZelSeqFile,
                                tavrin::kClsidZelCommand, tavrin::kClsidZelSelectList, tavrin::kClsidZelRPC,
                                tavrin::kClsidZelTransaction, tavrin::kClsidZelNLSMap, tavrin::kClsidZelNLSLocale}) {
    EXPECT_EQ(au::create_instance(clsid, au::IDispatch::iid, d.out()), au::REGDB_E_CLASSNOTREG) << au::to_string(clsid);
  }
  EXPECT_EQ(au::create_instance(tavrin::kClsidZeloaifCtrl, au::IDispatch::iid, d.out()), au::S_OK);
  // The control is released before the pointer is reused, so only the ZelDynArray stays alive.
  d.reset();
  EXPECT_EQ(au::create_instance(tavrin::kClsidZelDynArray, au::IDispatch::iid, d.out()), au::S_OK);
  void* loaded = dlopen(TAVRIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  if (loaded != nullptr) dlclose(loaded);
  // With an object still alive, freeing unused libraries must keep the library loaded.
  au::free_unused_libraries();
  loaded = dlopen(TAVRIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr) << "an object is alive: the library stays";
  if (loaded != nullptr) dlclose(loaded);
  d.reset();
  // With every object released the library is unloaded, and loaded again when needed.
  au::free_unused_libraries();
  loaded = dlopen(TAVRIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  // After the last release the library is unloaded, and creating an object loads it again.
  EXPECT_EQ(loaded, nullptr);
  if (loaded != nullptr) dlclose(loaded);
  au::ComPtr<au::IDispatch> again;
  EXPECT_EQ(au::create_instance(tavrin::kClsidZelDynArray, au::IDispatch::iid, again.out()), au::S_OK);
}

}  // namespace
}  // namespace tavrin_test
