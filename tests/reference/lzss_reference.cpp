/*
 * Decodes an LZSS stream one flag bit at a time and copies each output byte into a ring as well,
 * so matches are read from the ring and not from dst. Input that runs out ends decoding early
 * without an error; the returned count and *consumed tell how far it got.
 */
#include "reference/lzss_reference.h"

#include <array>

#include "archive/lzss.h"

namespace marivent {

std::uint32_t LzssDecodeReference(std::uint8_t* dst, std::uint32_t dstSize, const std::uint8_t* src,
                                  std::uint32_t srcSize, std::uint32_t* consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (dst == nullptr || src == nullptr) return 0;

  std::array<std::uint8_t, kLzssWindowSize> ring{};
  constexpr std::uint32_t kMask = kLzssWindowSize - 1;
  std::uint32_t r = kLzssFirstWriteIndex;
  std::uint8_t mask = 0;
  std::uint8_t flags = 0;
  std::uint32_t inLeft = srcSize;
  std::uint32_t outLeft = dstSize;

  while (outLeft > 0) {
    if (mask == 0) {
      if (inLeft == 0) break;
      flags = *src++;
      --inLeft;
      mask = 1;
    }
    if (flags & mask) {
      if (inLeft == 0) break;
      const std::uint8_t b = *src++;
      --inLeft;
      ring[r] = b;
      r = (r + 1) & kMask;
      *dst++ = b;
      --outLeft;
    } else {
      // A lone trailing byte stays unconsumed.
      if (inLeft < 2) break;
      const std::uint8_t b0 = src[0];
      const std::uint8_t b1 = src[1];
      src += 2;
      inLeft -= 2;
      // Bytes 0x34 0x52 give p = 0x534 and a length of 2 + kLzssMinMatch.
      std::uint32_t p = b0 | ((b1 & 0xF0u) << 4);
      std::uint32_t n = (b1 & 0x0Fu) + kLzssMinMatch;
      if (n > outLeft) n = outLeft;
      for (; n > 0; --n) {
        // One byte at a time, since a match may read bytes it has just written.
        const std::uint8_t b = ring[p];
        p = (p + 1) & kMask;
        ring[r] = b;
        r = (r + 1) & kMask;
        *dst++ = b;
        --outLeft;
      }
    }
    // The eighth shift leaves 0, which makes the next round load new flags.
    mask = static_cast<std::uint8_t>(mask << 1);
  }

  if (consumed != nullptr) *consumed = srcSize - inLeft;
  return dstSize - outLeft;
}

}  // namespace marivent
