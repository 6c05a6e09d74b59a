// A small driver for counting the instructions of one decode under callgrind
// (bench/lzss_callgrind.sh):
//   lzss_decode_driver synth KIND OUT     writes a 2 MiB sample of one kind of content:
//                                         photo24, flat24, palette8, text or random
//   lzss_decode_driver encode IN OUT      LZSS-encodes IN (run natively: the encoder is slow under
//   valgrind) lzss_decode_driver decode fast|reference IN SIZE
//                                         decodes IN into SIZE bytes once, in DecodeOnce
// Paths are taken as given, relative to the current folder.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/lzss.h"
#include "archive/lzss_encode.h"
#include "reference/lzss_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSampleSize = 2u << 20;
constexpr std::size_t kBitmapHeaders = 54;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Rows of 24-bit pixels (or 8-bit indexes) behind a zeroed header; pixel(x, y, channel) gives each
// byte.
template <typename Pixel>
Bytes Raster(std::uint32_t bytesPerPixel, Pixel pixel) {
  const std::uint32_t width = 1024;
  const std::size_t height = (kSampleSize - kBitmapHeaders) / (width * bytesPerPixel);
  Bytes out(kBitmapHeaders, 0);
  out[0] = 'B';
  out[1] = 'M';
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::uint32_t c = 0; c < bytesPerPixel; ++c) out.push_back(pixel(x, y, c));
    }
  }
  return out;
}

bool Synthesize(const std::string& kind, Bytes* out) {
  std::mt19937 random(99);
  if (kind == "photo24") {
    std::normal_distribution<float> noise(0.0f, 0.6f);
    *out = Raster(3, [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
      const float v = 128 + 90 * std::sin(x * 0.004f * (c + 1) + y * 0.003f) + noise(random);
      return static_cast<std::uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v)));
    });
  } else if (kind == "flat24") {
    *out = Raster(3, [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
      const bool edge = x % 97 < 2 || y % 61 < 2;
      return static_cast<std::uint8_t>(edge ? 16 : ((x / 97) * 31 + (y / 61) * 17) * (c + 5));
    });
  } else if (kind == "palette8") {
    *out = Raster(1, [&](std::uint32_t x, std::uint32_t y, std::uint32_t) {
      return static_cast<std::uint8_t>(((x / 40 + y / 30) % 12) * 20 + ((x ^ y) & 1) +
                                       (random() % 31 == 0));
    });
  } else if (kind == "text") {
    static const char* kWords[] = {"she ",   "walks ", "into ",  "the ",    "hall ",   "and ",
                                   "waits ", "\n",     "\"",     "... ",    "nobody ", "answers ",
                                   "rain ",  "falls ", "again ", "quietly "};
    while (out->size() < kSampleSize) {
      const std::string word = kWords[random() % 16];
      out->insert(out->end(), word.begin(), word.end());
    }
    out->resize(kSampleSize);
  } else if (kind == "random") {
    out->resize(kSampleSize);
    for (auto& b : *out) b = static_cast<std::uint8_t>(random());
  } else {
    return false;
  }
  return true;
}

// Kept out of line so that callgrind can count exactly its instructions.
[[gnu::noinline]] std::uint32_t DecodeOnce(bool fast, Bytes& out, const Bytes& in,
                                           std::uint32_t* consumed) {
  const auto decode = fast ? marivent::LzssDecode : marivent::LzssDecodeReference;
  return decode(out.data(), static_cast<std::uint32_t>(out.size()), in.data(),
                static_cast<std::uint32_t>(in.size()), consumed);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "synth") {
    Bytes sample;
    if (!Synthesize(args[1], &sample)) {
      std::fprintf(stderr, "unknown kind %s\n", args[1].c_str());
      return 2;
    }
    return WriteAll(args[2], sample) ? 0 : 1;
  }
  if (args.size() == 3 && args[0] == "encode") {
    return WriteAll(args[2], marivent::LzssEncode(ReadAll(args[1]))) ? 0 : 1;
  }
  if (args.size() == 4 && args[0] == "decode" && (args[1] == "fast" || args[1] == "reference")) {
    const Bytes in = ReadAll(args[2]);
    Bytes out(std::strtoul(args[3].c_str(), nullptr, 10));
    std::uint32_t consumed = 0;
    const std::uint32_t produced = DecodeOnce(args[1] == "fast", out, in, &consumed);
    if (produced != out.size() || consumed != in.size()) {
      std::fprintf(stderr, "decoding failed: %u of %zu bytes\n", produced, out.size());
      return 1;
    }
    return 0;
  }
  std::fprintf(
      stderr,
      "usage: lzss_decode_driver synth KIND OUT | encode IN OUT | decode fast|reference IN SIZE\n");
  return 2;
}
