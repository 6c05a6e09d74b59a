#include "archive/lzss.h"

#include <bit>
#include <cstring>

// The ring of the format is never built: the byte at ring position p is the
// output byte written there last, a fixed distance back from the current
// output position, or a zero of the initial window when no output byte was
// written there yet. So references copy within dst, with wide copies where
// they cannot overlap, and whole flag groups run without per-item checks
// while enough input and output remain.

namespace marivent {
namespace {

// The fast loop's bounds. A group is one flag byte and up to eight items of two
// bytes; a literal run is copied with one 8-byte load, which may read up to
// seven bytes past the group. Eight maximal references produce 144 bytes, and
// a reference or a literal run may store up to 21 bytes past its end (later
// items overwrite them).
constexpr std::uint32_t kFastInput = 1 + 8 * 2 + 7;
constexpr std::uint32_t kWideSlack = 24;
constexpr std::uint32_t kFastOutput = 8 * kLzssMaxMatch + kWideSlack;

// How far back from output position `out` the ring position `p` lies. The ring
// byte at p was last written by the output byte whose write index
// (4078 + position) mod 4096 equals p; 4096 when that is the byte about to be
// written (the ring still holds the one from a full window ago).
inline std::uint32_t Distance(std::uint32_t out, std::uint32_t p) {
  return ((out + kLzssFirstWriteIndex - p - 1) & (kLzssWindowSize - 1)) + 1;
}

// Copies n bytes that begin distance bytes back; bytes before the output's
// start read as the zero-filled window.
inline void CopyExact(std::uint8_t* dst, std::uint32_t out, std::uint32_t distance,
                      std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t at = out + k;
    dst[at] = at >= distance ? dst[at - distance] : 0;
  }
}

// 8 mod d and 16 mod d for the short distances d = 2..7: where in its period
// the second and third 8-byte word of a reference start.
constexpr std::uint32_t kPhase8[8] = {0, 0, 0, 2, 0, 3, 2, 1};
constexpr std::uint32_t kPhase16[8] = {0, 0, 0, 1, 0, 1, 4, 2};

// The 8-byte word that starts `phase` bytes into a period of d bytes, from the
// word q that starts at the period's first byte.
inline std::uint64_t AtPhase(std::uint64_t q, std::uint32_t d, std::uint32_t phase) {
  if (phase == 0) return q;
  const std::uint64_t wrapped = (q << (8 * (d - phase))) & (~std::uint64_t{0} << (8 * (8 - phase)));
  return (q >> (8 * phase)) | wrapped;
}

// A reference of distance 2 to 7 repeats the last d bytes. The repeated bytes
// are built in a register, so no load waits on the bytes this reference is
// still storing.
inline void CopyShortPeriod(std::uint8_t* to, std::uint32_t d) {
  if constexpr (std::endian::native == std::endian::little) {
    // Byte loads: a wider load would span the stores of the previous item,
    // which the processor cannot forward to it.
    const std::uint8_t* from = to - d;
    std::uint64_t q = 0;
    for (std::uint32_t k = 0; k < d; ++k) q |= std::uint64_t{from[k]} << (8 * k);
    q |= q << (8 * d);
    if (d < 4) q |= q << (16 * d);
    // Three separate stores: gathered in an array first, the words would
    // cross the stack and stall on the same forwarding problem.
    const std::uint64_t second = AtPhase(q, d, kPhase8[d]);
    const std::uint64_t third = AtPhase(q, d, kPhase16[d]);
    std::memcpy(to, &q, 8);
    std::memcpy(to + 8, &second, 8);
    std::memcpy(to + 16, &third, 8);
  } else {
    const std::uint8_t* from = to - d;
    for (std::uint32_t k = 0; k < kLzssMaxMatch; ++k) to[k] = from[k];
  }
}

// A reference inside the fast loop: at least kWideSlack bytes of room follow
// the n bytes it produces.
inline void CopyReference(std::uint8_t* dst, std::uint32_t out, std::uint32_t distance,
                          std::uint32_t n) {
  std::uint8_t* to = dst + out;
  if (distance > out) {
    CopyExact(dst, out, distance, n);
  } else if (distance >= 8) {
    // Each 8-byte load reads only bytes stored before that chunk. Short
    // references stop after the first chunk: a later load could overlap the
    // store just made, which the processor cannot forward.
    const std::uint8_t* from = to - distance;
    std::memcpy(to, from, 8);
    if (n > 8) {
      std::memcpy(to + 8, from + 8, 8);
      if (n > 16) std::memcpy(to + 16, from + 16, 8);
    }
  } else if (distance == 1) {
    std::memset(to, to[-1], kLzssMaxMatch);
  } else {
    CopyShortPeriod(to, distance);
  }
}

// Decodes from dst[out] and src[0]; answers the source bytes used and moves
// out on. Unless last, a group is begun only when src holds all of it.
std::uint32_t DecodeFrom(std::uint8_t* dst, std::uint32_t dstSize, std::uint32_t& out,
                         const std::uint8_t* src, std::uint32_t srcSize, bool last) {
  std::uint32_t in = 0;

  // Whole groups while no item can run out of input or output: no per-item
  // checks, and each run of literals is one copy.
  while (srcSize - in >= kFastInput && dstSize - out >= kFastOutput) {
    const std::uint32_t flags = src[in++];
    if (flags == 0xFF) {
      // Eight literals, the common group of noisy pictures: where the next
      // group starts does not wait on this flag byte's load once the branch
      // is predicted.
      std::memcpy(dst + out, src + in, 8);
      out += 8;
      in += 8;
      continue;
    }
    for (std::uint32_t item = 0; item < 8;) {
      // The literals from this item on: the 1-bits up to the first 0-bit, at most 8 - item.
      const auto literals = static_cast<std::uint32_t>(__builtin_ctz(~(flags >> item)));
      std::memcpy(dst + out, src + in, 8);
      out += literals;
      in += literals;
      item += literals;
      if (item == 8) break;
      const std::uint32_t b0 = src[in];
      const std::uint32_t b1 = src[in + 1];
      in += 2;
      const std::uint32_t n = (b1 & 0x0F) + kLzssMinMatch;
      CopyReference(dst, out, Distance(out, b0 | ((b1 & 0xF0) << 4)), n);
      out += n;
      ++item;
    }
  }

  // The tail, item by item, exactly as the ring decoder would run it.
  std::uint8_t mask = 0;
  std::uint8_t flags = 0;
  while (out < dstSize) {
    if (mask == 0) {
      if (in == srcSize || (!last && srcSize - in < kLzssMaxGroupBytes)) break;
      flags = src[in++];
      mask = 1;
    }
    if (flags & mask) {
      if (in == srcSize) break;
      dst[out++] = src[in++];
    } else {
      if (srcSize - in < 2) break;
      const std::uint32_t b0 = src[in];
      const std::uint32_t b1 = src[in + 1];
      in += 2;
      std::uint32_t n = (b1 & 0x0F) + kLzssMinMatch;
      if (n > dstSize - out) n = dstSize - out;
      CopyExact(dst, out, Distance(out, b0 | ((b1 & 0xF0) << 4)), n);
      out += n;
    }
    mask = static_cast<std::uint8_t>(mask << 1);
  }
  return in;
}

}  // namespace

std::uint32_t LzssDecode(std::uint8_t* dst, std::uint32_t dstSize, const std::uint8_t* src,
                         std::uint32_t srcSize, std::uint32_t* consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (dst == nullptr || src == nullptr) return 0;
  std::uint32_t out = 0;
  const std::uint32_t in = DecodeFrom(dst, dstSize, out, src, srcSize, true);
  if (consumed != nullptr) *consumed = in;
  return out;
}

std::uint32_t LzssDecodeStep(std::uint8_t* dst, std::uint32_t dstSize, std::uint32_t* out,
                             const std::uint8_t* src, std::uint32_t srcSize, bool last) {
  if (dst == nullptr || src == nullptr || out == nullptr || *out > dstSize) return 0;
  return DecodeFrom(dst, dstSize, *out, src, srcSize, last);
}

}  // namespace marivent
