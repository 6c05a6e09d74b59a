// Differential target: the archive's LZSS decoder, and the library's own
// reference decoder, against a literal ring-buffer decoder written here, on
// any input and output size. Output bytes, produced counts and consumed counts
// must agree. The input is also run through the archive writer's encoder,
// whose output must decode back to it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/lzss.h"
#include "archive/lzss_encode.h"
#include "archive/lzss_reference.h"
#include "fuzz_check.h"

namespace {

std::uint32_t RingDecode(std::uint8_t* dst, std::uint32_t dstSize, const std::uint8_t* src, std::uint32_t srcSize,
                         std::uint32_t* consumed) {
  std::uint8_t ring[4096] = {};
  std::uint32_t r = 4078, in = 0, out = 0;
  unsigned mask = 0, flags = 0;
  while (out < dstSize) {
    if (mask == 0) {
      if (in == srcSize) break;
      flags = src[in++];
      mask = 1;
    }
    if (flags & mask) {
      if (in == srcSize) break;
      ring[r] = dst[out++] = src[in++];
      r = (r + 1) & 4095;
    } else {
      if (srcSize - in < 2) break;
      std::uint32_t p = src[in] | ((src[in + 1] & 0xF0u) << 4);
      std::uint32_t n = (src[in + 1] & 0x0Fu) + 3;
      in += 2;
      for (; n > 0 && out < dstSize; --n) {
        ring[r] = dst[out++] = ring[p];
        p = (p + 1) & 4095;
        r = (r + 1) & 4095;
      }
    }
    mask = (mask << 1) & 0xFF;
  }
  *consumed = in;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose the output size, so that the fast loop's
  // bounds and the ends of references meet the end of the output anywhere.
  if (size < 2) return 0;
  const std::uint8_t* src = data + 2;
  const auto srcSize = static_cast<std::uint32_t>(size - 2);
  // A larger output than the input can fill behaves as this one, and costs more.
  const auto dstSize = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(data[0] | (data[1] << 8), marivent::LzssMaxOutput(srcSize) + 1));

  // Exact sizes, so the sanitizer sees any byte written past the end.
  std::vector<std::uint8_t> expected(dstSize), actual(dstSize), reference(dstSize);
  std::uint32_t expectedConsumed = 0, actualConsumed = 0, referenceConsumed = 0;
  bool fatal = false, referenceFatal = false;
  const std::uint32_t expectedCount = RingDecode(expected.data(), dstSize, src, srcSize, &expectedConsumed);
  const std::uint32_t actualCount =
      marivent::LzssDecode(actual.data(), dstSize, src, srcSize, &actualConsumed, &fatal);
  const std::uint32_t referenceCount = marivent::LzssDecodeReference(reference.data(), dstSize, src, srcSize,
                                                                     &referenceConsumed, &referenceFatal);
  // An empty output is a null destination, which answers 0 with nothing consumed.
  FUZZ_CHECK(!fatal && !referenceFatal);
  FUZZ_CHECK(actualCount == expectedCount && actualConsumed == expectedConsumed);
  FUZZ_CHECK(referenceCount == expectedCount && referenceConsumed == expectedConsumed);
  // Only the bytes produced count: the fast decoder may use the rest of the
  // destination as scratch room.
  FUZZ_CHECK(expectedCount == 0 || (std::memcmp(expected.data(), actual.data(), expectedCount) == 0 &&
                                    std::memcmp(expected.data(), reference.data(), expectedCount) == 0));

  const std::vector<std::uint8_t> encoded = marivent::LzssEncode(std::span(src, srcSize));
  std::vector<std::uint8_t> decoded(srcSize);
  std::uint32_t encodedConsumed = 0;
  const std::uint32_t decodedCount = marivent::LzssDecode(decoded.data(), srcSize, encoded.data(),
                                                          static_cast<std::uint32_t>(encoded.size()),
                                                          &encodedConsumed, nullptr);
  FUZZ_CHECK(decodedCount == srcSize);
  FUZZ_CHECK(srcSize == 0 || (std::memcmp(decoded.data(), src, srcSize) == 0 && encodedConsumed == encoded.size()));
  return 0;
}
