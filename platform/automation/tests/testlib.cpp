// A small in-process library for the automation tests: one class, "Penlow.TestCounter", whose
// members exercise every kind of argument and result the layer carries.
#include <string>

#include "platform/automation/automation.h"

namespace au = platform::automation;
using au::Args;
using au::HRESULT;
using au::Variant;

namespace {

// The test file checks these identifier strings against penlow_create and penlow_interface.
constexpr au::Guid kClsid = au::make_guid("{6A3C1E20-4B5D-4E7F-8A90-1B2C3D4E5F60}");
constexpr au::Guid kIid = au::make_guid("{6A3C1E21-4B5D-4E7F-8A90-1B2C3D4E5F60}");
constexpr au::Guid kLibId = au::make_guid("{6A3C1E22-4B5D-4E7F-8A90-1B2C3D4E5F60}");

// The constructor increments this count and the destructor decrements it. TestLibLiveObjects
// reports it.
long g_live = 0;

// Each member is a row in interface_info whose handler casts the dispatch object back to Counter.
// Advise and Unadvise come from IPropertyNotifySource.
class Counter : public au::DispatchObject<Counter, au::IPropertyNotifySource> {
 public:
  Counter() { ++g_live; }
  static const au::InterfaceInfo& interface_info();

  // Subscriptions are kept by notifier_. The Value and Name put handlers signal it with their
  // member ids, 0 and 1.
  HRESULT Advise(au::IPropertyNotifySink* sink, uint32_t* cookie) override { return notifier_.advise(sink, cookie); }
  HRESULT Unadvise(uint32_t cookie) override { return notifier_.unadvise(cookie); }

  int32_t value = 0;
  std::u16string name;
  au::PropertyNotifier notifier_;

 private:
  // The destructor is private, so no caller can delete a Counter directly.
  ~Counter() override { --g_live; }
};

// The static_cast assumes d is a Counter.
Counter& self(au::IDispatch& d) { return static_cast<Counter&>(d); }

// Errors carry the ProgID the registry holds for the class as their source.
std::u16string source() {
  std::string progid;
  // This yields the registered ProgID, "Penlow.TestCounter.1" in the tests, or empty text when the
  // lookup fails.
  return au::succeeded(au::progid_from_clsid(kClsid, &progid)) ? au::from_utf8(progid) : u"";
}

const au::InterfaceInfo& Counter::interface_info() {
  using au::kByRef;
  using au::kGet;
  using au::kMethod;
  using au::kOptional;
  using au::kPut;
  // Each row gives name, dispatch id, kind, parameters, declared type, help text and handler. A
  // get and its put share one id.
  static const au::InterfaceInfo info(
      kIid, u"ITestCounter", u"A counter for the tests",
      {
          {u"Value",
           0,
           kGet,
           {},
           au::VT_I4,
           u"The counter's value",
           [](au::IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).value);
             return au::S_OK;
           }},
          {u"Value",
           0,
           kPut,
           {},
           au::VT_I4,
           u"The counter's value",
           [](au::IDispatch& d, Args& a, Variant&) -> HRESULT {
             // a[0] arrives already converted to the declared VT_I4. The C tests put text, reals
             // and booleans here.
             self(d).value = a[0].i4();
             self(d).notifier_.changed(0);
             return au::S_OK;
           }},
          {u"Name",
           1,
           kGet,
           {},
           au::VT_BSTR,
           u"A name",
           [](au::IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(self(d).name);
             return au::S_OK;
           }},
          {u"Name",
           1,
           kPut,
           {},
           au::VT_BSTR,
           u"A name",
           [](au::IDispatch& d, Args& a, Variant&) -> HRESULT {
             self(d).name = a[0].text();
             self(d).notifier_.changed(1);
             return au::S_OK;
           }},
          {u"Add",
           2,
           kMethod,
           {{u"A", au::VT_I4}, {u"B", au::VT_I4, kOptional}},
           au::VT_I4,
           u"Adds A (and B when given) to the value and returns it",
           [](au::IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // B is optional, so it is read only when given. For example, value 0 with Add(2)
             // returns 2.
             self(d).value += a[0].i4() + (a.omitted(1) ? 0 : a[1].i4());
             r = Variant(self(d).value);
             return au::S_OK;
           }},
          {u"Swap",
           3,
           kMethod,
           {{u"X", au::VT_VARIANT, kByRef}, {u"Y", au::VT_VARIANT, kByRef}},
           au::VT_EMPTY,
           u"Exchanges its two arguments",
           [](au::IDispatch&, Args& a, Variant&) -> HRESULT {
             std::swap(a[0], a[1]);
             return au::S_OK;
           }},
          {u"WeightedSum",
           4,
           kMethod,
           {{u"Items"}},
           au::VT_I4,
           u"The sum of index times element over an array",
           [](au::IDispatch&, Args& a, Variant& r) -> HRESULT {
             // A non-array argument makes the handler itself return DISP_E_TYPEMISMATCH.
             if (!a[0].is_array()) return au::DISP_E_TYPEMISMATCH;
             const au::VariantArray& arr = a[0].array();
             int32_t sum = 0;
             // The bounds are inclusive. An array with lower bound 1 and three items gives i = 1,
             // 2 and 3.
             for (int32_t i = arr.lbound(); i <= arr.ubound(); ++i) {
               int32_t v = 0;
               // Each item is converted on its own, and the first failure ends the sum with that
               // failure's code.
               if (HRESULT hr = au::to_i4(*arr.at(i), &v); au::failed(hr)) return hr;
               sum += i * v;
             }
             r = Variant(sum);
             return au::S_OK;
           }},
          {u"Describe",
           5,
           kMethod,
           {{u"What", au::VT_VARIANT, kOptional}},
           au::VT_BSTR,
           u"Its argument as text, or \"omitted\"",
           [](au::IDispatch&, Args& a, Variant& r) -> HRESULT {
             // The omitted check comes first because an omitted variant has no text; to_text
             // refuses it.
             if (a.omitted(0)) {
               r = Variant(u"omitted");
               return au::S_OK;
             }
             std::u16string t;
             HRESULT hr = au::to_text(a[0], &t);
             if (au::succeeded(hr)) r = Variant(std::move(t));
             return hr;
           }},
          {u"Fail",
           6,
           kMethod,
           {{u"Description", au::VT_BSTR}},
           au::VT_EMPTY,
           u"Raises an error with this description",
           [](au::IDispatch&, Args& a, Variant&) -> HRESULT {
             // The error is recorded with this class's source and interface, and the call returns
             // DISP_E_EXCEPTION.
             return au::raise_error(source(), a[0].text(), au::DISP_E_EXCEPTION, kIid);
           }},
          {u"Child",
           7,
           kGet,
           {},
           au::VT_DISPATCH,
           u"A new counter whose value is this one's plus 1",
           [](au::IDispatch& d, Args&, Variant& r) -> HRESULT {
             // adopt takes the reference that new returns instead of adding one.
             au::ComPtr<Counter> c = au::ComPtr<Counter>::adopt(new Counter());
             c->value = self(d).value + 1;
             r = Variant(static_cast<au::IDispatch*>(c.get()));
             return au::S_OK;
           }},
          {u"Item",
           8,
           kGet,
           {{u"Index", au::VT_I2}},
           au::VT_I4,
           u"Index times the value",
           [](au::IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // For example, Index 3 with value 3 gives 9.
             r = Variant(a[0].i2() * self(d).value);
             return au::S_OK;
           }},
          {u"Item",
           8,
           kPut,
           {{u"Index", au::VT_I2}},
           au::VT_I4,
           u"Sets the value to the new one minus Index",
           [](au::IDispatch& d, Args& a, Variant&) -> HRESULT {
             // In the put, the index is a[0] and the new value is the last argument, a[1].
             self(d).value = a[1].i4() - a[0].i2();
             return au::S_OK;
           }},
          {u"Parts",
           9,
           kGet,
           {},
           au::VT_VARIANT,
           u"The value, the name and a child counter, as an array whose first index is 1",
           [](au::IDispatch& d, Args&, Variant& r) -> HRESULT {
             au::ComPtr<Counter> c = au::ComPtr<Counter>::adopt(new Counter());
             c->value = self(d).value + 1;
             au::VariantArray a;
             // The lower bound is 1, so the three items sit at indexes 1 to 3.
             a.lower = 1;
             a.items = {Variant(self(d).value), Variant(self(d).name), Variant(static_cast<au::IDispatch*>(c.get()))};
             r = Variant(std::move(a));
             return au::S_OK;
           }},
      });
  return info;
}

const au::TypeLibInfo& type_library() {
  static const au::TypeLibInfo tl{kLibId,
                                  "PenlowTestLib",
                                  "1.0",
                                  "Penlow Test Library 1.0",
                                  {{"CounterMode", {{"cmUp", 1}, {"cmDown", 2}, {"cmNone", -1}}}},
                                  {&Counter::interface_info()},
                                  {{"TestCounter", kClsid, &Counter::interface_info()}}};
  return tl;
}

const au::ModuleInfo& test_module() {
  // The versioned ProgID comes first and the version-independent one second. The C tests create by
  // the second and read the first as the error source.
  static const au::ModuleInfo m{{{kClsid, "TestCounter Class", "Penlow.TestCounter.1", "Penlow.TestCounter",
                                  &au::create_object<Counter>, "Apartment", true, 101, 132497}},
                                &type_library(),
                                &au::module_lock_count()};
  return m;
}

}  // namespace

// The macro exports the library's entry points for the module that test_module describes.
PLATFORM_AUTOMATION_ENTRY_POINTS(test_module)

// For the tests: how many counters are alive.
extern "C" __attribute__((visibility("default"))) long TestLibLiveObjects() { return g_live; }
