// The encoder that matches LzssDecode: hash chains over the last 4096 bytes,
// including the zero-filled window the decoder starts with, and runs that
// overlap the bytes they produce.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace marivent {

// LzssDecode of the result, with an output of data.size() bytes, gives data
// back and consumes every byte. Empty data gives an empty result.
std::vector<std::uint8_t> LzssEncode(std::span<const std::uint8_t> data);

}  // namespace marivent
