#include "archive/lzss.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/lzss_encode.h"
#include "core/memory.h"
#include "reference/lzss_reference.h"

namespace marivent {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  Bytes out;
  std::uint32_t consumed = 0;
};

using Decoder = std::uint32_t (*)(std::uint8_t*, std::uint32_t, const std::uint8_t*, std::uint32_t,
                                  std::uint32_t*);

Decoded Decode(const Bytes& src, std::uint32_t dstSize, Decoder decoder = LzssDecode) {
  Decoded result;
  result.out.assign(dstSize + 1, 0xCC);  // one guard byte
  const std::uint32_t produced = decoder(result.out.data(), dstSize, src.data(),
                                         static_cast<std::uint32_t>(src.size()), &result.consumed);
  EXPECT_EQ(result.out[dstSize], 0xCC) << "wrote past the output";
  result.out.resize(produced);
  return result;
}

Bytes Repeat(std::initializer_list<std::uint8_t> bytes, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), bytes);
  return out;
}

// Twenty literals 1..20, then a reference to ring index 4094 for 4 bytes: the
// literals 17 and 18 sit at 4094 and 4095, 19 and 20 wrapped to 0 and 1.
Bytes WrappingReference() {
  Bytes src = {0xFF, 1,  2,  3,  4,  5,    6,  7,  8,  0xFF, 9,    10,  11,
               12,   13, 14, 15, 16, 0x0F, 17, 18, 19, 20,   0xFE, 0xF1};
  return src;
}

TEST(LzssDecodeTest, Cases) {
  struct Case {
    const char* name;
    Bytes src;
    std::uint32_t dstSize;
    Bytes expected;
    std::uint32_t consumed;
  };
  Bytes wrapped;
  for (std::uint8_t b = 1; b <= 20; ++b) wrapped.push_back(b);
  wrapped.insert(wrapped.end(), {17, 18, 19, 20});
  const Case cases[] = {
      {"eight literals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 9},
      {"run over the byte just written", {0x01, 'A', 0xEE, 0xF2}, 6, Bytes(6, 'A'), 4},
      {"reference into the zero window", {0x00, 0x00, 0x00}, 3, Bytes(3, 0), 3},
      {"longest reference", {0x00, 0x00, 0x0F}, 18, Bytes(18, 0), 3},
      {"reference wraps at the ring's end", WrappingReference(), 24, wrapped, 25},
      {"reference cut by the output's end", {0x01, 'A', 0xEE, 0xF2}, 4, Bytes(4, 'A'), 4},
      {"input ends early",
       {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 9},
       10,
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       11},
      {"half a reference", {0x01, 'A', 0xEE}, 6, {'A'}, 2},
      {"trailing flag byte without items",
       {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00},
       10,
       {1, 2, 3, 4, 5, 6, 7, 8},
       10},
      {"full output reads no further flag byte",
       {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 9},
       8,
       {1, 2, 3, 4, 5, 6, 7, 8},
       9},
      {"empty output", {0xFF, 1}, 0, {}, 0},
      {"ninth item starts a new group",
       {0xFE, 0, 0x0F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x01, 'h'},
       26,
       [] {
         Bytes b(18, 0);
         for (char c : std::string("abcdefgh")) b.push_back(static_cast<std::uint8_t>(c));
         return b;
       }(),
       12},
  };
  for (const Decoder decoder : {LzssDecode, LzssDecodeReference}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (decoder == LzssDecode ? "" : " (reference)"));
      const Decoded decoded = Decode(c.src, c.dstSize, decoder);
      EXPECT_EQ(decoded.out, c.expected);
      EXPECT_EQ(decoded.consumed, c.consumed);
    }
  }
}

TEST(LzssDecodeTest, NullBuffers) {
  std::uint8_t out[4];
  const std::uint8_t in[2] = {0xFF, 1};
  for (const Decoder decoder : {LzssDecode, LzssDecodeReference}) {
    std::uint32_t consumed = 7;
    EXPECT_EQ(decoder(nullptr, 4, in, 2, &consumed), 0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(decoder(out, 4, nullptr, 2, nullptr), 0u);
    EXPECT_EQ(decoder(out, 4, in, 2, nullptr), 1u);
  }
}

// Entry extraction has no message for a failing decoder: it needs no memory.
TEST(LzssDecodeTest, NeedsNoMemory) {
  std::uint8_t out[4];
  const std::uint8_t in[2] = {0xFF, 1};
  ScopedMemAllocFailure failure([](std::size_t) { return true; });
  std::uint32_t consumed = 7;
  EXPECT_EQ(LzssDecode(out, 4, in, 2, &consumed), 1u);
  EXPECT_EQ(consumed, 2u);
}

// The fast decoder against the reference on streams of every shape: random
// items (references of every distance, into the zero window, overlapping),
// encoder output, and both cut short at any point of input or output.
TEST(LzssDecodeTest, MatchesTheReference) {
  std::mt19937 random(99);
  auto expectSame = [](const Bytes& src, std::uint32_t dstSize, const std::string& what) {
    const Decoded fast = Decode(src, dstSize, LzssDecode);
    const Decoded reference = Decode(src, dstSize, LzssDecodeReference);
    ASSERT_EQ(fast.out, reference.out) << what << ", output " << dstSize;
    ASSERT_EQ(fast.consumed, reference.consumed) << what << ", output " << dstSize;
  };
  for (int round = 0; round < 400; ++round) {
    Bytes src(random() % 4000);
    for (auto& b : src) b = static_cast<std::uint8_t>(random());
    // Some rounds favour references (flag bytes with few set bits), some literals.
    const int bias = round % 3;
    for (std::size_t i = 0; bias != 0 && i < src.size(); i += 17) src[i] = bias == 1 ? 0x00 : 0xFF;
    expectSame(src, static_cast<std::uint32_t>(random() % 20000), "random items");
  }
  for (int round = 0; round < 60; ++round) {
    Bytes data(random() % 30000);
    const std::size_t period = 1 + random() % 40;
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = random() % 8 == 0 ? static_cast<std::uint8_t>(random())
                                  : static_cast<std::uint8_t>(i % period);
    }
    const Bytes encoded = LzssEncode(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    expectSame(encoded, size, "encoded");
    expectSame(encoded, size / 2, "encoded, output cut");
    expectSame(Bytes(encoded.begin(), encoded.begin() + encoded.size() / 3), size,
               "encoded, input cut");
  }
}

// The source fed in pieces of every size, from less than a group to more than
// a fast loop's worth, gives what the whole source gives: the same bytes, the
// same count used, also when the output fills or the source ends mid-group.
TEST(LzssDecodeTest, StepsOverAnySplitMatchTheWholeDecoding) {
  std::mt19937 random(5);
  auto expectSame = [&random](const Bytes& src, std::uint32_t dstSize, const std::string& what) {
    const Decoded whole = Decode(src, dstSize);
    for (const std::uint32_t piece : {17u, 18u, 23u, 24u, 40u, 1000u, 0u}) {
      SCOPED_TRACE(what + ", pieces of " + (piece == 0 ? "random size" : std::to_string(piece)));
      Bytes out(dstSize + 1, 0xCC);
      Bytes held;
      std::uint32_t produced = 0;
      std::uint32_t used = 0;
      for (std::size_t next = 0; next < src.size() && produced < dstSize;) {
        const std::size_t take = std::min<std::size_t>(
            piece != 0 ? piece - held.size() : 17 + random() % 60, src.size() - next);
        held.insert(held.end(), src.begin() + next, src.begin() + next + take);
        next += take;
        const std::uint32_t step =
            LzssDecodeStep(out.data(), dstSize, &produced, held.data(),
                           static_cast<std::uint32_t>(held.size()), next == src.size());
        used += step;
        held.erase(held.begin(), held.begin() + step);
        // Short of the source's end and the output's, only part of a group stays.
        if (next < src.size() && produced < dstSize) {
          ASSERT_LT(held.size(), kLzssMaxGroupBytes);
        }
      }
      EXPECT_EQ(out[dstSize], 0xCC) << "wrote past the output";
      out.resize(produced);
      EXPECT_EQ(out, whole.out);
      EXPECT_EQ(used, whole.consumed);
    }
  };
  for (int round = 0; round < 40; ++round) {
    Bytes data(random() % 20000);
    const std::size_t period = 1 + random() % 40;
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                                  : static_cast<std::uint8_t>(i % period);
    }
    const Bytes encoded = LzssEncode(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    expectSame(encoded, size, "encoded");
    expectSame(encoded, size / 2 + 1, "output cut");
    expectSame(Bytes(encoded.begin(), encoded.begin() + encoded.size() / 3), size, "source cut");
    Bytes noise(random() % 3000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    expectSame(noise, static_cast<std::uint32_t>(random() % 20000), "random items");
  }
}

// Whatever the encoder makes, the decoder gives back byte for byte, using
// every encoded byte.
void ExpectRoundTrip(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
  const Bytes encoded = LzssEncode(data);
  const Decoded decoded = Decode(encoded, static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(decoded.out.size(), data.size());
  EXPECT_TRUE(decoded.out == data);
  EXPECT_EQ(decoded.consumed, encoded.size());
}

TEST(LzssEncodeTest, RoundTripsRandomAndStructuredData) {
  std::mt19937 random(12345);
  const std::size_t sizes[] = {0,    1,    2,    3,    17,   18,   19,    100,
                               4077, 4078, 4095, 4096, 4097, 4114, 10000, 70001};
  for (const std::size_t size : sizes) {
    Bytes noise(size);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    ExpectRoundTrip(noise, "noise");

    ExpectRoundTrip(Bytes(size, 0), "zeros");
    ExpectRoundTrip(Bytes(size, 0x5A), "one byte repeated");

    Bytes fewSymbols(size);  // many short, competing matches
    for (auto& b : fewSymbols) b = static_cast<std::uint8_t>(random() % 3);
    ExpectRoundTrip(fewSymbols, "three symbols");

    Bytes periodic(size);  // period just above the window: matches at the largest distances
    for (std::size_t i = 0; i < size; ++i)
      periodic[i] = static_cast<std::uint8_t>((i % 4097) * 7 + (i % 4097) / 256);
    ExpectRoundTrip(periodic, "period 4097");

    Bytes exactWindow(size);
    for (std::size_t i = 0; i < size; ++i)
      exactWindow[i] = static_cast<std::uint8_t>(((i % 4096) * 131) >> 3);
    ExpectRoundTrip(exactWindow, "period 4096");

    Bytes mixed(size);  // zero gaps between noise, as in sparse binary files
    for (std::size_t i = 0; i < size; ++i)
      mixed[i] = (i / 50) % 3 == 0 ? static_cast<std::uint8_t>(random()) : 0;
    ExpectRoundTrip(mixed, "zeros and noise");
  }
  for (std::size_t period = 1; period <= 20; ++period) {
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>('a' + i % period);
    ExpectRoundTrip(data, "period " + std::to_string(period));
  }
}

TEST(LzssEncodeTest, UsesTheZeroWindowAndOverlappingRuns) {
  // Eighteen zeros are one reference into the initial window: a flag byte and two bytes.
  EXPECT_EQ(LzssEncode(Bytes(18, 0)).size(), 3u);
  // A run of one byte is a literal and references overlapping it.
  const Bytes run(1 + 18 * 100, 'x');
  EXPECT_LE(LzssEncode(run).size(), 1 + 1 + 100 * 2 + 100 / 8 + 1);
  // Periodic text compresses to about one reference per 18 bytes.
  const Bytes text = Repeat({'a', 'b', 'c', 'd', 'e'}, 20000);
  EXPECT_LT(LzssEncode(text).size(), text.size() / 8);
  // Noise cannot shrink; it costs one flag byte per eight literals.
  std::mt19937 random(7);
  Bytes noise(8000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  EXPECT_LE(LzssEncode(noise).size(), noise.size() + noise.size() / 8 + 1);
}

}  // namespace
}  // namespace marivent
