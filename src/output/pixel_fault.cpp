/*
 * Names the fault in a bitmap's pixel data, looking at run-length data first and at colour masks
 * only when that shows none.
 */
#include "output/pixel_fault.h"

#include "output/bitmap_convert.h"
#include "output/bitmap_rle.h"

namespace marivent {

MessageId PixelDataFault(const ParsedBitmap& bitmap) {
  switch (CheckRle(bitmap)) {
    case RleFault::kRunPastRow:
      return MessageId::kRunPastRow;
    case RleFault::kRunPastLastRow:
      return MessageId::kRunPastLastRow;
    case RleFault::kCutShort:
      return MessageId::kRunLengthDataCutShort;
    case RleFault::kNone:
      break;
  }
  const std::uint16_t bits = bitmap.layout.header.biBitCount;
  // In a BMP only 16 and 32 bit pixels are read through masks.
  if ((bits == 16 || bits == 32) && !ColourMasksAreRuns(BitmapColourMasks(bitmap)))
    return MessageId::kColourMasksNotRuns;
  return MessageId::kNone;
}

}  // namespace marivent
