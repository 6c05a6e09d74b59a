// libdeflate's compressors, kept between pieces: making one costs up to 9 MB
// of fresh pages (levels 10-12), which every piece of an image would
// otherwise pay again. A piece takes one of its level for its own use and
// gives it back; so no more are made than pieces ever ran at once.
//
// Threads: any thread may take and give back.
#pragma once

#include <cstdint>

struct libdeflate_compressor;

namespace marivent {

// libdeflate's levels, 0-12.
constexpr int kLibdeflateLevels = 13;

// A compressor held for one piece, given back to the kept ones when it goes.
class HeldCompressor {
 public:
  // One of level (0-12), kept or made; empty when level is out of range or
  // memory runs out.
  explicit HeldCompressor(int level);
  ~HeldCompressor();
  HeldCompressor(const HeldCompressor&) = delete;
  HeldCompressor& operator=(const HeldCompressor&) = delete;

  libdeflate_compressor* get() const { return compressor_; }

 private:
  int level_;
  libdeflate_compressor* compressor_ = nullptr;
};

// Frees every kept compressor that no piece holds. For work that ran out of
// memory and is tried again alone, and for the end of a job, after which
// they would only hold memory.
void ReleaseKeptCompressors();

// What one compressor of level holds, as libdeflate allocates it.
std::uint64_t CompressorMemory(int level);

}  // namespace marivent
