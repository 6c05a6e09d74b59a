// The output end of the PNG encoder: libpng's write and flush callbacks, which
// pass the encoded bytes on to a Stream.
#pragma once

#include <png.h>

#include <cstddef>

#include "stream/stream.h"

namespace marivent {

// Given to libpng as its output pointer for one encoding call. failed is
// volatile because it is read after libpng may have jumped back to setjmp.
struct PngSink {
  Stream* output;
  volatile int failed;
};

// A short Write sets failed; nothing is reported to libpng, so encoding runs on
// and only the result shows the failure. Null structure or data, or length 0, do nothing.
void PngWriteData(png_structp png, png_bytep data, std::size_t length);
// A failed Flush sets failed.
void PngFlushData(png_structp png);

}  // namespace marivent
