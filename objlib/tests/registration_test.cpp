// libtavrin.so as an in-process server: registered by regsvr, found and loaded by ProgID.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objlib/ids.h"
#include "objlib/tests/support.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_tool.h"

namespace tavrin_test {
namespace {

namespace reg = platform::registry;

int run_regsvr(const std::vector<std::string>& args) { return platform::testing::run_tool(REGSVR_TOOL, args); }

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
  EXPECT_EQ(read(clsid + "\\InprocServer32"), std::filesystem::canonical(TAVRIN_PATH).string());
  EXPECT_EQ(read(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(read(clsid + "\\ProgID"), "Tavrin.ZelDynArray.1");
  EXPECT_EQ(read(clsid + "\\VersionIndependentProgID"), "Tavrin.ZelDynArray");
  EXPECT_EQ(read(clsid + "\\TypeLib"), "{3ED50B81-0667-11D4-BE19-00104B2A91CE}");
  EXPECT_EQ(read("Tavrin.ZelDynArray\\CurVer"), "Tavrin.ZelDynArray.1");
  EXPECT_EQ(read("TypeLib\\{3ED50B81-0667-11D4-BE19-00104B2A91CE}\\1.0"), "Tavrin Control 3.0");
  EXPECT_EQ(read("Interface\\{EC1F557A-1C6F-11D4-BE1B-00104B2A91CE}"), "IZelDynArray");

  for (const char* name : {"Tavrin.ZelDynArray", "Tavrin.ZelDynArray.1", "{EC1F557B-1C6F-11D4-BE1B-00104B2A91CE}"}) {
    au::Auto a;
    ASSERT_EQ(au::Auto::create(name, &a), au::S_OK) << name;
    ASSERT_TRUE(returned(a.call(u"Field", 2)).put(u"StringValue", u"B").ok());
    EXPECT_EQ(notation(extract(a)), "FE B") << name;
    au::ComPtr<au::IUnknown> own;
    EXPECT_EQ(a.get()->QueryInterface(tavrin::kIidIZelDynArray, own.out()), au::S_OK);
  }
  au::free_unused_libraries();

  // The session control: creatable by both ProgIDs, marked as a control, with the type library
  // and its enumerations.
  const std::string ctrl = "CLSID\\" + au::to_string(tavrin::kClsidZeloaifCtrl);
  EXPECT_EQ(read(ctrl + "\\ProgID"), "Tavrin.ZeloaifCtrl.1");
  EXPECT_EQ(read(ctrl + "\\VersionIndependentProgID"), "Tavrin.ZeloaifCtrl");
  EXPECT_EQ(read(ctrl + "\\InprocServer32", "ThreadingModel"), "Apartment");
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
    s.put(u"ExceptionOnError", -1);
    au::CallResult r = s.call(u"Disconnect");
    EXPECT_EQ(r.error.source, u"Tavrin.ZeloaifCtrl.1");
    EXPECT_EQ(r.error.description, u"Session - Tavrin Error");
  }
  au::free_unused_libraries();

  ASSERT_EQ(run_regsvr({"/u", "/s", TAVRIN_PATH}), 0);
  EXPECT_EQ(read(clsid), "<no key>");
  au::Auto gone;
  EXPECT_NE(au::Auto::create("Tavrin.ZelDynArray", &gone), au::S_OK);
}

TEST_F(Registration, OnlyTheSessionAndZelDynArrayAreMadeByTheFactory) {
  ASSERT_EQ(au::register_server(TAVRIN_PATH), au::S_OK);
  au::ComPtr<au::IDispatch> d;
  // Every other object comes from the session.
  for (const au::Guid& clsid : {tavrin::kClsidZelFile, tavrin::kClsidZelDictionary, tavrin::kClsidZelSeqFile,
                                tavrin::kClsidZelCommand, tavrin::kClsidZelSelectList, tavrin::kClsidZelRPC,
                                tavrin::kClsidZelTransaction, tavrin::kClsidZelNLSMap, tavrin::kClsidZelNLSLocale}) {
    EXPECT_EQ(au::create_instance(clsid, au::IDispatch::iid, d.out()), au::REGDB_E_CLASSNOTREG) << au::to_string(clsid);
  }
  EXPECT_EQ(au::create_instance(tavrin::kClsidZeloaifCtrl, au::IDispatch::iid, d.out()), au::S_OK);
  d.reset();
  EXPECT_EQ(au::create_instance(tavrin::kClsidZelDynArray, au::IDispatch::iid, d.out()), au::S_OK);
  void* loaded = dlopen(TAVRIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  if (loaded != nullptr) dlclose(loaded);
  au::free_unused_libraries();
  loaded = dlopen(TAVRIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr) << "an object is alive: the library stays";
  if (loaded != nullptr) dlclose(loaded);
  d.reset();
  // With every object released the library is unloaded, and loaded again when needed.
  au::free_unused_libraries();
  loaded = dlopen(TAVRIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(loaded, nullptr);
  if (loaded != nullptr) dlclose(loaded);
  au::ComPtr<au::IDispatch> again;
  EXPECT_EQ(au::create_instance(tavrin::kClsidZelDynArray, au::IDispatch::iid, again.out()), au::S_OK);
}

}  // namespace
}  // namespace tavrin_test
