// libquenclodbc.so as an in-process server: registered by regsvr, found by ProgID, its member
// tables in interface order, and the dynamic array driven by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_tool.h"
#include "quen/command/tcl_command.h"
#include "quen/connection/connection.h"
#include "quen/constants/global_constant.h"
#include "quen/dynarray/dynamic_array.h"
#include "quen/environment/environment.h"
#include "quen/file/file.h"
#include "quen/ids.h"
#include "quen/module.h"
#include "quen/selectlist/select_list.h"
#include "quen/tests/notation.h"

namespace {

namespace au = platform::automation;
namespace reg = platform::registry;
namespace fs = std::filesystem;
using quen_test::M;
using quen_test::N;

// Opens the key under HKEY_CLASSES_ROOT and returns the string value named by name. A missing key
// or value comes back as the sentinel text "<no key>" or "<no value>" rather than an empty string,
// so a failed lookup shows up in the EXPECT_EQ output as a readable mismatch.
std::string read(const std::string& path, const std::string& name = "") {
  reg::KeyHolder k;
  std::string v;
  if (reg::open_key(reg::HKEY_CLASSES_ROOT, path, k.out()) != reg::kSuccess) return "<no key>";
  if (reg::get_string(k.get(), name, &v) != reg::kSuccess) return "<no value>";
  return v;
}

// Each test gets its own temporary directory and registry store, with the library registered
// afresh through the regsvr tool, so registrations never carry over from one test to the next.
class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "quenclodbc-reg-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // PENLOW_REGISTRY is set before the tool runs, so the registration and the ProgID lookups that
    // follow both point at this test's store.
    setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    ASSERT_EQ(platform::testing::run_tool(REGSVR_TOOL, {"/s", QUENCLODBC_PATH}), 0);
  }
  void TearDown() override {
    // Unloads in-process libraries that are no longer in use before the store they were registered
    // in is deleted.
    au::free_unused_libraries();
    // The error_code overload is used so a failed removal is ignored instead of throwing from
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Uses EXPECT, not ASSERT, and returns the Auto even when creation fails. The caller's own truth
  // check then reports which ProgID failed, and the loop goes on to the rest.
  au::Auto create(const char* progid) {
    au::Auto a;
    EXPECT_EQ(au::Auto::create(progid, &a), au::S_OK) << progid;
    return a;
  }
  fs::path dir_;
};

// Checks the registry entries written for each creatable class and for the type library, then
// checks the error enum built into the module.
TEST_F(Registered, ClassesProgIdsAndTheTypeLibrary) {
  struct Row {
    au::Guid clsid;
    const char* progid;
  };
  // Only these three classes are registered as creatable; the others are reached through members,
  // as the check at the end of the test shows.
  for (const auto& r : {Row{quenclodbc::kClsidEnvironment, "quenclodbc.clsQuenEnvironment"},
                        Row{quenclodbc::kClsidDynamicArray, "quenclodbc.clsQuenDynamicArray"},
                        Row{quenclodbc::kClsidGlobalConstant, "quenclodbc.clsQuenGlobalConstant"}}) {
    const std::string key = "CLSID\\" + au::to_string(r.clsid);
    // The CLSID key carries the versioned ProgID (with ".1") and, separately, the
    // version-independent one; CurVer links the two the other way.
    EXPECT_EQ(read(key + "\\ProgID"), std::string(r.progid) + ".1");
    EXPECT_EQ(read(key + "\\VersionIndependentProgID"), r.progid);
    // The server path is stored in resolved form, so it is compared with the canonical form of
    // QUENCLODBC_PATH.
    EXPECT_EQ(read(key + "\\InprocServer32"), fs::canonical(QUENCLODBC_PATH).string());
    EXPECT_EQ(read(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(read(key + "\\TypeLib"), "{25DCD843-27C0-11D2-BD2B-0040052CE3F2}");
    EXPECT_EQ(read(std::string(r.progid) + "\\CurVer"), std::string(r.progid) + ".1");
    // Both the plain ProgID and its ".1" form must resolve to a live object.
    EXPECT_TRUE(create(r.progid)) << r.progid;
    EXPECT_TRUE(create((std::string(r.progid) + ".1").c_str())) << r.progid;
  }
  // The type library's display text is the same string the environment's brName returns in the
  // casing test.
  EXPECT_EQ(read("TypeLib\\{25DCD843-27C0-11D2-BD2B-0040052CE3F2}\\1.0"), "Quen Class Library (ODBC Only)");
  EXPECT_EQ(read("Interface\\{25DCD82E-27C0-11D2-BD2B-0040052CE3F2}"), "clsQuenConnection");
  EXPECT_EQ(read("Interface\\{25DCD822-27C0-11D2-BD2B-0040052CE3F2}"), "clsQuenFile");
  // The file and the other classes are made only by the library's members.
  au::ComPtr<au::IUnknown> none;
  // This is the GUID that names the clsQuenFile interface above, tried as a class id. It must not
  // create anything.
  EXPECT_NE(au::create_instance(au::make_guid("{25DCD822-27C0-11D2-BD2B-0040052CE3F2}"), au::IUnknown::iid, none.out()),
            au::S_OK);
  // Reads the type library from the module loaded in this process, not from the registry.
  const auto* tl = quenclodbc::quenclodbc_module().type_library;
  ASSERT_NE(tl, nullptr);
  // The enum count and the position of the error enum are fixed. Adding or reordering an enum
  // breaks these checks.
  ASSERT_EQ(tl->enums.size(), 15u);
  const auto& errors = tl->enums[13];
  EXPECT_EQ(errors.name, "eQuenErrorConstants");
  ASSERT_EQ(errors.values.size(), 171u);
  // A name that is not found yields 0. None of the expected values is 0, so a misspelt or missing
  // name fails the check.
  auto value = [&](const std::string& n) {
    for (const auto& [k, v] : errors.values)
      if (k == n) return v;
    return 0;
  };
  EXPECT_EQ(value("quenSrvErr_EndList"), -2147220444);
  EXPECT_EQ(value("quenMiscErr_Internal"), -2147220223);
  EXPECT_EQ(value("quenSysErr_Unknown"), -2147217409);
  EXPECT_EQ(value("quenBrmErr_MissingObject"), -2147219451);
  EXPECT_EQ(value("quenRpcErr_BindinVectorFreeErr"), -2147219187);
  // Positions are checked as well as values, so the table's order is part of what is tested.
  EXPECT_EQ(errors.values[12].first, "quenBaseErr");
  EXPECT_EQ(errors.values.back().first, "quenBrmErr_MissingObject");
}

// Collects member names in table order, merging only consecutive repeats. A name that comes back
// after a different member would be listed twice, so the expected lists also confirm that repeated
// entries sit together.
std::vector<std::u16string> names_of(const au::InterfaceInfo& info) {
  std::vector<std::u16string> out;
  for (const auto& m : info.members())
    if (out.empty() || out.back() != m.name) out.push_back(m.name);
  return out;
}

// Reads each class's static interface info directly. No registration or fixture is needed, so this
// is a plain TEST.
TEST(QuenMembers, EveryClassHasItsMembersInInterfaceOrder) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(names_of(quenclodbc::Environment::interface_info()),
            (V{u"brCurrency", u"brDecimal", u"brGrouping", u"brCasing", u"brDomain", u"brDatabase", u"brVersion",
               u"brDescription", u"brType", u"brName", u"brCopyright", u"brError", u"brAbout", u"brOpenConnection",
               u"brOpenDynamicArray", u"brCloseConnection", u"brHandle", u"brUniqueId"}));
  EXPECT_EQ(names_of(quenclodbc::Connection::interface_info()), (V{u"brCurrency",
                                                                   u"brDecimal",
                                                                   u"brGrouping",
                                                                   u"brCasing",
                                                                   u"brName",
                                                                   u"brDomain",
                                                                   u"brDatabase",
                                                                   u"brOpenFile",
                                                                   u"brCloseFile",
                                                                   u"brOpenTclCommand",
                                                                   u"brCloseTclCommand",
                                                                   u"brOpenRuleModule",
                                                                   u"brCloseRuleModule",
                                                                   u"brOpenSelectList",
                                                                   u"brCloseSelectList",
                                                                   u"brSystem",
                                                                   u"brIconv",
                                                                   u"brOconv",
                                                                   u"brRelease",
                                                                   u"brHandle",
                                                                   u"brUniqueId",
                                                                   u"brFileName",
                                                                   u"brTime",
                                                                   u"brTimeDate",
                                                                   u"brStatus",
                                                                   u"brSleep",
                                                                   u"brSelect",
                                                                   u"brExecute",
                                                                   u"brCapturing",
                                                                   u"brReturning",
                                                                   u"brDictFlag",
                                                                   u"brDate",
                                                                   u"brCompile",
                                                                   u"brCreateFile",
                                                                   u"brCreateFileEx",
                                                                   u"brDeleteFile",
                                                                   u"brOpenFileEx",
                                                                   u"brSelectDict",
                                                                   u"brItemCount",
                                                                   u"brSort",
                                                                   u"brData",
                                                                   u"brIsODBC",
                                                                   u"brCatalog",
                                                                   u"brUpdateAccount"}));
  EXPECT_EQ(
      names_of(quenclodbc::File::interface_info()),
      (V{u"brName",        u"brItemId",      u"brClearFile", u"brAttribute", u"brColumn", u"brDelete",  u"brFileLock",
         u"brFileUnlock",  u"brReadU",       u"brReadVU",    u"brReadV",     u"brRead",   u"brRelease", u"brSelect",
         u"brRoot",        u"brWriteU",      u"brWriteVU",   u"brWriteV",    u"brWrite",  u"brHandle",  u"brType",
         u"brCreateIndex", u"brDeleteIndex", u"brItemCount", u"brUniqueId",  u"brIsODBC"}));
  EXPECT_EQ(names_of(quenclodbc::Index::interface_info()),
            (V{u"brIndexKey", u"brIndexId", u"brIndexVC", u"brName", u"brKey", u"brKeyX", u"brMoveNext",
               u"brMovePrevious", u"brMoveFirst", u"brMoveLast", u"brFindFirst", u"brFindNext", u"brFindPrevious",
               u"brFindLast", u"brHandle", u"brIsODBC"}));
  EXPECT_EQ(
      names_of(quenclodbc::DynamicArray::interface_info()),
      (V{u"brCString",      u"brCopy",      u"brClone",     u"brLen",    u"brExtractStr", u"brReplaceStr", u"brReplace",
         u"brInsert",       u"brInsertStr", u"brDelete",    u"brName",   u"brCount",      u"brDCount",     u"brExtract",
         u"brLocateStrSeq", u"brLocateSeq", u"brLocateStr", u"brLocate", u"brConvert",    u"brEqualStr",   u"brEqual",
         u"brHandle",       u"brIndex",     u"brSelect",    u"brTrim",   u"brIsODBC"}));
  EXPECT_EQ(names_of(quenclodbc::TclCommand::interface_info()),
            (V{u"brCapturing", u"brReturning", u"brName", u"brExecute", u"brCommand", u"brResults", u"brHandle",
               u"brData", u"brIsODBC"}));
  EXPECT_EQ(names_of(quenclodbc::SelectList::interface_info()),
            (V{u"brName", u"brItemId", u"brValue", u"brEOL", u"brBOL", u"brCount", u"brItemIndex", u"brIndex",
               u"brReadnext", u"brHandle", u"brReselect", u"brIsODBC"}));
  EXPECT_EQ(names_of(quenclodbc::RuleModule::interface_info()),
            (V{u"brName", u"brCall", u"brHandle", u"brIsODBC", u"brTelnet", u"brVirtualMachine"}));
  EXPECT_EQ(names_of(quenclodbc::GlobalConstant::interface_info()),
            (V{u"QuenSMChr", u"QuenAMChr", u"QuenVMChr", u"QuenSVMChr", u"QuenSBChr"}));
}

TEST_F(Registered, TheDynamicArrayByName) {
  au::Auto a = create("quenclodbc.clsQuenDynamicArray");
  // Everything below goes through dispatch by member name, as a script client would.
  ASSERT_TRUE(a.put(u"brCString", M("x^y^z")).ok());
  EXPECT_EQ(a.call(u"brExtractStr", 2).value.text(), u"y");
  // An integer and numeric text both work as a field number. Non-numeric text fails at the call
  // level (hr), unlike the library-raised error checked further down.
  EXPECT_EQ(a.call(u"brExtractStr", u"2").value.text(), u"y");  // numeric text converts
  EXPECT_EQ(a.call(u"brExtractStr", u"two").hr, au::DISP_E_TYPEMISMATCH);
  // For x^y^z the length is 5: three letters and two separators.
  EXPECT_EQ(a.call(u"brLen").value.i4(), 5);
  // Only the first eight characters of the handle are compared.
  EXPECT_EQ(a.get(u"brHandle").value.text().substr(0, 8), u"A55A0110");
  au::CallResult count = a.call(u"brCount", M("^"));
  EXPECT_EQ(count.value.type(), au::VT_I4);
  // brCount counts separators (2 for x^y^z), while brDCount counts fields (3).
  EXPECT_EQ(count.value.i4(), 2);
  EXPECT_EQ(a.call(u"brDCount", M("^")).value.i4(), 3);
  au::Auto empty = create("quenclodbc.clsQuenDynamicArray");
  au::CallResult dc = empty.call(u"brDCount", M("^"));
  // An empty array's brDCount comes back as VT_I2, not VT_I4 like the counts above, so the type is
  // checked as well as the value.
  EXPECT_EQ(dc.value.type(), au::VT_I2);
  EXPECT_EQ(dc.value.i2(), 0);

  au::Variant sub(u"y"), pos(0);
  // The position is passed by reference and written back: y is found in field 2.
  EXPECT_TRUE(a.call(u"brLocateStr", au::ref(sub), au::ref(pos)).value.boolean());
  EXPECT_EQ(pos.i4(), 2);
  au::Variant seq(u"AL"), w(u"w");
  // w is not found, yet pos is still rewritten, to 1.
  EXPECT_FALSE(a.call(u"brLocateStrSeq", au::ref(w), au::ref(seq), au::ref(pos)).value.boolean());
  EXPECT_EQ(pos.i4(), 1);

  // brExtract returns a new array object that holds only field 3.
  au::Auto part = au::Auto(au::ComPtr<au::IDispatch>(a.call(u"brExtract", 3).value.dispatch()));
  EXPECT_EQ(part.get(u"brCString").value.text(), u"z");
  // The array object is wrapped in a Variant and passed by reference, which is how brInsert and
  // brReplace take their array argument.
  au::Variant pv(part.get());
  ASSERT_TRUE(a.call(u"brInsert", au::ref(pv), 1).ok());
  // Inserting at field 1 pushes the original fields along: z, then x^y^z.
  EXPECT_EQ(N(a.get(u"brCString").value.text()), "z^x^y^z");
  ASSERT_TRUE(a.call(u"brReplace", au::ref(pv), 2, 2).ok());
  // Replacing value 2 of field 2 adds a second value to x, giving x]z.
  EXPECT_EQ(N(a.get(u"brCString").value.text()), "z^x]z^y^z");
  ASSERT_TRUE(a.call(u"brDelete", 2, 1).ok());
  // Deleting value 1 of field 2 removes x, leaving z alone in that field.
  EXPECT_EQ(N(a.get(u"brCString").value.text()), "z^z^y^z");
  // Not an array of this library: a type mismatch raised as the library's error.
  au::Variant text(u"plain");
  // A plain string in place of an array object is rejected as a raised error whose scode is
  // DISP_E_TYPEMISMATCH, not as a bad hr.
  au::CallResult bad = a.call(u"brReplace", au::ref(text), 1);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error.scode, au::DISP_E_TYPEMISMATCH);

  ASSERT_TRUE(a.put(u"brCString", u"abcab").ok());
  // Each character of "ab" maps to the character at the same place in "x". For abcab, both a's
  // become x and both b's, having no partner, are dropped, giving xcx; the result 4 is the number
  // of characters changed or removed.
  EXPECT_EQ(a.call(u"brConvert", u"ab", u"x").value.i4(), 4);
  EXPECT_EQ(a.get(u"brCString").value.text(), u"xcx");
  // Finds the second occurrence of X in xcx at position 3, although the case differs.
  EXPECT_EQ(a.call(u"brIndex", u"X", 2).value.i4(), 3);
  ASSERT_TRUE(a.put(u"brCString", u"  x   y ").ok());
  // brTrim drops leading and trailing spaces and collapses inner runs to one space.
  ASSERT_TRUE(a.call(u"brTrim").ok());
  EXPECT_EQ(a.get(u"brCString").value.text(), u"x y");
}

// An array opened from an environment follows that environment's brCasing; one created on its own
// does not.
TEST_F(Registered, EqualStrFollowsTheEnvironmentsCasing) {
  au::Auto env = create("quenclodbc.clsQuenEnvironment");
  au::Auto bound = au::Auto(au::ComPtr<au::IDispatch>(env.call(u"brOpenDynamicArray", u"a").value.dispatch()));
  au::Auto loose = create("quenclodbc.clsQuenDynamicArray");
  ASSERT_TRUE(loose.put(u"brCString", u"a").ok());
  // Casing is off by default, so both arrays match a against A.
  EXPECT_TRUE(loose.call(u"brEqualStr", u"A").value.boolean());
  EXPECT_TRUE(bound.call(u"brEqualStr", u"A").value.boolean());
  ASSERT_TRUE(env.put(u"brCasing", true).ok());
  // The bound array sees the change made after it was opened, so casing is read at comparison
  // time, not copied when the array is opened.
  EXPECT_FALSE(bound.call(u"brEqualStr", u"A").value.boolean());  // read at each operation
  // The standalone array has no environment, so it stays case-insensitive.
  EXPECT_TRUE(loose.call(u"brEqualStr", u"A").value.boolean());
  ASSERT_TRUE(loose.put(u"brCString", u"1").ok());
  // Numeric text compares by value: 1 equals 01, and 1.4 is rounded to 1 before the comparison.
  EXPECT_TRUE(loose.call(u"brEqualStr", u"01").value.boolean());
  EXPECT_TRUE(loose.call(u"brEqualStr", u"1.4").value.boolean());
  ASSERT_TRUE(loose.put(u"brCString", u"2.5").ok());
  // 2.5 rounds to 2, so halves go to the even neighbour.
  EXPECT_TRUE(loose.call(u"brEqualStr", u"2").value.boolean());  // halves to even
  // A value too large to round into the compared range is raised as DISP_E_OVERFLOW rather than
  // returning false.
  EXPECT_EQ(loose.call(u"brEqualStr", u"1e12").error.scode, au::DISP_E_OVERFLOW);
  // A copy keeps the name, the environment and the binding.
  au::Auto copy = au::Auto(au::ComPtr<au::IDispatch>(bound.call(u"brCopy").value.dispatch()));
  // The copy stays case-sensitive because it keeps the binding to the environment.
  EXPECT_FALSE(copy.call(u"brEqualStr", u"A").value.boolean());
  EXPECT_TRUE(copy.get(u"brIsODBC").value.boolean());
  // Locale texts and the library's own.
  EXPECT_EQ(env.get(u"brDecimal").value.text(), u".");  // the C locale of the test
  EXPECT_EQ(env.get(u"brName").value.text(), u"Quen Class Library (ODBC Only)");
  EXPECT_EQ(env.get(u"brVersion").value.text(), u"1.0.0");
}

}  // namespace
