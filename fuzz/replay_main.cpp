// Runs a fuzz target without libFuzzer: every seed file as it is, then a fixed number of
// deterministic mutations of each (bit flips, truncations, splices), so that the ordinary
// sanitizer build exercises the decoder on every test run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p)) {
      for (auto& e : std::filesystem::directory_iterator(p)) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
    for (auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) seeds.push_back({});
  std::mt19937 rng(12345);
  size_t runs = 0;
  for (auto& s : seeds) {
    LLVMFuzzerTestOneInput(s.data(), s.size());
    ++runs;
    for (int m = 0; m < 3000; ++m) {
      std::vector<uint8_t> v = s;
      int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        switch (rng() % 4) {
          case 0:
            if (!v.empty()) v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
            break;
          case 1:
            if (!v.empty()) v[rng() % v.size()] = uint8_t(rng());
            break;
          case 2:
            if (!v.empty()) v.resize(rng() % v.size());
            break;
          case 3: {
            const auto& o = seeds[rng() % seeds.size()];
            if (!o.empty()) {
              size_t at = rng() % o.size();
              v.insert(v.end(), o.begin() + long(at), o.end());
            }
            break;
          }
        }
      }
      LLVMFuzzerTestOneInput(v.data(), v.size());
      ++runs;
    }
  }
  std::printf("%zu inputs ran\n", runs);
  return 0;
}
