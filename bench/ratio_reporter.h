// Benchmarks report ratios against a baseline measured in the same run: the program's main
// registers pairs (subject, baseline) and this reporter prints subject/baseline at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace penlow_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // higher_is_better: the ratio is baseline_time / subject_time (throughput-like), else the reverse.
  void add_ratio(std::string subject, std::string baseline, std::string label) {
    pairs_.push_back({std::move(subject), std::move(baseline), std::move(label)});
  }

  // A counter of two benchmarks as subject / baseline: for a cost per item (CPU time), below
  // 1.0 the subject spends less.
  void add_counter_ratio(std::string subject, std::string baseline, std::string counter, std::string label) {
    counter_pairs_.push_back({std::move(subject), std::move(baseline), std::move(counter), std::move(label)});
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean") {
        for (const auto& [name, c] : r.counters) counters_[r.benchmark_name()][name] = c.value;
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        // Aggregates are named "<name>_mean"; keep the plain name too.
        if (r.run_type == Run::RT_Aggregate) times_[r.run_name.str()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (time of the baseline / time of the subject; 1.0 = as fast as the baseline)\n");
    for (const auto& p : pairs_) {
      auto s = times_.find(p.subject), b = times_.find(p.baseline);
      if (s == times_.end() || b == times_.end() || s->second <= 0) continue;
      std::printf("  %-58s %8.3f\n", p.label.c_str(), b->second / s->second);
    }
    for (const auto& p : counter_pairs_) {
      auto s = counters_.find(p.subject), b = counters_.find(p.baseline);
      if (s == counters_.end() || b == counters_.end()) continue;
      auto sc = s->second.find(p.counter), bc = b->second.find(p.counter);
      if (sc == s->second.end() || bc == b->second.end() || bc->second <= 0) continue;
      std::printf("  %-58s %8.3f\n", p.label.c_str(), sc->second / bc->second);
    }
  }

 private:
  struct Pair {
    std::string subject, baseline, label;
  };
  struct CounterPair {
    std::string subject, baseline, counter, label;
  };
  std::vector<Pair> pairs_;
  std::vector<CounterPair> counter_pairs_;
  std::map<std::string, double> times_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace penlow_bench
