// Decoding speed of entry data: a large photo-like bitmap and random bytes,
// each beside a plain memcpy of the same output size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "archive/lzss.h"
#include "archive/lzss_encode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
  Bytes decoded;
  Bytes encoded;
};

// A 24-bit bitmap of 2400 x 2400 pixels (about 16.5 MiB): smooth colour
// gradients with sensor-like noise, which leaves LZSS few long matches, as a
// photograph does.
const Sample& Photo() {
  static const Sample sample = [] {
    constexpr int kWidth = 2400;
    constexpr int kHeight = 2400;
    constexpr std::size_t kHeader = 54;
    const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
    Sample s;
    s.decoded.assign(kHeader + stride * kHeight, 0);
    s.decoded[0] = 'B';
    s.decoded[1] = 'M';
    std::mt19937 random(2024);
    std::normal_distribution<double> noise(0.0, 0.7);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = s.decoded.data() + kHeader + stride * y;
      for (int x = 0; x < kWidth; ++x) {
        const double u = static_cast<double>(x) / kWidth;
        const double v = static_cast<double>(y) / kHeight;
        const double base[3] = {90 + 80 * std::sin(u * 3.1 + v), 120 + 60 * std::cos(v * 2.3),
                                110 + 90 * u * v + 20 * std::sin(u * 9)};
        for (int c = 0; c < 3; ++c) {
          const double value = std::round(base[c] + noise(random));
          row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
        }
      }
    }
    s.encoded = marivent::LzssEncode(s.decoded);
    return s;
  }();
  return sample;
}

const Sample& Noise() {
  static const Sample sample = [] {
    Sample s;
    s.decoded.resize(16u << 20);
    std::mt19937 random(7);
    for (auto& b : s.decoded) b = static_cast<std::uint8_t>(random());
    s.encoded = marivent::LzssEncode(s.decoded);
    return s;
  }();
  return sample;
}

void Decode(benchmark::State& state, const Sample& sample) {
  Bytes out(sample.decoded.size());
  for (auto _ : state) {
    std::uint32_t consumed = 0;
    bool fatal = false;
    const std::uint32_t produced =
        marivent::LzssDecode(out.data(), static_cast<std::uint32_t>(out.size()), sample.encoded.data(),
                             static_cast<std::uint32_t>(sample.encoded.size()), &consumed, &fatal);
    if (produced != out.size() || consumed != sample.encoded.size()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["stored_ratio"] = static_cast<double>(sample.encoded.size()) / sample.decoded.size();
}

void Copy(benchmark::State& state, const Sample& sample) {
  Bytes out(sample.decoded.size());
  for (auto _ : state) {
    std::memcpy(out.data(), sample.decoded.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void BM_LzssDecodePhotoBitmap(benchmark::State& state) { Decode(state, Photo()); }
void BM_MemcpyPhotoBitmap(benchmark::State& state) { Copy(state, Photo()); }
void BM_LzssDecodeRandom(benchmark::State& state) { Decode(state, Noise()); }
void BM_MemcpyRandom(benchmark::State& state) { Copy(state, Noise()); }

BENCHMARK(BM_LzssDecodePhotoBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPhotoBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssDecodeRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRandom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
