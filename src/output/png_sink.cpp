#include "output/png_sink.h"

#include <algorithm>
#include <cstdint>

namespace marivent {

void PngWriteData(png_structp png, png_bytep data, std::size_t length) {
  if (png == nullptr || data == nullptr || length == 0) return;
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink == nullptr || sink->output == nullptr) return;
  // libpng hands over at most one chunk at a time, but a size_t may still exceed one Write.
  while (length != 0) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(length, UINT32_MAX));
    if (sink->output->Write(data, count) != count) {
      sink->failed = 1;
      return;
    }
    data += count;
    length -= count;
  }
}

void PngFlushData(png_structp png) {
  if (png == nullptr) return;
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink == nullptr || sink->output == nullptr) return;
  if (!sink->output->Flush()) sink->failed = 1;
}

}  // namespace marivent
