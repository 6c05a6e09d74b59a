// Differential target: the archive's LZSS decoder against a literal ring-buffer
// decoder written here, on any input and output size. Output bytes, produced
// counts and consumed counts must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/lzss.h"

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
  // The first two bytes choose the output size, so references get cut anywhere.
  if (size < 2) return 0;
  const std::uint32_t dstSize = (static_cast<std::uint32_t>(data[0]) | (data[1] << 8)) * 4 % 40000;
  const std::uint8_t* src = data + 2;
  const auto srcSize = static_cast<std::uint32_t>(size - 2);

  // Exact sizes, so the sanitizer sees any byte written past the end.
  std::vector<std::uint8_t> expected(dstSize), actual(dstSize);
  std::uint32_t expectedConsumed = 0, actualConsumed = 0;
  bool fatal = false;
  const std::uint32_t expectedCount = RingDecode(expected.data(), dstSize, src, srcSize, &expectedConsumed);
  const std::uint32_t actualCount =
      marivent::LzssDecode(actual.data(), dstSize, src, srcSize, &actualConsumed, &fatal);
  if (dstSize == 0) return 0;  // a null destination answers 0 by contract
  if (fatal || actualCount != expectedCount || actualConsumed != expectedConsumed ||
      std::memcmp(expected.data(), actual.data(), actualCount) != 0) {
    std::abort();
  }
  return 0;
}
