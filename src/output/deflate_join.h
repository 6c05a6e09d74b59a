// Joining complete raw deflate streams into one.
//
// A compressor without a flush (libdeflate) always ends its output with a
// final block. Such a piece is made to continue into the next one: its final
// block's flag is cleared and an empty stored block pads it to a byte, just
// as a sync flush would have ended it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marivent {

// What an empty stored block adds at most: its 3 header bits in a byte of
// their own, then the length and its complement.
constexpr std::size_t kContinueSlack = 5;

// data holds one complete raw deflate stream of size bytes that inflates to
// inflatedSize bytes, with room for kContinueSlack bytes more. Rewrites it in
// place to end on a byte boundary without a final block and sets *size to its
// new length. False (data unchanged) when the bytes are not such a stream.
bool ContinueDeflateStream(std::uint8_t* data, std::size_t* size, std::size_t inflatedSize);

}  // namespace marivent
