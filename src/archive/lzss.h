// The decoder of the archive's entry data: LZSS with a 4096-byte ring that
// starts filled with zeros, the write index at 4078, matches of 3 to 18 bytes.
#pragma once

#include <cstdint>

namespace marivent {

constexpr std::uint32_t kLzssWindowSize = 4096;
constexpr std::uint32_t kLzssMinMatch = 3;
constexpr std::uint32_t kLzssMaxMatch = 18;
constexpr std::uint32_t kLzssFirstWriteIndex = kLzssWindowSize - kLzssMaxMatch;  // 4078

// The most bytes srcSize input bytes can decode to: no item yields more per
// input byte than a two-byte reference of kLzssMaxMatch bytes.
constexpr std::uint64_t LzssMaxOutput(std::uint32_t srcSize) {
  return std::uint64_t{srcSize} * (kLzssMaxMatch / 2);
}

// Decodes src into dst until dst is full or src runs out; answers the number
// of bytes produced. *consumed (nullable) is the count of source bytes used.
// The decoder works straight in dst and needs no memory of its own, so it
// cannot fail. Bytes of dst past the count produced may have been written as
// scratch. A null dst or src answers 0.
std::uint32_t LzssDecode(std::uint8_t* dst, std::uint32_t dstSize, const std::uint8_t* src,
                         std::uint32_t srcSize, std::uint32_t* consumed);

// The most source bytes one flag group takes: its flag byte and eight references.
constexpr std::uint32_t kLzssMaxGroupBytes = 1 + 8 * 2;

// One step of a decoding whose source comes in pieces, so that it need not be
// held whole. dst[0, *out) is decoded already and src goes on from where the
// last step stopped. The step decodes into dst while it has room, and begins
// a flag group only when src holds all of it (kLzssMaxGroupBytes), unless
// last says that src ends the source. Answers the bytes of src used, and
// moves *out on; the bytes not used begin the next step's src. Steps over
// any split of a source give what LzssDecode gives for it whole, and use as
// many of its bytes. A null buffer, or *out past dstSize, answers 0.
std::uint32_t LzssDecodeStep(std::uint8_t* dst, std::uint32_t dstSize, std::uint32_t* out,
                             const std::uint8_t* src, std::uint32_t srcSize, bool last);

}  // namespace marivent
