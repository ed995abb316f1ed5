// Dispatch calls against a direct virtual call on the same object: Invoke by DISPID on a
// property get, and by name (GetIDsOfNames each time), on a small interface and on one of
// 2000 members, where a name look-up that walked the table would show.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/automation/automation.h"

namespace au = platform::automation;
using au::Variant;

namespace {

struct IValue {
  virtual int32_t value() const = 0;

 protected:
  ~IValue() = default;
};

template <int kMembers>
class Object : public au::DispatchObject<Object<kMembers>>, public IValue {
 public:
  static const au::InterfaceInfo& interface_info() {
    static const au::InterfaceInfo info = [] {
      std::vector<au::MemberInfo> members;
      for (int i = 0; i < kMembers - 1; ++i) {
        std::u16string name = u"Member";
        for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
        members.push_back(
            {name, i + 1, au::kMethod, {}, au::VT_I4, u"", [](au::IDispatch&, au::Args&, Variant& r) -> au::HRESULT {
               r = Variant(0);
               return au::S_OK;
             }});
      }
      // Last in the table, so that a walk would pass every other member first.
      members.push_back(
          {u"Value", 0, au::kGet, {}, au::VT_I4, u"", [](au::IDispatch& d, au::Args&, Variant& r) -> au::HRESULT {
             r = Variant(static_cast<Object&>(d).v_);
             return au::S_OK;
           }});
      return au::InterfaceInfo(au::make_guid("{0B5E6C70-1111-4A2B-9C3D-4E5F60718293}"), u"IBench", u"",
                               std::move(members));
    }();
    return info;
  }
  int32_t value() const override { return v_; }
  int32_t v_ = 7;
};

template <int N>
Object<N>* make() {
  static Object<N>* obj = new Object<N>();  // lives for the whole run
  return obj;
}

void BM_DirectVirtual(benchmark::State& state) {
  IValue* v = make<16>();
  benchmark::DoNotOptimize(v);
  for (auto _ : state) {
    int32_t x = v->value();
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_DirectVirtual);

template <int N>
void BM_InvokeByDispId(benchmark::State& state) {
  au::IDispatch* d = make<N>();
  Variant result;
  for (auto _ : state) {
    d->Invoke(0, au::DISPATCH_PROPERTYGET, {}, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.i4());
  }
}
BENCHMARK(BM_InvokeByDispId<16>);
BENCHMARK(BM_InvokeByDispId<2000>);

template <int N>
void BM_InvokeByName(benchmark::State& state) {
  au::IDispatch* d = make<N>();
  Variant result;
  for (auto _ : state) {
    au::DispId id = 0;
    d->GetIDsOfNames(u"value", &id);
    d->Invoke(id, au::DISPATCH_PROPERTYGET, {}, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.i4());
  }
}
BENCHMARK(BM_InvokeByName<16>);
BENCHMARK(BM_InvokeByName<2000>);

// The editor's way: the helper, by name, with its result object.
template <int N>
void BM_AutoGetByName(benchmark::State& state) {
  au::Auto a(au::ComPtr<au::IDispatch>(static_cast<au::IDispatch*>(make<N>())));
  for (auto _ : state) {
    au::CallResult r = a.get(u"Value");
    benchmark::DoNotOptimize(r.value.i4());
  }
}
BENCHMARK(BM_AutoGetByName<16>);
BENCHMARK(BM_AutoGetByName<2000>);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  const char* base = "BM_DirectVirtual";
  reporter.add_ratio("BM_InvokeByDispId<16>", base, "Invoke by DISPID, property get, 16 members");
  reporter.add_ratio("BM_InvokeByDispId<2000>", base, "Invoke by DISPID, property get, 2000 members");
  reporter.add_ratio("BM_InvokeByName<16>", base, "GetIDsOfNames + Invoke, 16 members");
  reporter.add_ratio("BM_InvokeByName<2000>", base, "GetIDsOfNames + Invoke, 2000 members");
  reporter.add_ratio("BM_AutoGetByName<16>", base, "Auto::get by name, 16 members");
  reporter.add_ratio("BM_AutoGetByName<2000>", base, "Auto::get by name, 2000 members");
  reporter.add_ratio("BM_InvokeByName<2000>", "BM_InvokeByName<16>", "by name: 16 members / 2000 members (1.0 = flat)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
