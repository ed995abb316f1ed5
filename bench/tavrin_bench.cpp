// tavrin: walking and editing large dynamic arrays against memchr / memmove over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "objlib/dynarray/zel_dyn_array.h"
#include "platform/automation/automation.h"

namespace {

namespace au = platform::automation;
using tavrin::ZelDynArray;

// n fields of 8..23 bytes each, separated by field marks.
std::string record(int n, int width = 0) {
  std::string r;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) r += '\xFE';
    std::string f = "field" + std::to_string(i);
    f.resize(width > 0 ? static_cast<size_t>(width) : 8 + static_cast<size_t>(i % 16), 'x');
    r += f;
  }
  return r;
}

au::ComPtr<ZelDynArray> array_of(const std::string& bytes) {
  au::ComPtr<ZelDynArray> a = ZelDynArray::create(0, false);
  a->buffer().replace(bytes);
  return a;
}

// The baseline: a C walk of the same bytes, one memchr per field.
template <int N>
void BM_MemchrWalk(benchmark::State& state) {
  const std::string r = record(N);
  for (auto _ : state) {
    const char* p = r.data();
    const char* end = p + r.size();
    size_t total = 0;
    while (p < end) {
      const char* m = static_cast<const char*>(std::memchr(p, '\xFE', static_cast<size_t>(end - p)));
      const char* stop = m != nullptr ? m : end;
      total += static_cast<size_t>(stop - p);
      p = stop + 1;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_MemchrWalk<10000>);
BENCHMARK(BM_MemchrWalk<100000>);

// The engine's view of field i, then its bytes: what the library's own classes do.
template <int N>
void BM_EngineWalk(benchmark::State& state) {
  au::ComPtr<ZelDynArray> a = array_of(record(N));
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 1; i <= N; ++i) total += a->buffer().child(i)->bytes().size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_EngineWalk<10000>);
BENCHMARK(BM_EngineWalk<100000>);

// Field(i) then StringValue on the object: the text a client gets, without dispatch.
template <int N>
void BM_ObjectWalk(benchmark::State& state) {
  au::ComPtr<ZelDynArray> a = array_of(record(N));
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 1; i <= N; ++i) {
      a->select_field(i);
      total += a->string_value().size();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ObjectWalk<10000>);
BENCHMARK(BM_ObjectWalk<100000>);

// The same through Invoke with the DISPIDs looked up once, as a compiled client calls.
template <int N>
void BM_DispatchWalk(benchmark::State& state) {
  au::ComPtr<ZelDynArray> a = array_of(record(N));
  au::IDispatch* d = a.get();
  au::DispId field = 0, string_value = 0;
  d->GetIDsOfNames(u"Field", &field);
  d->GetIDsOfNames(u"StringValue", &string_value);
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 1; i <= N; ++i) {
      au::Variant arg(static_cast<int32_t>(i)), selected, text;
      d->Invoke(field, au::DISPATCH_METHOD, {&arg, 1}, &selected, nullptr, nullptr);
      d->Invoke(string_value, au::DISPATCH_PROPERTYGET, {}, &text, nullptr, nullptr);
      total += text.text().size();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_DispatchWalk<10000>);
BENCHMARK(BM_DispatchWalk<100000>);

constexpr int kBigFields = 100000;  // of 104 bytes + mark: 10.0 MiB
constexpr int kBigWidth = 104;

// The baseline of an edit in the middle: one memmove of the tail, by one byte either way.
void BM_MemmoveTail(benchmark::State& state) {
  std::string r = record(kBigFields, kBigWidth);
  r.reserve(r.size() + 16);
  const size_t mid = r.size() / 2;
  bool grow = true;
  for (auto _ : state) {
    if (grow) {
      r.resize(r.size() + 1);
      std::memmove(&r[mid + 1], &r[mid], r.size() - mid - 1);
    } else {
      std::memmove(&r[mid], &r[mid + 1], r.size() - mid - 1);
      r.resize(r.size() - 1);
    }
    grow = !grow;
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_MemmoveTail);

// Field(mid) = text one byte longer, then one byte shorter: the view stays where it is.
void BM_ReplaceMiddle(benchmark::State& state) {
  au::ComPtr<ZelDynArray> a = array_of(record(kBigFields, kBigWidth));
  const std::u16string longer(kBigWidth + 1, u'y'), shorter(kBigWidth, u'z');
  bool grow = true;
  for (auto _ : state) {
    a->select_field(kBigFields / 2);
    a->replace(grow ? longer : shorter);
    grow = !grow;
  }
  if (a->error() != 0) state.SkipWithError("the array recorded an error");
}
BENCHMARK(BM_ReplaceMiddle);

// The same, the view first sent back to field 1, so every edit scans to the middle again.
void BM_ReplaceMiddleFromStart(benchmark::State& state) {
  au::ComPtr<ZelDynArray> a = array_of(record(kBigFields, kBigWidth));
  const std::u16string longer(kBigWidth + 1, u'y'), shorter(kBigWidth, u'z');
  bool grow = true;
  for (auto _ : state) {
    a->select_field(1);
    a->length();
    a->select_field(kBigFields / 2);
    a->replace(grow ? longer : shorter);
    grow = !grow;
  }
  if (a->error() != 0) state.SkipWithError("the array recorded an error");
}
BENCHMARK(BM_ReplaceMiddleFromStart);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_EngineWalk<100000>", "BM_EngineWalk<10000>",
                     "engine walk, 10,000 / 100,000 fields (0.1 = flat per field)");
  reporter.add_ratio("BM_ObjectWalk<100000>", "BM_ObjectWalk<10000>",
                     "Field+StringValue walk, 10,000 / 100,000 fields (0.1 = flat)");
  reporter.add_ratio("BM_DispatchWalk<100000>", "BM_DispatchWalk<10000>",
                     "dispatch walk, 10,000 / 100,000 fields (0.1 = flat)");
  reporter.add_ratio("BM_EngineWalk<100000>", "BM_MemchrWalk<100000>", "engine walk vs memchr, 100,000 fields");
  reporter.add_ratio("BM_ObjectWalk<100000>", "BM_MemchrWalk<100000>",
                     "Field+StringValue walk vs memchr, 100,000 fields");
  reporter.add_ratio("BM_DispatchWalk<100000>", "BM_MemchrWalk<100000>", "dispatch walk vs memchr, 100,000 fields");
  reporter.add_ratio("BM_ReplaceMiddle", "BM_MemmoveTail", "replace mid field of 10 MiB vs memmove of tail");
  reporter.add_ratio("BM_ReplaceMiddleFromStart", "BM_MemmoveTail",
                     "same, rescanning to the middle vs memmove of tail");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
