// The baseline of the benchmarks over program text: a plain scan of its lines (split, trim,
// copy to an output text), touching every byte once as any pass over a program must.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace penlow_bench {

// split: the line splitter of the code measured, so that both sides cut the text alike.
template <typename Split>
void PlainScan(benchmark::State& state, const std::string& text, Split split) {
  for (auto _ : state) {
    std::string out;
    for (std::string_view line : split(text)) {
      size_t b = line.find_first_not_of(' ');
      if (b != std::string_view::npos) out.append(line.substr(b, line.find_last_not_of(' ') - b + 1));
      out += "\r\n";
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace penlow_bench
