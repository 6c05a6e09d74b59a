// The LZSS decoder written literally as the format describes it, with its
// 4096-byte ring. It is the reference that tests, fuzzing and benchmarks hold
// the fast decoder against; the program itself uses LzssDecode.
#pragma once

#include <cstdint>

namespace marivent {

// The same contract as LzssDecode; *fatal is set when the ring cannot be
// allocated (then nothing is produced).
std::uint32_t LzssDecodeReference(std::uint8_t* dst, std::uint32_t dstSize, const std::uint8_t* src,
                                  std::uint32_t srcSize, std::uint32_t* consumed, bool* fatal);

}  // namespace marivent
