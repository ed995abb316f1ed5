// The session control's saved properties: the byte form, save and load through the setters,
// the password rule, damaged sets, and the property-change notification of the setters.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "objlib/persist/saved_properties.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "platform/automation/automation.h"

namespace tavrin_test {
namespace {

namespace au = platform::automation;
using tavrin::SavedProperty;
using tavrin::SavedType;

au::Auto new_session() {
  au::ComPtr<au::IDispatch> d;
  EXPECT_EQ(au::create_object<tavrin::ZeloaifCtrl>(au::IDispatch::iid, d.out()), au::S_OK);
  return au::Auto(d);
}

au::ComPtr<au::IPersistProperties> persist(const au::Auto& s) {
  au::ComPtr<au::IPersistProperties> p;
  EXPECT_EQ(s.get()->QueryInterface(au::IPersistProperties::iid, p.out()), au::S_OK);
  return p;
}

std::vector<uint8_t> save(const au::Auto& s) {
  std::vector<uint8_t> out;
  EXPECT_EQ(persist(s)->Save(&out, true), au::S_OK);
  return out;
}

au::HRESULT load(const au::Auto& s, const std::vector<uint8_t>& b) { return persist(s)->Load(b.data(), b.size()); }

std::vector<SavedProperty> entries_of(const std::vector<uint8_t>& b) {
  std::vector<SavedProperty> e;
  std::string error;
  EXPECT_TRUE(tavrin::decode_saved_properties(b, &e, &error)) << error;
  return e;
}

std::string shown(const au::Variant& v) {
  au::Variant t;
  EXPECT_EQ(au::change_type(v, au::VT_BSTR, &t), au::S_OK);
  return au::to_utf8(t.text());
}

SavedProperty text(const char* n, std::string v) { return {n, SavedType::kText, 0, std::move(v)}; }
SavedProperty number(const char* n, int32_t v) { return {n, SavedType::kInt32, v, {}}; }

// The password is set before saving, yet the expected list has no "Password" entry. The saved
// names follow the table order and are not all the property names: "Show Connect Dialog",
// "OnError" and the three "... Value" entries stand for properties that have other names in code.
TEST(SavedProperties, SavesTheTableInOrderWithoutThePassword) {
  au::Auto s = new_session();
  ASSERT_TRUE(s.put(u"Password", u"secret"));
  std::vector<std::string> names;
  for (const SavedProperty& p : entries_of(save(s))) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_cx", "_cy", "ConnectionString", "Timeout", "Show Connect Dialog",
                                             "HostName", "AccountPath", "UserName", "Transport", "DataBaseType",
                                             "OnError", "Lock Value", "Release Value", "Blocking Value"}));
}

// Each value is written through its public setter and then read back from a second control that
// loaded the saved bytes. This covers the setters, the save and the load together.
TEST(SavedProperties, EveryPropertyRoundTripsThroughTheSetters) {
  au::Auto a = new_session();
  const std::vector<std::pair<const char16_t*, au::Variant>> values{{u"ConnectionString", au::Variant(u"ovcs")},
                                                                    {u"HostName", au::Variant(u"db\u00fe1")},
                                                                    {u"AccountPath", au::Variant(u"/acc")},
                                                                    {u"UserName", au::Variant(u"ann")},
                                                                    {u"Transport", au::Variant(2)},
                                                                    {u"DataBaseType", au::Variant(1)},
                                                                    {u"DefaultLockStrategy", au::Variant(2)},
                                                                    {u"DefaultReleaseStrategy", au::Variant(10)},
                                                                    {u"DefaultBlockingStrategy", au::Variant(1)},
                                                                    {u"ShowConnectDialog", au::Variant(0)},
                                                                    {u"ExceptionOnError", au::Variant(true)}};
  // A setter that refuses its value stops the test here and names the property, before any bytes
  // are saved.
  for (const auto& [name, v] : values) ASSERT_TRUE(a.put(name, v)) << au::to_utf8(name);
  // The cast relies on the dispatch pointer from new_session being the control object itself. It
  // lets the test set fields that no setter can reach here.
  auto* ctrl = static_cast<tavrin::ZeloaifCtrl*>(a.get());
  ctrl->timeout = 45;  // its setter needs a session
  ctrl->extent_cx = 1200;
  ctrl->extent_cy = 300;
  const std::vector<uint8_t> bytes = save(a);

  au::Auto b = new_session();
  // The target control already holds a password when it loads. Because the saved set carries none,
  // the load must clear it, which is checked below.
  ASSERT_TRUE(b.put(u"Password", u"old"));
  ASSERT_EQ(load(b, bytes), au::S_OK);
  for (const auto& [name, v] : values) {
    au::CallResult r = b.get(name);
    ASSERT_TRUE(r) << au::to_utf8(name);
    // Each loaded value is compared with the source control, and also with the value that was put,
    // both as text. ShowConnectDialog is the exception: it was put as 0 but reads back as a
    // boolean, so its expected text is that of false.
    EXPECT_EQ(shown(r.value), shown(a.get(name).value)) << au::to_utf8(name);
    EXPECT_EQ(shown(r.value), name == std::u16string_view(u"ShowConnectDialog") ? shown(au::Variant(false)) : shown(v))
        << au::to_utf8(name);
  }
  EXPECT_EQ(b.get(u"Timeout").value.i4(), 45);
  EXPECT_EQ(b.get(u"Error").value.i4(), 0) << "loading the time-out while not connected reports nothing";
  EXPECT_EQ(b.get(u"Password").value.text(), u"") << "a set without a password loads an empty one";
  auto* loaded = static_cast<tavrin::ZeloaifCtrl*>(b.get());
  EXPECT_EQ(loaded->extent_cx, 1200);
  EXPECT_EQ(loaded->extent_cy, 300);
  // After a load the control is not dirty, and saving it again gives exactly the same bytes. So
  // equal state always produces an identical byte form.
  EXPECT_EQ(persist(b)->IsDirty(), au::S_FALSE);
  EXPECT_EQ(save(b), bytes);
}

// The set is built by hand so that it can contain a Password entry. The text byte 0xFE loads as
// U+00FE, one character per byte.
TEST(SavedProperties, AnOlderSetWithAPasswordAppliesIt) {
  au::Auto s = new_session();
  ASSERT_EQ(load(s, tavrin::encode_saved_properties(
                        {text("HostName", "h"), text("Password", "pw\xfe"), number("Release Value", 6)})),
            au::S_OK);
  EXPECT_EQ(s.get(u"Password").value.text(), u"pw\u00fe");
  EXPECT_EQ(s.get(u"HostName").value.text(), u"h");
  // The setter's rules hold for loaded values: 6 normalises as the setter does.
  au::Auto t = new_session();
  // The normalised value of 6 is taken from a real setter call rather than hard-coded, so this
  // check keeps up with the setter's own rule.
  ASSERT_TRUE(t.put(u"DefaultReleaseStrategy", 6));
  EXPECT_EQ(s.get(u"DefaultReleaseStrategy").value.i4(), t.get(u"DefaultReleaseStrategy").value.i4());
  // Properties the set lacks take their initial values; the password is never saved again.
  EXPECT_EQ(s.get(u"DefaultBlockingStrategy").value.i4(), 2);
  // ShowConnectDialog is absent from the set, so it keeps its initial value of true.
  EXPECT_TRUE(s.get(u"ShowConnectDialog").value.boolean());
  for (const SavedProperty& p : entries_of(save(s))) EXPECT_NE(p.name, "Password");
}

// Before the load the control holds 1 for both strategies. Lock 7 and Blocking 0 are values the
// setters ignore. The results 0 and 2 are the initial values, not the 1s, so the load starts from
// initial values rather than from the control's current state.
TEST(SavedProperties, AValueTheSetterIgnoresLeavesTheInitialValueWhateverTheControlHeld) {
  au::Auto s = new_session();
  ASSERT_TRUE(s.put(u"DefaultLockStrategy", 1));
  ASSERT_TRUE(s.put(u"DefaultBlockingStrategy", 1));
  ASSERT_EQ(load(s, tavrin::encode_saved_properties({number("Lock Value", 7), number("Blocking Value", 0)})), au::S_OK);
  EXPECT_EQ(s.get(u"DefaultLockStrategy").value.i4(), 0);
  EXPECT_EQ(s.get(u"DefaultBlockingStrategy").value.i4(), 2);
}

// An unknown name is skipped without failing the load, and a known entry that follows it still
// applies.
TEST(SavedProperties, NamesOfALaterVersionArePassedOver) {
  au::Auto s = new_session();
  ASSERT_EQ(load(s, tavrin::encode_saved_properties({number("Future Thing", 3), text("UserName", "u")})), au::S_OK);
  EXPECT_EQ(s.get(u"UserName").value.text(), u"u");
}

// Every case loads into a control that holds non-initial values. It expects the same failure code,
// a description containing the case's phrase, and both old values untouched: a rejected set
// changes nothing.
TEST(SavedProperties, ADamagedSetLoadsNothingAndSaysWhy) {
  au::Auto src = new_session();
  ASSERT_TRUE(src.put(u"HostName", u"saved"));
  const std::vector<uint8_t> good = save(src);
  // Copies the good bytes and replaces one byte. The offsets used below are 0 inside the
  // signature, 4 for the format version, and 20 inside the checksummed bytes.
  auto patched = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    return b;
  };
  std::vector<uint8_t> with_crc_fixed = tavrin::encode_saved_properties({text("HostName", "x")});
  with_crc_fixed.resize(with_crc_fixed.size() - 5);  // cut inside the value, checksum gone too
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "not a Tavrin saved property set"},
      {"another signature", patched(0, 'X'), "not a Tavrin saved property set"},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 7), "header is incomplete"},
      {"end cut", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated"},
      {"a byte flipped", patched(20, good[20] ^ 0x40), "checksum does not match"},
      {"a later format", patched(4, 2), "format version 2"},
      {"format 0", patched(4, 0), "format version 0"},
      {"value cut", with_crc_fixed, "truncated"},
      {"bytes after the end",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }(),
       "unexpected bytes"},
      {"a known name of another type", tavrin::encode_saved_properties({text("Transport", "1")}), "saved as text"},
      {"a name twice", tavrin::encode_saved_properties({text("HostName", "a"), text("HostName", "b")}), "saved twice"},
      {"an unknown type", tavrin::encode_saved_properties({{"HostName", static_cast<SavedType>(9), 0, {}}}),
       "unknown type 9"},
  };
  // A new control for each case, so one case's failed load cannot affect another.
  for (const Case& c : cases) {
    au::Auto s = new_session();
    ASSERT_TRUE(s.put(u"HostName", u"kept"));
    ASSERT_TRUE(s.put(u"DefaultLockStrategy", 1));
    // Clearing first ensures that the error info read below comes from this load, not from a
    // setter or an earlier case.
    au::clear_error_info();
    // All kinds of damage return one HRESULT; only the description tells them apart.
    EXPECT_EQ(load(s, c.bytes), au::hr_from_win32(13)) << c.what;
    au::ErrorInfo info;
    ASSERT_TRUE(au::get_error_info(&info)) << c.what;
    EXPECT_NE(au::to_utf8(info.description).find(c.says), std::string::npos)
        << c.what << ": " << au::to_utf8(info.description);
    EXPECT_EQ(s.get(u"HostName").value.text(), u"kept") << c.what;
    EXPECT_EQ(s.get(u"DefaultLockStrategy").value.i4(), 1) << c.what;
  }
}

// A container listening to the control.
class Sink : public au::IPropertyNotifySink {
 public:
  // DispIds in the order the control reported them.
  std::vector<au::DispId> changed;
  au::HRESULT QueryInterface(const au::Guid& iid, void** out) override {
    *out = iid == au::IUnknown::iid || iid == au::IPropertyNotifySink::iid ? this : nullptr;
    return *out ? au::S_OK : au::E_NOINTERFACE;
  }
  // Counts are constant and nothing is deleted, because the sink lives on the test's stack and
  // must outlast the advise connection.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  au::HRESULT OnChanged(au::DispId id) override {
    changed.push_back(id);
    return au::S_OK;
  }
  // Always allows the edit, so no setter is held back by the container.
  au::HRESULT OnRequestEdit(au::DispId) override { return au::S_OK; }
};

// Each listed setter must both mark the control dirty and send exactly one OnChanged with its
// DispId. ShowConnectDialog and ConnectionString must do neither, even though both are saved.
TEST(SavedProperties, TheListedSettersMarkTheControlAndTellItsContainer) {
  au::Auto s = new_session();
  au::ComPtr<au::IPropertyNotifySource> src;
  ASSERT_EQ(s.get()->QueryInterface(au::IPropertyNotifySource::iid, src.out()), au::S_OK);
  Sink sink;
  uint32_t cookie = 0;
  ASSERT_EQ(src->Advise(&sink, &cookie), au::S_OK);
  struct Case {
    const char16_t* name;
    au::Variant value;
    au::DispId notified;  // 0: not a property that marks the control
  } cases[] = {
      {u"HostName", au::Variant(u"h"), 26},
      {u"AccountPath", au::Variant(u"a"), 21},
      {u"UserName", au::Variant(u"u"), 23},
      {u"Password", au::Variant(u"p"), 22},
      {u"Transport", au::Variant(1), 19},
      {u"DataBaseType", au::Variant(2), 29},
      {u"Timeout", au::Variant(5), 16},
      {u"ExceptionOnError", au::Variant(false), 27},
      {u"DefaultLockStrategy", au::Variant(1), 12},
      {u"DefaultReleaseStrategy", au::Variant(4), 13},
      {u"DefaultBlockingStrategy", au::Variant(1), 11},
      {u"ShowConnectDialog", au::Variant(0), 0},
      {u"ConnectionString", au::Variant(u"x"), 0},
  };
  for (const Case& c : cases) {
    // InitNew clears the dirty state before each case, so IsDirty reflects only this case's
    // setter.
    ASSERT_EQ(persist(s)->InitNew(), au::S_OK);
    sink.changed.clear();
    (void)s.put(c.name, c.value);
    (void)s.get(u"Error");  // the time-out's "not connected"
    // The put result is ignored because Timeout fails while not connected. The expectation shows
    // that it still marks the control and notifies with 16.
    EXPECT_EQ(persist(s)->IsDirty(), c.notified != 0 ? au::S_OK : au::S_FALSE) << au::to_utf8(c.name);
    EXPECT_EQ(sink.changed, c.notified != 0 ? std::vector<au::DispId>{c.notified} : std::vector<au::DispId>{})
        << au::to_utf8(c.name);
  }
  // Disconnects the sink before it goes out of scope.
  ASSERT_EQ(src->Unadvise(cookie), au::S_OK);
}

}  // namespace
}  // namespace tavrin_test
