// The shortest text of 32767 reals, as an export writes them: money-like
// values of two decimals, and reals of every bit pattern.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "formats/field_values.h"
#include "forms/six_byte_real.h"

namespace vellix::formats {
namespace {

std::vector<SixByteReal> Reals(bool two_decimals) {
  std::mt19937 random(17);
  std::uniform_real_distribution<double> amount(-10000, 10000);
  std::vector<SixByteReal> reals;
  while (reals.size() < 32767) {
    if (two_decimals) {
      reals.push_back(*EncodeSixByteReal(std::round(amount(random) * 100) / 100));
    } else {
      SixByteReal bytes{};
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      reals.push_back(bytes);
    }
  }
  return reals;
}

void RealTexts(benchmark::State& state) {
  const std::vector<SixByteReal> reals = Reals(state.range(0) == 1);
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const SixByteReal& real : reals) AppendReal(real, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(RealTexts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellix::formats
