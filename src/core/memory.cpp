#include "core/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace marivent {
namespace {

std::mutex& FilterMutex() {
  static std::mutex mutex;
  return mutex;
}

MemAllocFilter& Filter() {
  static MemAllocFilter filter;
  return filter;
}

bool InjectedFailure(std::size_t size) {
  std::lock_guard<std::mutex> lock(FilterMutex());
  return Filter() && Filter()(size);
}

}  // namespace

void* MemAlloc(std::size_t size) {
  if (size == 0) size = 1;
  if (InjectedFailure(size)) return nullptr;
  return std::malloc(size);
}

void* MemRealloc(void* block, std::size_t size) {
  if (block == nullptr) return MemAlloc(size);
  if (size == 0) size = 1;
  if (InjectedFailure(size)) return nullptr;
  return std::realloc(block, size);
}

void MemFree(void* block) { std::free(block); }

void* MemFill(void* dst, int byte, std::size_t n) {
  if (dst == nullptr) return nullptr;
  if (n != 0) std::memset(dst, byte, n);
  return dst;
}

void MemCopy(void* dst, const void* src, std::size_t n) {
  if (dst == nullptr || src == nullptr || n == 0) return;
  std::memmove(dst, src, n);
}

ScopedMemAllocFailure::ScopedMemAllocFailure(MemAllocFilter filter) {
  std::lock_guard<std::mutex> lock(FilterMutex());
  Filter() = std::move(filter);
}

ScopedMemAllocFailure::~ScopedMemAllocFailure() {
  std::lock_guard<std::mutex> lock(FilterMutex());
  Filter() = nullptr;
}

}  // namespace marivent
