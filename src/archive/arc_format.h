// The archive's layout, shared by the reader and the writer. All numbers are
// 32-bit little-endian; positions count from the archive's first byte.
//
//   0            entry count N
//   4            N index entries of 32 bytes
//   4 + 32 * N   the entries' stored data, at the offsets the index gives
#pragma once

#include <cstdint>

namespace marivent {

constexpr std::uint32_t kArcCountSize = 4;
constexpr std::uint32_t kArcIndexEntrySize = 32;

// Fields of an index entry. The name is stored with every byte complemented
// and holds at least one zero after complementing.
constexpr std::uint32_t kArcNameSize = 20;
constexpr std::uint32_t kArcDecodedSizeOffset = 20;
constexpr std::uint32_t kArcStoredSizeOffset = 24;
constexpr std::uint32_t kArcDataOffsetOffset = 28;

}  // namespace marivent
