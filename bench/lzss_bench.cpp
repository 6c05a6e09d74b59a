// Decoding speed of entry data: the fast decoder and the literal reference on
// bitmaps of three kinds of content, text and random bytes, each beside a
// plain memcpy of the same output size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "archive/lzss.h"
#include "archive/lzss_encode.h"
#include "reference/lzss_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The decoded bytes and their LZSS form. Decode relies on the two belonging together: it expects
// all of encoded to be consumed and exactly decoded to come out.
struct Sample {
  Bytes decoded;
  Bytes encoded;
};

// The encoder must read s.decoded, not the parameter, whose contents have been moved away by then.
Sample Encoded(Bytes decoded) {
  Sample s;
  s.decoded = std::move(decoded);
  s.encoded = marivent::LzssEncode(s.decoded);
  return s;
}

// A 24-bit bitmap of 2400 x 2400 pixels (about 16.5 MiB): smooth colour
// gradients with sensor-like noise, which leaves LZSS few long matches, as a
// photograph does.
const Sample& Photo() {
  // Built once, on the first call, and shared by the fast, reference and memcpy benchmarks of this
  // content, so they all work on the same bytes. The other samples are built the same way.
  static const Sample sample = [] {
    constexpr int kWidth = 2400;
    constexpr int kHeight = 2400;
    constexpr std::size_t kHeader = 54;
    // Rounds a row up to a multiple of 4 bytes, as BMP rows require. Here 2400 * 3 = 7200 is one
    // already, so nothing is added.
    const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
    Sample s;
    s.decoded.assign(kHeader + stride * kHeight, 0);
    s.decoded[0] = 'B';
    s.decoded[1] = 'M';
    // A fixed seed, so repeated runs of one build measure the same bytes.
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
          // Clamped before the cast, because converting a double outside the byte's range is
          // undefined.
          row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
        }
      }
    }
    s.encoded = marivent::LzssEncode(s.decoded);
    return s;
  }();
  return sample;
}

// 16 MiB of random bytes without a bitmap header. There is next to nothing for the encoder to
// match, so the decoders handle almost only literals.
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

// A 24-bit bitmap of flat-shaded artwork (2400 x 2400): large areas of one
// colour with hard edges and outlines, which gives long runs and long matches.
const Sample& Artwork() {
  static const Sample sample = [] {
    constexpr int kWidth = 2400;
    constexpr int kHeight = 2400;
    const std::size_t stride = kWidth * 3;
    Bytes decoded(54 + stride * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = decoded.data() + 54 + stride * y;
      for (int x = 0; x < kWidth; ++x) {
        // The cell number is constant over large areas and the colour follows from it. At x = 160,
        // y = 10 the cell is 7, and the channels are 7 * 3 * 37 = 777, which keeps 9 in its low
        // byte, then 12 and 15.
        const int cell = (x / 150) * 7 + (y / 110) * 13 + ((x + y) / 400);
        const bool outline = (x % 150) < 3 || (y % 110) < 2;
        for (int c = 0; c < 3; ++c) {
          row[x * 3 + c] = outline ? 20 : static_cast<std::uint8_t>((cell * (c + 3) * 37) & 0xFF);
        }
      }
    }
    return Encoded(std::move(decoded));
  }();
  return sample;
}

// An 8-bit palette bitmap (4096 x 4096) of dithered shading: index patterns
// that repeat at short distances, as in palette art and sprites.
const Sample& Palette() {
  static const Sample sample = [] {
    constexpr int kSide = 4096;
    // The 54 header bytes and the 1024 of the colour table (256 entries of 4 bytes) stay zero; the
    // pixels begin at offset 1078.
    Bytes decoded(54 + 1024 + static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 random(5);
    std::uint8_t* pixels = decoded.data() + 54 + 1024;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const int shade = (x / 64 + y / 48) % 16;
        // A checkerboard of 0 and 1, raised by 1 at about one pixel in 23 to interrupt the
        // repetition. With a shade of at most 15 the largest index is 15 * 16 + 2 = 242, which
        // fits the byte.
        const int dither = ((x & 1) ^ (y & 1)) + (random() % 23 == 0 ? 1 : 0);
        pixels[static_cast<std::size_t>(y) * kSide + x] =
            static_cast<std::uint8_t>(shade * 16 + dither);
      }
    }
    return Encoded(std::move(decoded));
  }();
  return sample;
}

// 16 MiB of text with a game script's repetitiveness: lines built from a small
// vocabulary.
const Sample& Text() {
  static const Sample sample = [] {
    const char* words[] = {"the ",   "door ",     "opens ", "slowly ", "and ", "light ",
                           "falls ", "on ",       "her ",   "face ",   "\n",   "\"",
                           "... ",   "Marivent ", "said ",  "nothing "};
    std::mt19937 random(11);
    Bytes decoded;
    decoded.reserve(16u << 20);
    while (decoded.size() < (16u << 20)) {
      const char* word = words[random() % 16];
      decoded.insert(decoded.end(), word, word + std::strlen(word));
    }
    // The last word may run past the end, so the text is cut to exactly 16 MiB.
    decoded.resize(16u << 20);
    return Encoded(std::move(decoded));
  }();
  return sample;
}

// The decoder is a template argument, so each one gets its own loop and is not chosen through a
// pointer at run time.
template <auto decoder>
void Decode(benchmark::State& state, const Sample& sample) {
  // Allocated once, outside the timed loop.
  Bytes out(sample.decoded.size());
  for (auto _ : state) {
    std::uint32_t consumed = 0;
    const std::uint32_t produced =
        decoder(out.data(), static_cast<std::uint32_t>(out.size()), sample.encoded.data(),
                static_cast<std::uint32_t>(sample.encoded.size()), &consumed);
    if (produced != out.size() || consumed != sample.encoded.size())
      state.SkipWithError("decoding failed");
    // Makes the compiler treat the output as read, so that it cannot drop the writes being timed.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // The full comparison waits until the loop is over, so that it is not timed; inside, only the
  // two counts are checked.
  if (out != sample.decoded) state.SkipWithError("decoded bytes differ");
  // Counted in decoded bytes, as in Copy, so the rates of decoders and memcpy compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["stored_ratio"] =
      static_cast<double>(sample.encoded.size()) / sample.decoded.size();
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

// Constant function pointers, as the template argument of Decode requires.
constexpr auto kFast = marivent::LzssDecode;
constexpr auto kReference = marivent::LzssDecodeReference;

// Defines and registers three benchmarks for one content. Name is pasted into the function names,
// giving BM_FastPhotoBitmap24 for example, and sample is the function that returns the data. It is
// called before the timed loop starts, so building the sample is not measured. The last line has
// no semicolon; the place of use supplies it.
#define MARIVENT_LZSS_BENCHMARKS(Name, sample)                                              \
  void BM_Fast##Name(benchmark::State& state) { Decode<kFast>(state, sample()); }           \
  void BM_Reference##Name(benchmark::State& state) { Decode<kReference>(state, sample()); } \
  void BM_Memcpy##Name(benchmark::State& state) { Copy(state, sample()); }                  \
  BENCHMARK(BM_Fast##Name)->Unit(benchmark::kMillisecond);                                  \
  BENCHMARK(BM_Reference##Name)->Unit(benchmark::kMillisecond);                             \
  BENCHMARK(BM_Memcpy##Name)->Unit(benchmark::kMillisecond)

MARIVENT_LZSS_BENCHMARKS(PhotoBitmap24, Photo);
MARIVENT_LZSS_BENCHMARKS(ArtworkBitmap24, Artwork);
MARIVENT_LZSS_BENCHMARKS(PaletteBitmap8, Palette);
MARIVENT_LZSS_BENCHMARKS(Text, Text);
MARIVENT_LZSS_BENCHMARKS(Random, Noise);

}  // namespace

// Stays outside the unnamed namespace, because it defines the program's main.
BENCHMARK_MAIN();
