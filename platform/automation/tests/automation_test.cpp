/*
 * Runs the automation layer end to end against a test library. Each test gets a fresh registry
 * store file in a temporary folder, registers the library through the regsvr tool, and then drives
 * its objects by ProgID, CLSID, name and dispatch id. dump and dump_store snapshot the store, so
 * that unregistration can be compared with the state before registration. live_objects reads the
 * library's own object counter through dlsym without loading the library again. The last test
 * builds a member table directly and checks id lookup without the registry.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_tool.h"

namespace au = platform::automation;
namespace reg = platform::registry;
namespace fs = std::filesystem;
using au::Variant;

namespace {

// Compared as text with what registration wrote, so they use the upper-case, braced form that
// to_string produces.
constexpr const char* kClsid = "{6A3C1E20-4B5D-4E7F-8A90-1B2C3D4E5F60}";
constexpr const char* kIid = "{6A3C1E21-4B5D-4E7F-8A90-1B2C3D4E5F60}";
constexpr const char* kLibId = "{6A3C1E22-4B5D-4E7F-8A90-1B2C3D4E5F60}";

// Every key and value below a key, one line each, in enumeration order.
void dump(reg::HKey key, const std::string& path, std::vector<std::string>* out) {
  // Lines are the path, then each value as "path | name | type | raw bytes", then each subkey
  // recursively, so two dumps are equal only when the keys, the values and their order all match.
  out->push_back(path);
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  for (uint32_t i = 0; reg::enum_value(key, i, &name, &type, &data) == reg::kSuccess; ++i) {
    out->push_back(path + " | " + name + " | " + std::to_string(type) + " | " + std::string(data.begin(), data.end()));
  }
  std::vector<std::string> subs;
  for (uint32_t i = 0; reg::enum_key(key, i, &name) == reg::kSuccess; ++i) subs.push_back(name);
  for (const std::string& s : subs) {
    reg::KeyHolder k;
    // An ASSERT_ inside a void helper returns only from this call; the caller carries on with a
    // partial dump.
    ASSERT_EQ(reg::open_key(key, s, k.out()), reg::kSuccess);
    dump(k.get(), path + "\\" + s, out);
  }
}

std::vector<std::string> dump_store() {
  std::vector<std::string> lines;
  dump(reg::HKEY_LOCAL_MACHINE, "HKLM", &lines);
  return lines;
}

int run_regsvr(const std::vector<std::string>& args) { return platform::testing::run_tool(REGSVR_TOOL, args); }

std::string read_default(const std::string& path) {
  reg::KeyHolder k;
  std::string v;
  // Separate markers for a missing key and a missing default value make a failed EXPECT_EQ show
  // which one is absent.
  if (reg::open_key(reg::HKEY_CLASSES_ROOT, path, k.out()) != reg::kSuccess) return "<no key>";
  if (reg::get_string(k.get(), "", &v) != reg::kSuccess) return "<no value>";
  return v;
}

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's writable buffer is
    // passed.
    std::string templ = (fs::temp_directory_path() / "penlow-auto-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // Set before any registry call, so every store access in this test goes to a file inside the
    // private folder.
    setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    // The shared parents exist before, so that unregistration can be compared with "before".
    for (const char* k : {"CLSID", "TypeLib", "Interface"}) {
      reg::KeyHolder h;
      ASSERT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, k, h.out()), reg::kSuccess);
    }
    // Taken after the shared parents exist and before regsvr runs, so it is exactly the state that
    // unregistration must restore.
    before_ = dump_store();
    ASSERT_EQ(run_regsvr({"/s", TESTLIB_PATH}), 0);
    ASSERT_TRUE(au::parse_guid(kClsid, &clsid_));
  }
  void TearDown() override {
    au::free_unused_libraries();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  au::Auto create() {
    au::Auto obj;
    EXPECT_EQ(au::Auto::create("Penlow.TestCounter", &obj), au::S_OK);
    return obj;
  }

  long live_objects() {
    // The library is loaded by now; look its counter up without loading it a second time.
    void* h = dlopen(TESTLIB_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return -1;
    auto fn = reinterpret_cast<long (*)()>(dlsym(h, "TestLibLiveObjects"));
    long n = fn != nullptr ? fn() : -1;
    dlclose(h);
    return n;
  }

  fs::path dir_;
  std::vector<std::string> before_;
  au::Guid clsid_;
};

TEST_F(Automation, RegistrationWritesTheEntries) {
  const std::string base = std::string("CLSID\\") + kClsid;
  EXPECT_EQ(read_default(base), "TestCounter Class");
  // Canonical because registration stores the realpath of the library, whatever form TESTLIB_PATH
  // has.
  EXPECT_EQ(read_default(base + "\\InprocServer32"), fs::canonical(TESTLIB_PATH).string());
  EXPECT_EQ(read_default(base + "\\ProgID"), "Penlow.TestCounter.1");
  EXPECT_EQ(read_default(base + "\\VersionIndependentProgID"), "Penlow.TestCounter");
  EXPECT_EQ(read_default(base + "\\TypeLib"), kLibId);
  EXPECT_EQ(read_default(base + "\\MiscStatus\\1"), "132497");
  EXPECT_EQ(read_default("Penlow.TestCounter.1\\CLSID"), kClsid);
  EXPECT_EQ(read_default("Penlow.TestCounter\\CurVer"), "Penlow.TestCounter.1");
  EXPECT_EQ(read_default(std::string("TypeLib\\") + kLibId + "\\1.0"), "Penlow Test Library 1.0");
  EXPECT_EQ(read_default(std::string("Interface\\") + kIid), "ITestCounter");

  reg::KeyHolder k;
  ASSERT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, base + "\\InprocServer32", k.out()), reg::kSuccess);
  std::string model;
  ASSERT_EQ(reg::get_string(k.get(), "ThreadingModel", &model), reg::kSuccess);
  EXPECT_EQ(model, "Apartment");

  // Enumerators in declaration order, with their values.
  ASSERT_EQ(
      reg::open_key(reg::HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kLibId + "\\1.0\\Enums\\CounterMode", k.out()),
      reg::kSuccess);
  std::vector<std::pair<std::string, int32_t>> values;
  std::string name;
  // The expected list below pins the order as well as the values, so register_module must write
  // the enumerators in declaration order.
  for (uint32_t i = 0; reg::enum_value(k.get(), i, &name, nullptr, nullptr) == reg::kSuccess; ++i) {
    uint32_t v = 0;
    ASSERT_EQ(reg::get_dword(k.get(), name, &v), reg::kSuccess);
    values.emplace_back(name, static_cast<int32_t>(v));
  }
  EXPECT_EQ(values, (std::vector<std::pair<std::string, int32_t>>{{"cmUp", 1}, {"cmDown", 2}, {"cmNone", -1}}));

  // The classes the type library describes, with their default interfaces.
  const std::string coclass = std::string("TypeLib\\") + kLibId + "\\1.0\\CoClasses\\TestCounter";
  EXPECT_EQ(read_default(coclass), kClsid);
  ASSERT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, coclass, k.out()), reg::kSuccess);
  std::string iface;
  ASSERT_EQ(reg::get_string(k.get(), "DefaultInterface", &iface), reg::kSuccess);
  EXPECT_EQ(iface, kIid);
}

TEST_F(Automation, UnregistrationRemovesEveryEntry) {
  // The store has to differ first, or equality after unregistration would prove nothing.
  EXPECT_NE(dump_store(), before_);
  ASSERT_EQ(run_regsvr({"/u", "/s", TESTLIB_PATH}), 0);
  EXPECT_EQ(dump_store(), before_);
  ASSERT_EQ(run_regsvr({"/u", "/s", TESTLIB_PATH}), 0);  // a second time finds nothing to do
  au::Guid g;
  EXPECT_EQ(au::clsid_from_progid("Penlow.TestCounter", &g), au::CO_E_CLASSSTRING);
  au::Auto obj;
  EXPECT_EQ(au::Auto::create(kClsid, &obj), au::REGDB_E_CLASSNOTREG);
}

TEST_F(Automation, RegsvrReportsFailures) {
  EXPECT_NE(run_regsvr({"/s", (dir_ / "missing.so").string()}), 0);
  EXPECT_NE(run_regsvr({}), 0);
}

TEST_F(Automation, CreatesByClsidAndByProgId) {
  au::Guid g;
  // The lower-case third name shows that ProgID lookup ignores case.
  for (const char* progid : {"Penlow.TestCounter", "Penlow.TestCounter.1", "penlow.testcounter"}) {
    ASSERT_EQ(au::clsid_from_progid(progid, &g), au::S_OK) << progid;
    EXPECT_TRUE(g == clsid_);
  }
  std::string progid;
  ASSERT_EQ(au::progid_from_clsid(clsid_, &progid), au::S_OK);
  EXPECT_EQ(progid, "Penlow.TestCounter.1");

  au::ComPtr<au::IDispatch> by_clsid;
  ASSERT_EQ(au::create_instance(clsid_, au::IDispatch::iid, by_clsid.out()), au::S_OK);
  au::Auto by_progid;
  ASSERT_EQ(au::Auto::create("Penlow.TestCounter.1", &by_progid), au::S_OK);
  EXPECT_NE(by_clsid.get(), by_progid.get());
  EXPECT_EQ(live_objects(), 2);

  au::ComPtr<au::IUnknown> none;
  EXPECT_EQ(by_clsid.query(&none), au::S_OK);
  au::ComPtr<au::IClassFactory> not_there;
  // The object answers IUnknown but not IClassFactory.
  EXPECT_EQ(by_clsid.query(&not_there), au::E_NOINTERFACE);
  EXPECT_EQ(au::clsid_from_progid("No.Such.Class", &g), au::CO_E_CLASSSTRING);
}

TEST_F(Automation, CallsByNameAndByDispId) {
  au::Auto c = create();
  ASSERT_TRUE(c);
  au::DispId id = -1;
  ASSERT_EQ(c.get()->GetIDsOfNames(u"aDD", &id), au::S_OK);  // names ignore case
  EXPECT_EQ(id, 2);
  EXPECT_EQ(c.get()->GetIDsOfNames(u"Subtract", &id), au::DISP_E_UNKNOWNNAME);

  au::CallResult r = c.call(u"Add", 5, 6);
  ASSERT_TRUE(r) << au::describe(r.hr);
  EXPECT_EQ(r.value.i4(), 11);
  std::array<Variant, 1> args{Variant(u"4")};  // text converted to the declared 32-bit type
  r = c.invoke(2, au::DISPATCH_METHOD, args);
  ASSERT_TRUE(r);
  // Dispatch id 2 is Add: "4" is converted to 4 and added to the 11 from the previous call, giving
  // 15.
  EXPECT_EQ(r.value.i4(), 15);

  r = c.call(u"Add", u"four");
  EXPECT_EQ(r.hr, au::DISP_E_TYPEMISMATCH);
  // With one argument, the one that failed to convert is index 0.
  EXPECT_EQ(r.arg_err, 0u);
  EXPECT_EQ(c.call(u"Add", 1, 2, 3).hr, au::DISP_E_BADPARAMCOUNT);
  // Add takes one required argument and one optional one (see Add(2, omitted) below): three are
  // too many, none leaves the first missing.
  EXPECT_EQ(c.call(u"Add").hr, au::DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(c.get(u"Add", 1).hr, au::DISP_E_MEMBERNOTFOUND);  // a method is not a property
  EXPECT_EQ(c.invoke(99, au::DISPATCH_METHOD, {}).hr, au::DISP_E_MEMBERNOTFOUND);

  // The member table is there for whoever lists members and their help strings.
  const au::InterfaceInfo* info = c.get()->GetTypeInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name(), u"ITestCounter");
  EXPECT_EQ(info->find(4, au::DISPATCH_METHOD)->help, u"The sum of index times element over an array");
}

TEST_F(Automation, PutsAndGetsProperties) {
  au::Auto c = create();
  ASSERT_TRUE(c.put(u"Value", 41));
  ASSERT_TRUE(c.put(u"name", u"counter"));
  EXPECT_EQ(c.get(u"Value").value.i4(), 41);
  EXPECT_EQ(c.get(u"Name").value.text(), u"counter");
  EXPECT_EQ(c.call(u"Value").value.i4(), 41);  // a get answers a method-or-get call
  EXPECT_EQ(c.put(u"Value", u"not a number").hr, au::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(c.put(u"Value").hr, au::DISP_E_BADPARAMCOUNT);

  // A property with a parameter: get Item(i), put Item(i) = v.
  ASSERT_TRUE(c.put(u"Item", int16_t{3}, 10));
  // put Item(3) = 10 leaves Value at 7, and get Item(2) then gives 14, twice that value.
  EXPECT_EQ(c.get(u"Value").value.i4(), 7);
  EXPECT_EQ(c.get(u"Item", 2).value.i4(), 14);
  // 70000 is beyond the 16-bit range (at most 32767) of the int16_t index that put was given.
  EXPECT_EQ(c.get(u"Item", 70000).hr, au::DISP_E_OVERFLOW);

  // An object result, and text of an object through its default member.
  au::CallResult child = c.get(u"Child");
  ASSERT_TRUE(child);
  ASSERT_EQ(child.value.type(), au::VT_DISPATCH);
  std::u16string text;
  ASSERT_EQ(au::to_text(child.value, &text), au::S_OK);
  EXPECT_EQ(text, u"8");
  EXPECT_EQ(c.call(u"Describe", child.value).value.text(), u"8");
}

TEST_F(Automation, ByReferenceAndOmittedArguments) {
  au::Auto c = create();
  Variant x(1), y(u"two");
  // ref passes the variants by reference, so Swap writes the exchanged values back into x and y,
  // types included.
  ASSERT_TRUE(c.call(u"Swap", au::ref(x), au::ref(y)));
  EXPECT_EQ(x.text(), u"two");
  EXPECT_EQ(y.i4(), 1);

  EXPECT_EQ(c.call(u"Describe").value.text(), u"omitted");
  // A missing trailing argument, an explicit omitted marker and a reference to an omitted variant
  // all reach Describe the same way.
  EXPECT_EQ(c.call(u"Describe", au::omitted()).value.text(), u"omitted");
  EXPECT_EQ(c.call(u"Describe", 3).value.text(), u"3");
  Variant held = Variant::omitted();
  EXPECT_EQ(c.call(u"Describe", au::ref(held)).value.text(), u"omitted");
  EXPECT_EQ(c.call(u"Add", 2, au::omitted()).value.i4(), 2);
  // Omitting Add's first, required argument fails even when a later argument is given.
  EXPECT_EQ(c.call(u"Add", au::omitted(), 1).hr, au::DISP_E_PARAMNOTOPTIONAL);
}

TEST_F(Automation, ArraysKeepTheirLowerBound) {
  au::Auto c = create();
  struct Case {
    int32_t lower;
    int32_t want;
  } cases[] = {
      {0, 0 * 1 + 1 * 2 + 2 * 3}, {1, 1 * 1 + 2 * 2 + 3 * 3}, {5, 5 * 1 + 6 * 2 + 7 * 3}, {-1, -1 + 0 + 1 * 3}};
  for (const Case& k : cases) {
    au::VariantArray arr{k.lower, {Variant(1), Variant(u"2"), Variant(3.0)}};
    au::CallResult r = c.call(u"WeightedSum", arr);
    ASSERT_TRUE(r) << k.lower;
    EXPECT_EQ(r.value.i4(), k.want) << k.lower;
  }
  // A scalar where an array is expected is a type mismatch.
  EXPECT_EQ(c.call(u"WeightedSum", 3).hr, au::DISP_E_TYPEMISMATCH);
}

TEST_F(Automation, RaisedErrorsReachTheCaller) {
  au::Auto c = create();
  au::CallResult r = c.call(u"Fail", u"Session - Tavrin Error");
  EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(r.error.scode, au::make_hr(0x80020009));
  EXPECT_EQ(r.error.source, u"Penlow.TestCounter.1");
  EXPECT_EQ(r.error.description, u"Session - Tavrin Error");
  EXPECT_EQ(r.message(), u"Session - Tavrin Error");
  EXPECT_FALSE(au::get_error_info(nullptr));  // handed over in the call's result

  // Without a place for it in the call, the error stays with the thread.
  std::array<Variant, 1> args{Variant(u"kept")};
  // Dispatch id 6 is Fail; with no result, exception or argument-error pointers given, the error
  // is left with the thread.
  ASSERT_EQ(c.get()->Invoke(6, au::DISPATCH_METHOD, args, nullptr, nullptr, nullptr), au::DISP_E_EXCEPTION);
  au::ErrorInfo info;
  ASSERT_TRUE(au::get_error_info(&info));
  EXPECT_EQ(info.description, u"kept");
  EXPECT_EQ(info.source, u"Penlow.TestCounter.1");
  EXPECT_EQ(au::to_string(info.iid), kIid);
  // Reading the thread's error clears it, so a second read finds nothing.
  EXPECT_FALSE(au::get_error_info(&info));

  au::ComPtr<au::ISupportErrorInfo> sei;
  ASSERT_EQ(au::ComPtr<au::IDispatch>(c.get()).query(&sei), au::S_OK);
  au::Guid iid;
  ASSERT_TRUE(au::parse_guid(kIid, &iid));
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), au::S_OK);
  // Error info is reported as supported for the class's own interface and not for IDispatch.
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(au::IDispatch::iid), au::S_FALSE);
}

class Sink final : public au::IPropertyNotifySink {
 public:
  au::HRESULT QueryInterface(const au::Guid& iid, void** out) override {
    *out = iid == au::IUnknown::iid || iid == au::IPropertyNotifySink::iid ? this : nullptr;
    if (*out == nullptr) return au::E_NOINTERFACE;
    AddRef();
    return au::S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // lives on the test's stack
  au::HRESULT OnChanged(au::DispId id) override {
    changed.push_back(id);
    return au::S_OK;
  }
  au::HRESULT OnRequestEdit(au::DispId) override { return au::S_OK; }
  // Starts at 1 for the test's own reference, so Advise is seen raising it to 2 and Unadvise
  // bringing it back to 1.
  uint32_t refs = 1;
  std::vector<au::DispId> changed;
};

TEST_F(Automation, ControlTellsItsContainerOfPropertyChanges) {
  au::Auto c = create();
  au::ComPtr<au::IPropertyNotifySource> source;
  ASSERT_EQ(au::ComPtr<au::IDispatch>(c.get()).query(&source), au::S_OK);
  Sink sink;
  uint32_t cookie = 0;
  ASSERT_EQ(source->Advise(&sink, &cookie), au::S_OK);
  EXPECT_EQ(sink.refs, 2u);
  c.put(u"Value", 3);
  c.put(u"Name", u"n");
  c.call(u"Add", 1);  // not a property change
  // Value and Name notify with ids 0 and 1, in the order they were put; the Add call adds nothing.
  EXPECT_EQ(sink.changed, (std::vector<au::DispId>{0, 1}));
  ASSERT_EQ(source->Unadvise(cookie), au::S_OK);
  // A cookie can be used once; the second Unadvise is refused.
  EXPECT_EQ(source->Unadvise(cookie), au::E_INVALIDARG);
  EXPECT_EQ(sink.refs, 1u);
  c.put(u"Value", 4);
  // After Unadvise the sink hears nothing of the change to 4.
  EXPECT_EQ(sink.changed.size(), 2u);
}

TEST_F(Automation, LastReleaseDestroysTheObjectAndFreesTheLibrary) {
  {
    au::Auto c = create();
    au::Variant held(c.get());  // a variant holds a reference of its own
    au::Auto copy = c;
    EXPECT_EQ(live_objects(), 1);
    c = au::Auto();
    copy = au::Auto();
    // The variant's own reference keeps the object alive after both Auto handles are cleared, so
    // the count stays at 1.
    EXPECT_EQ(live_objects(), 1);
    au::CallResult child = au::Auto(au::ComPtr<au::IDispatch>(held.dispatch())).get(u"Child");
    // Getting Child makes a second live object; leaving the block releases the child and the
    // variant, which brings the count to 0.
    EXPECT_EQ(live_objects(), 2);
  }
  EXPECT_EQ(live_objects(), 0);

  // A factory lock keeps the library; its release lets it go.
  au::ComPtr<au::IClassFactory> factory;
  ASSERT_EQ(au::get_class_object(clsid_, au::IClassFactory::iid, factory.out()), au::S_OK);
  // The lock keeps the module's count above zero after the factory is released, so the library
  // stays loaded and DllCanUnloadNow answers S_FALSE.
  ASSERT_EQ(factory->LockServer(true), au::S_OK);
  factory.reset();
  au::free_unused_libraries();
  void* h = dlopen(TESTLIB_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto can_unload = reinterpret_cast<au::CanUnloadNowFn>(dlsym(h, au::kCanUnloadNow));
  EXPECT_EQ(can_unload(), au::S_FALSE);
  ASSERT_EQ(au::get_class_object(clsid_, au::IClassFactory::iid, factory.out()), au::S_OK);
  // Balances the earlier lock; the new factory reference still holds the library until it is
  // reset.
  ASSERT_EQ(factory->LockServer(false), au::S_OK);
  au::IUnknown* outer = factory.get();
  void* obj = nullptr;
  // A non-null outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(outer, au::IDispatch::iid, &obj), au::CLASS_E_NOAGGREGATION);
  factory.reset();
  EXPECT_EQ(can_unload(), au::S_OK);
  dlclose(h);
}

TEST_F(Automation, MissingLibraryIsReported) {
  reg::KeyHolder k;
  ASSERT_EQ(reg::open_key(reg::HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsid + "\\InprocServer32", k.out()),
            reg::kSuccess);
  std::string gone = (dir_ / "gone.so").string();
  // InprocServer32 now names a file that does not exist, so creation fails and the thread's error
  // description names that path.
  ASSERT_EQ(reg::set_string(k.get(), "", gone), reg::kSuccess);
  au::Auto c;
  EXPECT_EQ(au::Auto::create("Penlow.TestCounter", &c), au::CO_E_DLLNOTFOUND);
  au::ErrorInfo info;
  ASSERT_TRUE(au::get_error_info(&info));
  EXPECT_NE(au::to_utf8(info.description).find(gone), std::string::npos);

  // A relative name is reported as not found as well.
  ASSERT_EQ(reg::set_string(k.get(), "", "relative.so"), reg::kSuccess);
  EXPECT_EQ(au::Auto::create("Penlow.TestCounter", &c), au::CO_E_DLLNOTFOUND);
}

// Ids of any size and sign reach their members, whether found by index or by hash; an id
// between two members, or past the last, reaches none.
TEST(MemberTable, FindsEveryIdAndNoOther) {
  auto handler = [](au::IDispatch&, au::Args&, Variant&) -> au::HRESULT { return au::S_OK; };
  // The ids mix small, neighbouring (1023, 1024), large and negative values, so they do not sit in
  // one dense range.
  const std::vector<au::DispId> ids = {0, 1, 7, 1023, 1024, 5000, -4, -600};
  std::vector<au::MemberInfo> members;
  for (au::DispId id : ids) {
    members.push_back({u"m" + au::from_utf8(std::to_string(id)), id, au::kGet, {}, au::VT_I4, u"", handler});
  }
  // A put member that shares id 7 with a get, so lookup has to choose by kind and not by id alone.
  members.push_back({u"p7", 7, au::kPut, {}, au::VT_I4, u"", handler});
  au::InterfaceInfo info(au::kNullGuid, u"ITable", u"", std::move(members));
  for (au::DispId id : ids) {
    const au::MemberInfo* m = info.find(id, au::DISPATCH_PROPERTYGET);
    ASSERT_NE(m, nullptr) << id;
    EXPECT_EQ(m->id, id);
    EXPECT_EQ(info.find(id, au::DISPATCH_METHOD), nullptr) << id;
  }
  EXPECT_EQ(info.find(7, au::DISPATCH_PROPERTYPUT)->kind, au::kPut);
  // Id 1 has only a get, so a put lookup finds nothing.
  EXPECT_EQ(info.find(1, au::DISPATCH_PROPERTYPUT), nullptr);
  // Each probe lies next to a real id, between two of them, or far past them (1 << 30), and
  // matches nothing whichever kind is asked for.
  for (au::DispId id : {2, 6, 1022, 1025, 4999, 5001, -1, -5, -601, 1 << 30}) {
    EXPECT_EQ(info.find(id, au::DISPATCH_PROPERTYGET | au::DISPATCH_METHOD | au::DISPATCH_PROPERTYPUT), nullptr) << id;
  }
}

}  // namespace
