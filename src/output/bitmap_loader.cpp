#include "output/bitmap_loader.h"

#include "core/memory.h"
#include "stream/stream_window.h"

namespace marivent {
namespace {

// Reads the bitmap that recognition found at the current position into a block.
bool ReadBitmap(Stream& source, std::uint64_t window, LoadedBitmap* loaded) {
  bool recognitionFailed = false;
  std::uint64_t length = 0;
  BitmapLayout layout;
  if (!RecognizeBitmapStream(source, window, &length, &recognitionFailed, &layout) ||
      recognitionFailed) {
    loaded->failed = recognitionFailed;
    return false;
  }
  std::uint8_t headers[kBitmapHeadersSize];
  if (source.Read(headers, kFileHeaderSize) != kFileHeaderSize ||
      source.Read(headers + kFileHeaderSize, kInfoHeaderSize) != kInfoHeaderSize) {
    loaded->failed = true;
    return false;
  }
  // Recognition bounded the length by the window; a length past 32 bits counts
  // as a failed allocation, since one Read cannot fill it.
  if (length > window || length > UINT32_MAX) {
    loaded->failed = true;
    return false;
  }
  MemBlock<> block = AllocBlock(static_cast<std::size_t>(length));
  if (!block) {
    loaded->failed = true;
    return false;
  }
  MemCopy(block.get(), headers, kBitmapHeadersSize);
  const auto rest = static_cast<std::uint32_t>(length - kBitmapHeadersSize);
  if (rest != 0 && source.Read(block.get() + kBitmapHeadersSize, rest) != rest) {
    loaded->failed = true;
    return false;
  }
  loaded->image.block = std::move(block);
  loaded->image.length = length;
  loaded->image.parsed = LayOutBitmap(layout, loaded->image.GetBytes());
  loaded->bitmap = loaded->image.parsed;
  return true;
}

}  // namespace

LoadedBitmap LoadBitmapFromStream(Stream& source, std::uint64_t window) {
  LoadedBitmap loaded;
  std::uint64_t position = 0;
  switch (ResolveWindow(source, window, &position, &window)) {
    case WindowStatus::kUnreadable:
      loaded.failed = true;
      return loaded;
    case WindowStatus::kBeyondEnd:
      return loaded;
    case WindowStatus::kOk:
      break;
  }
  if (const auto inMemory = WindowInMemory(source, position, window)) {
    // The same test recognition makes on the stream, without moving it.
    loaded.bitmap = ParseBitmap(*inMemory);
    return loaded;
  }
  ReadBitmap(source, window, &loaded);
  if (!SeekToPosition(source, position)) loaded.seekBackFailed = true;
  return loaded;
}

}  // namespace marivent
