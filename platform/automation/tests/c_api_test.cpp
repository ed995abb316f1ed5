// The C interface on its own: the test library's counter, created through a fresh store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/include/penlow_automation.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_tool.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

extern "C" {
// The C helpers are declared in an extern "C" block so this C++ file links to the unmangled
// symbols that the C99 file defines.
penlow_hresult c_call_add(const char* class_name, int32_t a, int32_t b, int omit_b, int32_t* sum);
void c_last_error(const char** source, const char** description, penlow_hresult* code);
}

namespace {

// This is the same class identifier that the test library registers for Penlow.TestCounter, so
// creating by it must reach the same class as the ProgID used in SetUp.
constexpr const char* kClsid = "{6A3C1E20-4B5D-4E7F-8A90-1B2C3D4E5F60}";

// This holds a copy of penlow_error with owned strings, so a test can keep the texts after later
// calls. The defaults (argument -1, empty texts) are what last_error returns when the thread has
// no error recorded.
struct Error {
  penlow_hresult hresult = 0;
  penlow_hresult code = 0;
  int32_t argument = -1;
  std::string source;
  std::string description;
};

// penlow_last_error returns 0 when no error is recorded, and then the default Error comes back
// unchanged.
Error last_error() {
  penlow_error e{};
  Error out;
  if (penlow_last_error(&e) == 0) return out;
  out = {e.hresult, e.code, e.argument, e.source, e.description};
  return out;
}

// A result that clears itself.
struct Result {
  // The variant starts empty, so the destructor's clear is harmless when the call that should have
  // filled it failed.
  penlow_variant v = penlow_empty();
  // Clearing frees what the library put in the result. For an array this includes the objects
  // inside it, as the Parts test shows.
  ~Result() { penlow_variant_clear(&v); }
  // The text is built from length rather than from a terminator. Any other type gives "<not
  // text>", so a type mismatch shows up as a readable EXPECT failure.
  std::u16string text() const {
    return v.type == PENLOW_VT_UTF16
               ? std::u16string(reinterpret_cast<const char16_t*>(v.value.utf16), static_cast<size_t>(v.length))
               : u"<not text>";
  }
};

// The variant borrows s's buffer without copying it, so s must outlive every call that reads the
// variant. The length is in UTF-16 units.
penlow_variant utf16(const std::u16string& s) {
  penlow_variant v = penlow_empty();
  v.type = PENLOW_VT_UTF16;
  v.length = static_cast<int64_t>(s.size());
  v.value.utf16 = reinterpret_cast<const uint16_t*>(s.data());
  return v;
}

// This borrows s's bytes the same way as utf16, so s must stay alive while the variant is used.
penlow_variant bytes(const std::string& s) {
  penlow_variant v = penlow_empty();
  v.type = PENLOW_VT_BYTES;
  v.length = static_cast<int64_t>(s.size());
  v.value.bytes = reinterpret_cast<const unsigned char*>(s.data());
  return v;
}

// This gives an empty variant with only the type set. The caller fills the matching value field,
// or leaves it zero.
penlow_variant of_type(uint16_t type) {
  penlow_variant v = penlow_empty();
  v.type = type;
  return v;
}

// Each test gets its own registry file in a new temporary directory. The test library is
// registered into it by the registration tool, and one counter is created by ProgID.
class CApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
    std::string templ = (fs::temp_directory_path() / "penlow-capi-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // The variable is set before the tool runs and before penlow_create, so the tool and the
    // library use the same store. The last test of the first case checks this through
    // penlow_registry_path.
    setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    // The tool must exit with 0. Otherwise the class is not registered and the create below fails.
    ASSERT_EQ(platform::testing::run_tool(REGSVR_TOOL, {"/s", TESTLIB_PATH}), 0);
    ASSERT_EQ(penlow_create("Penlow.TestCounter", &obj_), PENLOW_S_OK);
  }
  void TearDown() override {
    // If SetUp stopped early, obj_ is still 0 and there is nothing to release.
    if (obj_ != 0) penlow_release(obj_);
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing when the directory is already gone.
    fs::remove_all(dir_, ec);
  }

  // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions that
  // return void.
  int32_t value() {
    Result r;
    EXPECT_EQ(penlow_get(obj_, "Value", nullptr, 0, &r.v), PENLOW_S_OK);
    EXPECT_EQ(r.v.type, PENLOW_VT_I4);
    return r.v.value.i4;
  }

  fs::path dir_;
  penlow_object obj_ = 0;
};

TEST_F(CApi, CreatesByProgIdOrClassIdentifierAndReportsUnknownClasses) {
  penlow_object by_id = 0;
  // The same class is created by its class identifier. It must yield a second, distinct handle,
  // and the success must leave no error recorded.
  ASSERT_EQ(penlow_create(kClsid, &by_id), PENLOW_S_OK);
  EXPECT_NE(by_id, obj_);
  EXPECT_EQ(penlow_last_error(nullptr), 0);
  EXPECT_EQ(penlow_release(by_id), PENLOW_S_OK);

  // none starts non-zero so the test can see that a failed create resets the out handle to 0.
  penlow_object none = 99;
  EXPECT_EQ(penlow_create("Penlow.NoSuchClass", &none), PENLOW_CO_E_CLASSSTRING);
  EXPECT_EQ(none, 0u);
  Error e = last_error();
  EXPECT_EQ(e.hresult, PENLOW_CO_E_CLASSSTRING);
  EXPECT_EQ(e.code, PENLOW_CO_E_CLASSSTRING);
  EXPECT_EQ(e.source, "automation");
  // The description names the registry file that was searched, which here is the one SetUp chose.
  EXPECT_EQ(e.description, "CO_E_CLASSSTRING (0x800401F3): no class is registered as \"Penlow.NoSuchClass\" in " +
                               (dir_ / "registry.db").string());
  // A well-formed identifier that is not registered gives REGDB_E_CLASSNOTREG, unlike an unknown
  // name, which gives CO_E_CLASSSTRING.
  EXPECT_EQ(penlow_create("{6A3C1E20-0000-0000-0000-000000000000}", &none), PENLOW_REGDB_E_CLASSNOTREG);
  EXPECT_EQ(penlow_create(nullptr, &none), PENLOW_E_POINTER);
  EXPECT_EQ(penlow_registry_path(), (dir_ / "registry.db").string());
}

// Two entries are written by hand: the ProgID key points at a class identifier, and that
// identifier's InprocServer32 points at a path with no library. Create must then fail in the
// loader with CO_E_DLLNOTFOUND.
TEST_F(CApi, ALibraryThatCannotBeLoadedIsReportedByTheLoader) {
  const std::string clsid = "{6A3C1E2F-4B5D-4E7F-8A90-1B2C3D4E5F60}";
  for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"Penlow.Missing\\CLSID", clsid}, {"CLSID\\" + clsid + "\\InprocServer32", "/nonexistent/libmissing.so"}}) {
    reg::KeyHolder k;
    ASSERT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, key, k.out()), reg::kSuccess);
    // The empty value name writes the key's default value.
    ASSERT_EQ(reg::set_string(k.get(), "", value), reg::kSuccess);
  }
  penlow_object o = 0;
  EXPECT_EQ(penlow_create("Penlow.Missing", &o), PENLOW_CO_E_DLLNOTFOUND);
  Error e = last_error();
  EXPECT_EQ(e.source, "loader");
  EXPECT_EQ(e.code, PENLOW_CO_E_DLLNOTFOUND);
  EXPECT_NE(e.description.find("cannot load /nonexistent/libmissing.so"), std::string::npos) << e.description;
}

// Every argument type is put into Value, which is declared VT_I4. It must convert to the shown
// number, or fail with the shown code while naming the argument.
TEST_F(CApi, ArgumentsOfEveryTypeConvertToTheDeclaredOne) {
  const std::u16string forty_two = u"42";
  const std::string forty_two_bytes = "42";
  struct Case {
    const char* what;
    penlow_variant in;
    penlow_hresult hr;
    int32_t value;
  };
  penlow_variant i2 = of_type(PENLOW_VT_I2), r8 = of_type(PENLOW_VT_R8), b = of_type(PENLOW_VT_BOOL);
  i2.value.i2 = -7;
  // For example, 2.5 lies halfway between 2 and 3 and goes to the even one, 2.
  r8.value.r8 = 2.5;    // rounds half to even
  b.value.boolean = 1;  // any non-zero is true, which is -1
  penlow_variant big = of_type(PENLOW_VT_R8);
  // 1e12 is far above the int32 maximum of 2147483647, so the conversion overflows.
  big.value.r8 = 1e12;
  const Case cases[] = {
      {"I2", i2, PENLOW_S_OK, -7},
      {"I4", penlow_i4(123456), PENLOW_S_OK, 123456},
      {"R8", r8, PENLOW_S_OK, 2},
      {"BOOL", b, PENLOW_S_OK, -1},
      {"UTF8", penlow_utf8(" 42 "), PENLOW_S_OK, 42},
      {"UTF16", utf16(forty_two), PENLOW_S_OK, 42},
      {"BYTES", bytes(forty_two_bytes), PENLOW_S_OK, 42},
      {"EMPTY", penlow_empty(), PENLOW_S_OK, 0},
      {"not a number", penlow_utf8("abc"), PENLOW_DISP_E_TYPEMISMATCH, 0},
      {"too big", big, PENLOW_DISP_E_OVERFLOW, 0},
      {"NULL", of_type(PENLOW_VT_NULL), PENLOW_DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ASSERT stops the loop at the first wrong code, because the read-back below would be
    // meaningless.
    ASSERT_EQ(penlow_put(obj_, "Value", &c.in, 1), c.hr);
    if (c.hr == PENLOW_S_OK) {
      EXPECT_EQ(penlow_last_error(nullptr), 0);
      EXPECT_EQ(value(), c.value);
    } else {
      Error e = last_error();
      // argument is 0-based, while the description counts from 1.
      EXPECT_EQ(e.argument, 0);
      EXPECT_NE(e.description.find("argument 1 (the new value) of \"Value\" of ITestCounter"), std::string::npos)
          << e.description;
    }
  }
}

// The same 255 characters are sent as bytes, as UTF-16 and as UTF-8. Each form must read back as
// UTF-16 with code i for byte i.
TEST_F(CApi, TextCarriesEveryByteAsTheCharacterOfTheSameCode) {
  std::string all;
  std::u16string expected;
  for (int i = 1; i < 256; ++i) {  // a property ends at NUL
    all.push_back(static_cast<char>(i));
    expected.push_back(static_cast<char16_t>(i));
  }
  std::string utf8_all;  // the same characters as UTF-8
  for (char16_t c : expected) {
    if (c < 0x80) {
      utf8_all.push_back(static_cast<char>(c));
    } else {
      // This is the two-byte UTF-8 form for 0x80 to 0xFF. For example, 0xFE gives 0xC0|3 = 0xC3
      // and 0x80|0x3E = 0xBE.
      utf8_all.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8_all.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  // In the BYTES form each byte becomes the character with the same code, with no UTF-8 decoding.
  const penlow_variant forms[] = {bytes(all), utf16(expected), penlow_utf8(utf8_all.c_str())};
  for (const penlow_variant& in : forms) {
    SCOPED_TRACE(in.type);
    ASSERT_EQ(penlow_put(obj_, "Name", &in, 1), PENLOW_S_OK);
    Result r;
    ASSERT_EQ(penlow_get(obj_, "name", nullptr, 0, &r.v), PENLOW_S_OK);  // any case
    EXPECT_EQ(r.text(), expected);
    // The library puts a NUL after the last character.
    EXPECT_EQ(r.v.value.utf16[r.v.length], 0);  // terminated for C callers
  }
  // A bare high byte is not UTF-8: it arrives as the replacement character.
  ASSERT_EQ(penlow_put(obj_, "Name", std::vector<penlow_variant>{penlow_utf8("A\xFE")}.data(), 1), PENLOW_S_OK);
  Result r;
  ASSERT_EQ(penlow_get(obj_, "Name", nullptr, 0, &r.v), PENLOW_S_OK);
  EXPECT_EQ(r.text(), u"A\uFFFD");
}

// Each c_call_add creates a fresh counter starting at 0, so Add(2, 3) returns 5 and Add(2) with B
// omitted returns 2.
TEST_F(CApi, MethodsTakeOptionalArgumentsArraysAndObjects) {
  int32_t sum = 0;
  EXPECT_EQ(c_call_add("Penlow.TestCounter", 2, 3, 0, &sum), PENLOW_S_OK);
  EXPECT_EQ(sum, 5);
  EXPECT_EQ(c_call_add("Penlow.TestCounter", 2, 3, 1, &sum), PENLOW_S_OK);
  EXPECT_EQ(sum, 2);

  // With lower bound 1, WeightedSum weights the items 1, 2 and 3. The text "20" is converted like
  // the numbers: 10 + 40 + 90 = 140.
  penlow_variant items[3] = {penlow_i4(10), penlow_utf8("20"), penlow_i4(30)};
  penlow_variant array = of_type(PENLOW_VT_ARRAY);
  array.lower = 1;
  array.length = 3;
  array.value.items = items;
  Result r;
  ASSERT_EQ(penlow_call(obj_, "WeightedSum", &array, 1, &r.v), PENLOW_S_OK);
  EXPECT_EQ(r.v.value.i4, 1 * 10 + 2 * 20 + 3 * 30);

  // Item is a property with a parameter: get Item(3), put Item(2) = 10.
  penlow_variant args[2] = {penlow_i4(3), penlow_i4(10)};
  // Value becomes 3, so Item(3) is 3 * 3 = 9.
  ASSERT_EQ(penlow_put(obj_, "Value", &args[0], 1), PENLOW_S_OK);
  Result item;
  ASSERT_EQ(penlow_get(obj_, "Item", args, 1, &item.v), PENLOW_S_OK);
  EXPECT_EQ(item.v.value.i4, 9);
  // For the put, the index comes first and the new value last, so Item(2) = 10 sets Value to 10 -
  // 2 = 8.
  args[0] = penlow_i4(2);
  ASSERT_EQ(penlow_put(obj_, "Item", args, 2), PENLOW_S_OK);
  EXPECT_EQ(value(), 8);

  // An object result is a new handle; as an argument it is read through its default member.
  Result child;
  // Child's value is the parent's plus 1, which is 9. Describe reading it as text gives "9".
  ASSERT_EQ(penlow_get(obj_, "Child", nullptr, 0, &child.v), PENLOW_S_OK);
  ASSERT_EQ(child.v.type, PENLOW_VT_OBJECT);
  ASSERT_NE(child.v.value.object, 0u);
  Result text;
  ASSERT_EQ(penlow_call(obj_, "Describe", &child.v, 1, &text.v), PENLOW_S_OK);
  EXPECT_EQ(text.text(), u"9");
  penlow_variant omitted = penlow_omitted();
  Result text2;
  ASSERT_EQ(penlow_call(obj_, "Describe", &omitted, 1, &text2.v), PENLOW_S_OK);
  EXPECT_EQ(text2.text(), u"omitted");

  int32_t id = 0;
  // The name is matched without regard to case. Invoking Add with args[0], which is now 2, adds it
  // to 8, giving 10.
  ASSERT_EQ(penlow_id_of_name(obj_, "ADD", &id), PENLOW_S_OK);
  Result added;
  ASSERT_EQ(penlow_invoke(obj_, id, PENLOW_METHOD, args, 1, &added.v), PENLOW_S_OK);
  EXPECT_EQ(added.v.value.i4, 10);
  // This kind value is refused with E_INVALIDARG before anything runs.
  EXPECT_EQ(penlow_invoke(obj_, id, 0x80, args, 1, nullptr), PENLOW_E_INVALIDARG);
}

TEST_F(CApi, ArrayResultsKeepTheirBoundsAndTheirObjects) {
  // "n\xC3\xBE" is UTF-8 for n followed by U+00FE, so the second item reads back as two UTF-16
  // units.
  const penlow_variant seven = penlow_i4(7), name = penlow_utf8("n\xC3\xBE");
  ASSERT_EQ(penlow_put(obj_, "Value", &seven, 1), PENLOW_S_OK);
  ASSERT_EQ(penlow_put(obj_, "Name", &name, 1), PENLOW_S_OK);
  Result r;
  ASSERT_EQ(penlow_get(obj_, "Parts", nullptr, 0, &r.v), PENLOW_S_OK);
  ASSERT_EQ(r.v.type, PENLOW_VT_ARRAY);
  EXPECT_EQ(r.v.lower, 1);
  ASSERT_EQ(r.v.length, 3);
  const penlow_variant* items = r.v.value.items;
  EXPECT_EQ(items[0].type, PENLOW_VT_I4);
  EXPECT_EQ(items[0].value.i4, 7);
  ASSERT_EQ(items[1].type, PENLOW_VT_UTF16);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(items[1].value.utf16), 2), u"n\u00FE");
  ASSERT_EQ(items[2].type, PENLOW_VT_OBJECT);
  Result child_value;
  ASSERT_EQ(penlow_get(items[2].value.object, "Value", nullptr, 0, &child_value.v), PENLOW_S_OK);
  EXPECT_EQ(child_value.v.value.i4, 8);
  // Clearing the array releases the object in it.
  penlow_object child = items[2].value.object;
  // Clearing the array releases its object handle, so the later release of the copied handle is
  // refused.
  penlow_variant_clear(&r.v);
  EXPECT_EQ(r.v.type, PENLOW_VT_EMPTY);
  EXPECT_EQ(penlow_release(child), PENLOW_E_HANDLE);
}

TEST_F(CApi, ReleasedAndMadeUpHandlesAreRefused) {
  Result child;
  ASSERT_EQ(penlow_get(obj_, "Child", nullptr, 0, &child.v), PENLOW_S_OK);
  penlow_object h = child.v.value.object;
  // Setting the type to empty moves the handle out, so the Result destructor does not release it a
  // second time.
  child.v.type = PENLOW_VT_EMPTY;  // taken out of the result
  ASSERT_EQ(penlow_release(h), PENLOW_S_OK);
  // Its slot is reused, yet the old handle stays dead.
  penlow_object again = 0;
  // The new object may take the freed slot, yet h must still be refused.
  ASSERT_EQ(penlow_create("Penlow.TestCounter", &again), PENLOW_S_OK);

  penlow_variant as_arg = of_type(PENLOW_VT_OBJECT);
  as_arg.value.object = h;
  // The three handles are a released one, zero, and one that was never issued. Each must be
  // refused with the same E_HANDLE description.
  for (penlow_object bad : {h, penlow_object{0}, penlow_object{0x12345678ABCDull}}) {
    EXPECT_EQ(penlow_release(bad), PENLOW_E_HANDLE);
    EXPECT_EQ(penlow_get(bad, "Value", nullptr, 0, nullptr), PENLOW_E_HANDLE);
    Error e = last_error();
    EXPECT_EQ(e.description, "E_HANDLE (0x80070006): the object was released or never existed");
  }
  // A dead handle passed as an argument is reported against that argument, index 0.
  EXPECT_EQ(penlow_call(obj_, "Describe", &as_arg, 1, nullptr), PENLOW_E_HANDLE);
  EXPECT_EQ(last_error().argument, 0);
  EXPECT_EQ(penlow_release(again), PENLOW_S_OK);
}

TEST_F(CApi, FailedCallsSayWhatWentWrong) {
  struct Case {
    const char* what;
    penlow_hresult (*call)(penlow_object);
    penlow_hresult hr;
    penlow_hresult code;
    const char* source;
    const char* description;
    int32_t argument;
  };
  // The string is static so the captureless lambda below can use it. Only captureless lambdas
  // convert to the function pointer in Case.
  static const std::u16string kBoom = u"boom \u00FE";
  const Case cases[] = {
      {"raised",
       [](penlow_object o) {
         penlow_variant a = utf16(kBoom);
         return penlow_call(o, "Fail", &a, 1, nullptr);
       },
       PENLOW_DISP_E_EXCEPTION, PENLOW_DISP_E_EXCEPTION, "Penlow.TestCounter.1", "boom \xC3\xBE", -1},
      {"unknown member", [](penlow_object o) { return penlow_call(o, "Nope", nullptr, 0, nullptr); },
       PENLOW_DISP_E_UNKNOWNNAME, PENLOW_DISP_E_UNKNOWNNAME, "automation",
       "DISP_E_UNKNOWNNAME (0x80020006): ITestCounter has no member \"Nope\"", -1},
      {"too many",
       [](penlow_object o) {
         penlow_variant a[3] = {penlow_i4(1), penlow_i4(2), penlow_i4(3)};
         // The lowercase name resolves, and the message uses the declared spelling "Add".
         return penlow_call(o, "add", a, 3, nullptr);
       },
       PENLOW_DISP_E_BADPARAMCOUNT, PENLOW_DISP_E_BADPARAMCOUNT, "automation",
       "DISP_E_BADPARAMCOUNT (0x8002000E): \"Add\" of ITestCounter takes at most 2 argument(s), not 3", -1},
      {"missing", [](penlow_object o) { return penlow_call(o, "Add", nullptr, 0, nullptr); },
       PENLOW_DISP_E_PARAMNOTOPTIONAL, PENLOW_DISP_E_PARAMNOTOPTIONAL, "automation",
       "DISP_E_PARAMNOTOPTIONAL (0x8002000F): argument 1 (A) of \"Add\" of ITestCounter is missing", 0},
      {"read-only",
       [](penlow_object o) {
         penlow_variant a = penlow_empty();
         // Child has only a get entry, so putting it gives MEMBERNOTFOUND.
         return penlow_put(o, "Child", &a, 1);
       },
       PENLOW_DISP_E_MEMBERNOTFOUND, PENLOW_DISP_E_MEMBERNOTFOUND, "automation",
       "DISP_E_MEMBERNOTFOUND (0x80020003): \"Child\" of ITestCounter cannot be set", -1},
      {"bad type",
       [](penlow_object o) {
         // This type code is not one the layer reads, so argument 0 is reported.
         penlow_variant a = of_type(0x77);
         return penlow_call(o, "Describe", &a, 1, nullptr);
       },
       PENLOW_DISP_E_BADVARTYPE, PENLOW_DISP_E_BADVARTYPE, "automation",
       "DISP_E_BADVARTYPE (0x80020008): argument 1 cannot be read", 0},
      {"member's own failure",
       [](penlow_object o) {
         penlow_variant a = penlow_i4(1);
         // WeightedSum returns TYPEMISMATCH itself for a non-array. The description then names
         // only the member, with no argument.
         return penlow_call(o, "WeightedSum", &a, 1, nullptr);
       },
       PENLOW_DISP_E_TYPEMISMATCH, PENLOW_DISP_E_TYPEMISMATCH, "automation",
       "DISP_E_TYPEMISMATCH (0x80020005): \"WeightedSum\" of ITestCounter", -1},
      {"negative count", [](penlow_object o) { return penlow_call(o, "Add", nullptr, -1, nullptr); },
       PENLOW_E_INVALIDARG, PENLOW_E_INVALIDARG, "automation", "E_INVALIDARG (0x80070057): negative argument count",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT lets every case run even after one fails.
    EXPECT_EQ(c.call(obj_), c.hr);
    Error e = last_error();
    EXPECT_EQ(e.hresult, c.hr);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.source, c.source);
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.argument, c.argument);
  }
  // The error is the thread's and the C side sees the same.
  const char* source = nullptr;
  const char* description = nullptr;
  penlow_hresult code = 0;
  // The last case left E_INVALIDARG, and the C helper must see that same error from this thread.
  c_last_error(&source, &description, &code);
  EXPECT_STREQ(description, "E_INVALIDARG (0x80070057): negative argument count");
  // A success clears it.
  EXPECT_EQ(penlow_get(obj_, "Value", nullptr, 0, nullptr), PENLOW_S_OK);
  c_last_error(&source, &description, &code);
  EXPECT_STREQ(description, "");
}

TEST_F(CApi, SavedPropertiesAreRefusedClearlyByAnObjectThatKeepsNone) {
  // Both outputs start with non-null markers, so the test can see that a failure resets them to
  // null and 0.
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  size_t size = 7;
  EXPECT_EQ(penlow_save_properties(obj_, &data, &size), PENLOW_E_NOINTERFACE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_NE(last_error().description.find("does not save its properties"), std::string::npos)
      << last_error().description;
  const unsigned char set[] = {'T', 'V', 'P', 'S'};
  EXPECT_EQ(penlow_load_properties(obj_, set, sizeof set), PENLOW_E_NOINTERFACE);
  EXPECT_EQ(penlow_save_properties(obj_, nullptr, &size), PENLOW_E_POINTER);
  EXPECT_EQ(penlow_load_properties(obj_, nullptr, 3), PENLOW_E_POINTER);
  // A zero handle is refused with E_HANDLE on both paths.
  EXPECT_EQ(penlow_save_properties(0, &data, &size), PENLOW_E_HANDLE);
  EXPECT_EQ(penlow_load_properties(0, set, sizeof set), PENLOW_E_HANDLE);
  // Freeing a null buffer must be accepted without a crash.
  penlow_free_bytes(nullptr);
}

TEST_F(CApi, TheMemberTableDescribesTheInterface) {
  penlow_interface_info info{};
  ASSERT_EQ(penlow_interface(obj_, &info), PENLOW_S_OK);
  EXPECT_STREQ(info.name, "ITestCounter");
  EXPECT_STREQ(info.iid, "{6A3C1E21-4B5D-4E7F-8A90-1B2C3D4E5F60}");
  // The get and put of one property count as two members, which makes 13 in the test library's
  // declaration order.
  ASSERT_EQ(info.members, 13);
  std::vector<std::string> names;
  for (int32_t i = 0; i < info.members; ++i) {
    penlow_member_info m{};
    ASSERT_EQ(penlow_member(obj_, i, &m), PENLOW_S_OK);
    names.push_back(m.name);
    if (std::string(m.name) == "Add") {
      EXPECT_EQ(m.kind, PENLOW_METHOD);
      EXPECT_EQ(m.params, 2);
      // optional counts the optional parameters, here only B.
      EXPECT_EQ(m.optional, 1);
      EXPECT_EQ(m.type, PENLOW_VT_I4);
      EXPECT_STREQ(m.help, "Adds A (and B when given) to the value and returns it");
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Value", "Value", "Name", "Name", "Add", "Swap", "WeightedSum", "Describe",
                                             "Fail", "Child", "Item", "Item", "Parts"}));
  penlow_member_info m{};
  // Indexes run from 0 to 12, so 13 is past the end.
  EXPECT_EQ(penlow_member(obj_, 13, &m), PENLOW_DISP_E_BADINDEX);
}

TEST(CApiText, DescribeTruncatesToTheBuffer) {
  char buf[12];
  // The full text "DISP_E_UNKNOWNNAME (0x80020006)" is 31 characters. The 12-byte buffer takes 11
  // of them plus the NUL.
  EXPECT_EQ(penlow_describe(PENLOW_DISP_E_UNKNOWNNAME, buf, sizeof buf), 31u);
  EXPECT_STREQ(buf, "DISP_E_UNKN");
  // With no buffer, the call only reports the length the text would need.
  EXPECT_EQ(penlow_describe(0x12345678, nullptr, 0), 10u);
}

}  // namespace
