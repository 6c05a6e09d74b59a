// Why a bitmap's pixels cannot be decoded, told after a write or a decode
// has failed: the reason its line gives (Message::reason). The writers and
// decoders only answer false; this looks again at what they read, without
// decoding anything, so that their paths stay as they are.
#pragma once

#include "core/messages.h"
#include "output/bitmap.h"

namespace marivent {

// kRunPastRow, kRunPastLastRow or kRunLengthDataCutShort for RLE data that
// cannot be decoded, kColourMasksNotRuns for colour masks that cannot be
// read; kNone when nothing in the bitmap is wrong (the failure was another).
MessageId PixelDataFault(const ParsedBitmap& bitmap);

}  // namespace marivent
