#include "output/deflate_join.h"

#include <zlib.h>

#include <climits>

#include "core/memory.h"
#include "output/zlib_memory.h"

namespace marivent {
namespace {

constexpr int kRawWindowBits = -15;
// inflate's data_type: the bits it holds unused, and its two flags.
constexpr int kHeldBitsMask = 63;
constexpr int kInLastBlock = 64;
constexpr int kAtBlockBoundary = 128;
constexpr std::size_t kScratchSize = 64 * 1024;
constexpr std::uint8_t kEmptyStoredLength[] = {0x00, 0x00, 0xFF, 0xFF};

// The bit offsets where the final block starts and where it ends, found by
// inflating block by block; the inflated bytes are thrown away.
bool FindFinalBlock(const std::uint8_t* data, std::size_t size, std::size_t inflatedSize,
                    std::uint64_t* start, std::uint64_t* end) {
  if (size > UINT_MAX) return false;
  MemBlock<> scratch = AllocBlock(kScratchSize);
  if (!scratch) return false;
  z_stream z = {};
  UseMemAlloc(&z);
  if (inflateInit2(&z, kRawWindowBits) != Z_OK) return false;
  z.next_in = const_cast<std::uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::uint64_t boundary = 0;  // the last block boundary passed
  std::uint64_t written = 0;
  bool found = false;
  for (;;) {
    z.next_out = scratch.get();
    z.avail_out = kScratchSize;
    const int result = inflate(&z, Z_BLOCK);
    written += kScratchSize - z.avail_out;
    if (result == Z_STREAM_END || (result != Z_OK)) break;
    if ((z.data_type & kAtBlockBoundary) == 0) continue;
    const std::uint64_t position =
        std::uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & kHeldBitsMask);
    if ((z.data_type & kInLastBlock) != 0) {
      *start = boundary;
      *end = position;
      found = true;
    } else {
      boundary = position;
    }
  }
  const bool whole = z.avail_in == 0 && written == inflatedSize;
  inflateEnd(&z);
  return found && whole;
}

}  // namespace

bool ContinueDeflateStream(std::uint8_t* data, std::size_t* size, std::size_t inflatedSize) {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (data == nullptr || size == nullptr ||
      !FindFinalBlock(data, *size, inflatedSize, &start, &end) || (end + 7) / 8 != *size) {
    return false;
  }
  data[start / 8] &= static_cast<std::uint8_t>(~(1u << (start % 8)));
  // The stored block's three header bits (not final, type 0) are zeros, and
  // so is the padding to the byte after them.
  const unsigned used = static_cast<unsigned>(end % 8);
  if (used != 0) data[end / 8] &= static_cast<std::uint8_t>((1u << used) - 1);
  std::size_t length = static_cast<std::size_t>((end + 3 + 7) / 8);
  if (length > *size) data[length - 1] = 0;
  for (std::uint8_t byte : kEmptyStoredLength) data[length++] = byte;
  *size = length;
  return true;
}

}  // namespace marivent
