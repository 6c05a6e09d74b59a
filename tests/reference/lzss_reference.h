// The LZSS decoder written literally as the format describes it, with its
// 4096-byte ring. Tests, fuzzing and benchmarks hold the fast decoder against
// it; the programs do not link it.
#pragma once

#include <cstdint>

namespace marivent {

// The same contract as LzssDecode.
std::uint32_t LzssDecodeReference(std::uint8_t* dst, std::uint32_t dstSize, const std::uint8_t* src,
                                  std::uint32_t srcSize, std::uint32_t* consumed);

}  // namespace marivent
