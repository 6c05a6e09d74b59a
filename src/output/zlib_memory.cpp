/*
 * Gives a z_stream a matched pair of callbacks over MemAlloc and MemFree.
 */
#include "output/zlib_memory.h"

#include <cstdint>

#include "core/memory.h"

namespace marivent {
namespace {

voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  // A 32-bit size_t could wrap in the product; testing size first avoids dividing by zero.
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  return MemAlloc(std::size_t{items} * size);
}

void ZlibFree(voidpf, voidpf block) { MemFree(block); }

}  // namespace

void UseMemAlloc(z_stream* stream) {
  stream->zalloc = ZlibAlloc;
  stream->zfree = ZlibFree;
}

}  // namespace marivent
