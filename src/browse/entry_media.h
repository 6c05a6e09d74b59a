// What the preview pane shows of an entry's decoded bytes: an image's
// properties, a sound's duration, channels and rate, and the image itself as
// PNG, at full size or as a thumbnail. Only headers are read for the
// descriptions; every size read from the bytes is checked before use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/messages.h"
#include "job/walk_limits.h"

namespace marivent::browse {

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitDepth = 0;    // bits per pixel of a bitmap; per sample of a PNG
  const char* compression = "";  // none, rle8, rle4, bitfields, png
  std::uint32_t paletteSize = 0;
  bool alpha = false;
};

struct AudioInfo {
  double duration = 0;  // seconds; 0 when unknown
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
};

// For a bitmap or a PNG file; nullopt for anything else.
std::optional<ImageInfo> DescribeImage(std::span<const std::uint8_t> bytes);
// For an Ogg (Vorbis or Opus) or RIFF-WAVE file; nullopt for anything else.
std::optional<AudioInfo> DescribeAudio(std::span<const std::uint8_t> bytes);

// A bitmap as PNG at a fast level, or a PNG entry as it is. False when the
// bytes are neither (*reason kNone), the image is above the pixel limit
// (kBrowseTooManyPixels) or cannot be decoded: then *reason says why as the
// command line does (PixelDataFault, DecodePng's reasons, kOutOfMemory).
bool PreviewPng(std::span<const std::uint8_t> bytes, const WalkLimits& limits, std::string* png,
                MessageId* reason);

// The image scaled down (by averaging, never up) to fit maxSide x maxSide, as
// PNG. False as PreviewPng.
bool ThumbnailPng(std::span<const std::uint8_t> bytes, const WalkLimits& limits,
                  std::uint32_t maxSide, std::string* png, MessageId* reason);

}  // namespace marivent::browse
