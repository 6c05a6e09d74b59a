/*
 * Wraps malloc, realloc and free so that failures are counted and a test can cause them. A request
 * first asks the installed filter, if there is one, then the heap, and Counted notes a null result
 * in a process-wide and a per-thread counter. ScopedMemAllocFailure sets filter and flag together
 * under the mutex that InjectedFailure also takes.
 */
#include "core/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/platform.h"

namespace marivent {
namespace {

// Entries and bitmaps of this size and up are worth large pages.
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

std::mutex& FilterMutex() {
  static std::mutex mutex;
  return mutex;
}

MemAllocFilter& Filter() {
  static MemAllocFilter filter;
  return filter;
}

// Whether a filter is set: every allocation of every thread asks, and only
// tests ever set one, so the mutex is taken only then.
std::atomic<bool> filterSet{false};

std::atomic<std::uint64_t> failures{0};
thread_local std::uint64_t failuresHere = 0;

void* Counted(void* block) {
  if (block == nullptr) {
    failures.fetch_add(1, std::memory_order_relaxed);
    ++failuresHere;
  }
  return block;
}

bool InjectedFailure(std::size_t size) {
  // The acquire load pairs with the release stores below. The filter is tested again under the
  // lock, as its scope may have ended in between.
  if (!filterSet.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(FilterMutex());
  // Runs with the mutex held, so a filter must not call MemAlloc itself.
  return Filter() && Filter()(size);
}

}  // namespace

void* MemAlloc(std::size_t size) {
  // malloc(0) may return null, which Counted would take for a failure.
  if (size == 0) size = 1;
  if (InjectedFailure(size)) return Counted(nullptr);
  void* block = Counted(std::malloc(size));
  if (block != nullptr && size >= kLargeBlock) platform::AdviseLargeBlock(block, size);
  return block;
}

void* MemRealloc(void* block, std::size_t size) {
  if (block == nullptr) return MemAlloc(size);
  // realloc to 0 bytes may free the block.
  if (size == 0) size = 1;
  if (InjectedFailure(size)) return Counted(nullptr);
  return Counted(std::realloc(block, size));
}

void MemFree(void* block) { std::free(block); }

std::uint64_t MemAllocFailures() { return failures.load(std::memory_order_relaxed); }

std::uint64_t MemAllocFailuresOnThisThread() { return failuresHere; }

void CountAllocFailure() {
  failures.fetch_add(1, std::memory_order_relaxed);
  ++failuresHere;
}

void* MemFill(void* dst, int byte, std::size_t n) {
  if (dst == nullptr) return nullptr;
  if (n != 0) std::memset(dst, byte, n);
  return dst;
}

void MemCopy(void* dst, const void* src, std::size_t n) {
  if (dst == nullptr || src == nullptr || n == 0) return;
  std::memmove(dst, src, n);
}

MemBlock<char> CopyText(std::string_view text) {
  MemBlock<char> copy = AllocBlock<char>(text.size() + 1);
  if (!copy) return copy;
  MemCopy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

ScopedMemAllocFailure::ScopedMemAllocFailure(MemAllocFilter filter) {
  std::lock_guard<std::mutex> lock(FilterMutex());
  Filter() = std::move(filter);
  filterSet.store(true, std::memory_order_release);
}

ScopedMemAllocFailure::~ScopedMemAllocFailure() {
  std::lock_guard<std::mutex> lock(FilterMutex());
  // Clears the filter instead of restoring an earlier one, so scopes must not nest.
  Filter() = nullptr;
  filterSet.store(false, std::memory_order_release);
}

}  // namespace marivent
