// Heap blocks and byte-range helpers. Every large block of the program (archive
// index, entry buffers, bitmaps, copy buffers, listing blocks) comes from
// MemAlloc and goes back through MemFree, so that a test can make any of those
// allocations fail and reach the message its caller records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "core/checked.h"

namespace marivent {

// A size of 0 is taken as 1. The contents are not initialised.
void* MemAlloc(std::size_t size);
// A null block gives MemAlloc(size). On failure null is returned and the old
// block stays valid and owned by the caller.
void* MemRealloc(void* block, std::size_t size);
void MemFree(void* block);  // null is ignored

// How many requests MemAlloc and MemRealloc have failed in this process, on
// any thread: work that failed while this grew may succeed when it runs
// alone.
std::uint64_t MemAllocFailures();
// The same on the calling thread only: whether a piece of work on it ran out.
std::uint64_t MemAllocFailuresOnThisThread();
// Counts one failure more, for code that caught std::bad_alloc and answers false.
void CountAllocFailure();

// Null dst gives null and writes nothing.
void* MemFill(void* dst, int byte, std::size_t n);
// Overlapping ranges are handled; nothing happens for a null pointer or n = 0.
void MemCopy(void* dst, const void* src, std::size_t n);

struct MemFreeDeleter {
  void operator()(void* block) const noexcept { MemFree(block); }
};

// Owner of a MemAlloc block.
template <class T = std::uint8_t>
using MemBlock = std::unique_ptr<T[], MemFreeDeleter>;

template <class T = std::uint8_t>
MemBlock<T> AllocBlock(std::size_t count) {
  if (count != 0 && count > SIZE_MAX / sizeof(T)) return MemBlock<T>();
  return MemBlock<T>(static_cast<T*>(MemAlloc(count * sizeof(T))));
}

// Gives *block room for count elements, keeping what it held; on failure
// false, and *block stays as it was.
template <class T>
bool ResizeBlock(MemBlock<T>& block, std::size_t count) {
  if (count != 0 && count > SIZE_MAX / sizeof(T)) return false;
  void* grown = MemRealloc(block.get(), count * sizeof(T));
  if (grown == nullptr) return false;
  (void)block.release();
  block.reset(static_cast<T*>(grown));
  return true;
}

// A MemAlloc copy of text with a zero after it; empty when memory runs out.
MemBlock<char> CopyText(std::string_view text);

// A standard allocator over MemAlloc, so that the test hook fails a
// container's memory like every other block. A failure throws std::bad_alloc;
// the container's owner catches it where it answers false.
template <class T>
struct MemAllocator {
  using value_type = T;

  MemAllocator() = default;
  template <class U>
  MemAllocator(const MemAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (void* block = MemAlloc(n * sizeof(T))) return static_cast<T*>(block);
    throw std::bad_alloc();
  }
  void deallocate(T* block, std::size_t) noexcept { MemFree(block); }

  friend bool operator==(const MemAllocator&, const MemAllocator&) { return true; }
};

// Room in slots for one element more, so that the push after it cannot
// throw: step more at a time, or only one where step more would overflow the
// 32-bit count or take more than maxBytes at slotBytes apiece. False when
// not even one more fits, or memory ran out.
template <class T>
bool ReserveOneMore(std::vector<T, MemAllocator<T>>& slots, std::uint32_t step,
                    std::uint64_t slotBytes, std::uint64_t maxBytes) {
  const auto wanted = static_cast<std::uint32_t>(slots.size());
  if (wanted < slots.capacity()) return true;
  const auto fits = [&](std::optional<std::uint32_t> count) {
    return count && *count <= maxBytes / slotBytes;
  };
  std::optional<std::uint32_t> count = CheckedAdd(wanted, step);
  if (!fits(count)) count = CheckedAdd(wanted, 1u);
  if (!fits(count)) return false;
  try {
    slots.reserve(*count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Base of a record whose creation a test can make fail: `new (std::nothrow)`
// takes it from MemAlloc and delete gives it back through MemFree. A plain
// `new` does not compile, so no creation throws where it should answer null.
struct MemAllocated {
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return MemAlloc(size);
  }
  static void operator delete(void* block) noexcept { MemFree(block); }
  // Called when a constructor run by the nothrow new above throws.
  static void operator delete(void* block, const std::nothrow_t&) noexcept { MemFree(block); }
};

// Test hook: while a filter is installed, MemAlloc and MemRealloc ask it about
// each request (its size in bytes) and fail the request when it answers true.
using MemAllocFilter = std::function<bool(std::size_t size)>;

class ScopedMemAllocFailure {
 public:
  explicit ScopedMemAllocFailure(MemAllocFilter filter);
  ~ScopedMemAllocFailure();
  ScopedMemAllocFailure(const ScopedMemAllocFailure&) = delete;
  ScopedMemAllocFailure& operator=(const ScopedMemAllocFailure&) = delete;
};

}  // namespace marivent
