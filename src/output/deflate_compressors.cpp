#include "output/deflate_compressors.h"

#include <libdeflate.h>

#include <array>
#include <mutex>
#include <new>
#include <vector>

#include "core/memory.h"

namespace marivent {
namespace {

struct KeptCompressors {
  std::mutex mutex;
  std::array<std::vector<libdeflate_compressor*>, kLibdeflateLevels> idle;
};

// Never destroyed: a thread may give its compressor back while the program
// ends. What it holds stays reachable.
KeptCompressors& Kept() {
  static auto* kept = new KeptCompressors();
  return *kept;
}

// libdeflate's allocations go through MemAlloc too, set before its first
// compressor exists (the library allows no change while one does).
libdeflate_compressor* AllocCompressor(int level) {
  static std::once_flag routed;
  std::call_once(routed, [] { libdeflate_set_memory_allocator(MemAlloc, MemFree); });
  return libdeflate_alloc_compressor(level);
}

}  // namespace

HeldCompressor::HeldCompressor(int level) : level_(level) {
  if (level < 0 || level >= kLibdeflateLevels) return;
  KeptCompressors& kept = Kept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::vector<libdeflate_compressor*>& idle = kept.idle[static_cast<std::size_t>(level)];
    if (!idle.empty()) {
      compressor_ = idle.back();
      idle.pop_back();
      return;
    }
  }
  compressor_ = AllocCompressor(level);
}

HeldCompressor::~HeldCompressor() {
  if (compressor_ == nullptr) return;
  KeptCompressors& kept = Kept();
  try {
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.idle[static_cast<std::size_t>(level_)].push_back(compressor_);
    return;
  } catch (const std::bad_alloc&) {
    // No room to keep it: it goes now.
  }
  libdeflate_free_compressor(compressor_);
}

void ReleaseKeptCompressors() {
  KeptCompressors& kept = Kept();
  std::array<std::vector<libdeflate_compressor*>, kLibdeflateLevels> idle;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    idle.swap(kept.idle);
  }
  for (const std::vector<libdeflate_compressor*>& level : idle) {
    for (libdeflate_compressor* compressor : level) libdeflate_free_compressor(compressor);
  }
}

// libdeflate 1.14 asks for 9,009,543 bytes at levels 10-12, 668,295 at 2-9
// and 202,759 at 1.
std::uint64_t CompressorMemory(int level) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  return level >= 10 ? 9 * kMiB : kMiB;
}

}  // namespace marivent
