// A saved property set of the session control, as a container hands it back. The first byte
// chooses: 0, the rest as it is; anything else, the rest as the entries of a set whose header
// and checksum are right, so that the entries themselves are reached.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "objlib/persist/saved_properties.h"
#include "objlib/session/zeloaif_ctrl.h"

namespace au = platform::automation;

namespace {

std::vector<uint8_t> saved(au::IPersistProperties& p) {
  std::vector<uint8_t> out;
  if (au::failed(p.Save(&out, false))) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  const std::vector<uint8_t> input = data[0] == 0 ? std::vector<uint8_t>(rest.begin(), rest.end())
                                                  : tavrin::wrap_saved_body(rest);
  au::ComPtr<au::IDispatch> d;
  if (au::failed(au::create_object<tavrin::ZeloaifCtrl>(au::IDispatch::iid, d.out()))) std::abort();
  au::ComPtr<au::IPersistProperties> p;
  if (au::failed(d.query(&p))) std::abort();
  const std::vector<uint8_t> before = saved(*p);
  if (au::failed(p->Load(input.data(), input.size()))) {
    // A refused set changes nothing.
    au::clear_error_info();
    if (saved(*p) != before) std::abort();
    return 0;
  }
  // An accepted set saves to a set that loads to the same state, in any control.
  const std::vector<uint8_t> once = saved(*p);
  std::vector<tavrin::SavedProperty> entries;
  std::string error;
  if (!tavrin::decode_saved_properties(once, &entries, &error)) std::abort();
  au::ComPtr<au::IDispatch> other;
  au::ComPtr<au::IPersistProperties> q;
  if (au::failed(au::create_object<tavrin::ZeloaifCtrl>(au::IDispatch::iid, other.out())) || au::failed(other.query(&q))) {
    std::abort();
  }
  au::Auto o(other);
  if (!o.put(u"HostName", u"elsewhere") || !o.put(u"DefaultLockStrategy", 2)) std::abort();
  if (au::failed(q->Load(input.data(), input.size())) || saved(*q) != once) std::abort();
  if (au::failed(p->Load(once.data(), once.size())) || saved(*p) != once) std::abort();
  return 0;
}
