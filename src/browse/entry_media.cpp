/*
 * Recognises images and sounds by their headers, reads their properties there, and turns bitmaps
 * and PNGs into PNGs for display. Each image function tries ParseBitmap first and looks for a PNG
 * only when that finds no bitmap; sounds are tried as RIFF-WAVE, then as Ogg. A thumbnail goes
 * through DecodePicture to RGBA pixels, is averaged down and encoded, while a bitmap's full-size
 * preview is encoded straight from its parsed form. No state is kept between calls.
 */
#include "browse/entry_media.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "output/bitmap.h"
#include "output/bitmap_picture.h"
#include "output/picture.h"
#include "output/pixel_fault.h"
#include "output/png_decoder.h"
#include "output/png_encoder.h"
#include "stream/string_stream.h"

namespace marivent::browse {
namespace {

// Previews are made while the user waits: zlib's fastest level, a few times
// the size of level 9's output and many times faster.
constexpr int kPreviewLevel = 1;

constexpr std::array<std::uint8_t, 4> kOggPage = {'O', 'g', 'g', 'S'};
constexpr std::size_t kOggPageHeader = 27;

// The subtraction is made only once at <= size has held, so it cannot wrap. With 10 bytes, at 8
// and a text of 4, 2 >= 4 fails and nothing is read.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return at <= bytes.size() && bytes.size() - at >= text.size() &&
         std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

std::optional<ImageInfo> DescribePng(std::span<const std::uint8_t> bytes) {
  // Signature, then IHDR: length, type, width, height, depth, colour type.
  constexpr std::size_t kIhdr = 8;
  // 8 + 8 + 13 = 29 bytes hold the signature, the chunk's length and type and its 13 data bytes,
  // so the fixed offsets below, up to 25 for the colour type, are in range.
  if (!HasPngSignature(bytes) || bytes.size() < kIhdr + 8 + 13 ||
      !StartsWith(bytes, kIhdr + 4, "IHDR"))
    return std::nullopt;
  ImageInfo info;
  info.width = LoadBe32(bytes.data() + kIhdr + 8);
  info.height = LoadBe32(bytes.data() + kIhdr + 12);
  info.bitDepth = bytes[kIhdr + 16];
  const std::uint8_t colourType = bytes[kIhdr + 17];
  info.compression = "png";
  info.alpha = colourType == 4 || colourType == 6;
  // The chunks up to the pixels: a palette's size, transparency.
  for (std::size_t at = kIhdr; at + 8 <= bytes.size();) {
    const std::uint32_t length = LoadBe32(bytes.data() + at);
    // A palette entry takes three bytes: a length of 768 gives 256 colours.
    if (StartsWith(bytes, at + 4, "PLTE")) info.paletteSize = length / 3;
    if (StartsWith(bytes, at + 4, "tRNS")) info.alpha = true;
    // Stops at the pixels, since PNG puts both chunks before them, or at a length that runs past
    // the end. The step below therefore lands at most 4 bytes past the end, where the loop
    // condition ends the walk.
    if (StartsWith(bytes, at + 4, "IDAT") || length > bytes.size() - at - 8) break;
    at += std::size_t{length} + 12;
  }
  return info;
}

std::optional<AudioInfo> DescribeWave(std::span<const std::uint8_t> bytes) {
  if (!StartsWith(bytes, 0, "RIFF") || !StartsWith(bytes, 8, "WAVE")) return std::nullopt;
  AudioInfo info;
  std::uint32_t byteRate = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t length = LoadLe32(bytes.data() + at + 4);
    if (StartsWith(bytes, at, "fmt ") && length >= 16 && bytes.size() - at - 8 >= 16) {
      info.channels = LoadLe16(bytes.data() + at + 10);
      info.rate = LoadLe32(bytes.data() + at + 12);
      byteRate = LoadLe32(bytes.data() + at + 16);
    } else if (StartsWith(bytes, at, "data")) {
      // A length past the end (a stream cut short, or 0xFFFFFFFF) counts what is there.
      const std::uint64_t data = std::min<std::uint64_t>(length, bytes.size() - at - 8);
      // A byte rate of 176400 and 352800 data bytes give 2 seconds. When no fmt chunk came before,
      // the rate is 0 and the duration stays 0, unknown.
      if (byteRate != 0) info.duration = static_cast<double>(data) / byteRate;
      break;
    }
    // Chunks are padded to even lengths.
    const std::uint64_t next = at + 8 + std::uint64_t{length} + (length & 1);
    // next was summed in 64 bits, so a length near 4 GiB cannot wrap a 32-bit size and send the
    // walk backwards.
    if (next > bytes.size()) break;
    at = static_cast<std::size_t>(next);
  }
  return info;
}

// The first packet's bytes of the Ogg page at 0, when it fits that page.
std::span<const std::uint8_t> FirstPacket(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kOggPageHeader) return {};
  const std::size_t segments = bytes[26];
  if (bytes.size() < kOggPageHeader + segments) return {};
  std::size_t length = 0;
  // A segment size below 255 ends the packet, while 255 means that it goes on: sizes 255 and 45
  // make one packet of 300 bytes.
  for (std::size_t k = 0; k < segments; ++k) {
    length += bytes[kOggPageHeader + k];
    if (bytes[kOggPageHeader + k] < 255) break;
  }
  const std::size_t start = kOggPageHeader + segments;
  if (bytes.size() - start < length) return {};
  return bytes.subspan(start, length);
}

std::optional<AudioInfo> DescribeOgg(std::span<const std::uint8_t> bytes) {
  if (!StartsWith(bytes, 0, "OggS")) return std::nullopt;
  AudioInfo info;
  const std::span<const std::uint8_t> packet = FirstPacket(bytes);
  double granuleRate = 0;
  std::uint64_t preSkip = 0;
  if (packet.size() >= 16 && packet[0] == 1 && StartsWith(packet, 1, "vorbis")) {
    info.channels = packet[11];
    info.rate = LoadLe32(packet.data() + 12);
    granuleRate = info.rate;
  } else if (packet.size() >= 16 && StartsWith(packet, 0, "OpusHead")) {
    info.channels = packet[9];
    preSkip = LoadLe16(packet.data() + 10);
    info.rate = LoadLe32(packet.data() + 12);
    granuleRate = 48000;  // Opus counts granules at 48 kHz whatever the input's rate
  } else {
    // Still an Ogg file, so the caller gets an AudioInfo of zeros rather than nullopt.
    return info;
  }
  // A packet was found, so the 27-byte page header at 0 is there. Pages of other streams in the
  // file carry other serials and are skipped below.
  const std::uint32_t serial = LoadLe32(bytes.data() + 14);
  // The last page of the first stream holds the number of its last sample.
  for (std::size_t at = bytes.size() - std::min(bytes.size(), kOggPageHeader); at > 0; --at) {
    // The search runs backwards from 27 bytes before the end, so a full page header fits at each
    // position tried. The page at 0 is left out: it holds the stream's header packet.
    if (!std::equal(kOggPage.begin(), kOggPage.end(), bytes.begin() + at)) continue;
    if (LoadLe32(bytes.data() + at + 14) != serial) continue;
    const std::uint64_t granule =
        LoadLe32(bytes.data() + at + 6) | std::uint64_t{LoadLe32(bytes.data() + at + 10)} << 32;
    // All ones: no packet ends on this page.
    if (granule == ~std::uint64_t{0}) continue;
    // For Opus, a granule of 96312 with 312 samples to skip gives 96000 / 48000 = 2 seconds. The
    // comparison keeps the unsigned difference from wrapping.
    if (granule > preSkip && granuleRate > 0) info.duration = (granule - preSkip) / granuleRate;
    break;
  }
  return info;
}

// The bitmap or PNG as RGBA pixels, within the pixel limit.
// As PreviewPng's failures.
bool DecodePicture(std::span<const std::uint8_t> bytes, const WalkLimits& limits, Picture* out,
                   MessageId* reason) {
  *reason = MessageId::kNone;
  if (const std::optional<ParsedBitmap> bitmap = ParseBitmap(bytes)) {
    if (!PixelsWithin(limits, bitmap->layout.width, bitmap->layout.rows)) {
      *reason = MessageId::kBrowseTooManyPixels;
      return false;
    }
    return DecodeBitmapPicture(*bitmap, out, reason);
  }
  const std::optional<ImageInfo> png = DescribePng(bytes);
  // *reason stays kNone here, which tells the caller that the bytes are neither kind of image.
  if (!png) return false;
  if (!PixelsWithin(limits, png->width, png->height)) {
    *reason = MessageId::kBrowseTooManyPixels;
    return false;
  }
  return DecodePng(bytes, out, reason);
}

}  // namespace

std::optional<ImageInfo> DescribeImage(std::span<const std::uint8_t> bytes) {
  if (const std::optional<ParsedBitmap> bitmap = ParseBitmap(bytes)) {
    const BitmapLayout& layout = bitmap->layout;
    ImageInfo info;
    info.width = layout.width;
    info.height = layout.rows;
    info.bitDepth = layout.header.biBitCount;
    switch (layout.header.biCompression) {
      case 1:
        info.compression = "rle8";
        break;
      case 2:
        info.compression = "rle4";
        break;
      case 3:
        info.compression = "bitfields";
        break;
      default:
        info.compression = "none";
    }
    info.paletteSize = layout.colourCount;
    info.alpha = BitmapHasAlpha(*bitmap);
    return info;
  }
  return DescribePng(bytes);
}

std::optional<AudioInfo> DescribeAudio(std::span<const std::uint8_t> bytes) {
  if (std::optional<AudioInfo> wave = DescribeWave(bytes)) return wave;
  return DescribeOgg(bytes);
}

bool PreviewPng(std::span<const std::uint8_t> bytes, const WalkLimits& limits, std::string* png,
                MessageId* reason) {
  *reason = MessageId::kNone;
  if (const std::optional<ParsedBitmap> bitmap = ParseBitmap(bytes)) {
    if (!PixelsWithin(limits, bitmap->layout.width, bitmap->layout.rows)) {
      *reason = MessageId::kBrowseTooManyPixels;
      return false;
    }
    StringStream out;
    if (!EncodePng(out, *bitmap, kPreviewLevel)) {
      // The encoder says only false: what is wrong is looked for in the bitmap.
      *reason = PixelDataFault(*bitmap);
      // kNone would be read as not an image, so a failure with no fault found in the pixels is
      // reported as lack of memory.
      if (*reason == MessageId::kNone) *reason = MessageId::kOutOfMemory;
      return false;
    }
    *png = std::move(out.bytes());
    return true;
  }
  if (!DescribePng(bytes)) return false;
  png->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

bool ThumbnailPng(std::span<const std::uint8_t> bytes, const WalkLimits& limits,
                  std::uint32_t maxSide, std::string* png, MessageId* reason) {
  Picture picture;
  if (!DecodePicture(bytes, limits, &picture, reason)) return false;
  // Without this, an empty picture would still get a thumbnail one pixel wide or high, and the
  // loops below would read a source pixel that does not exist.
  if (picture.width == 0 || picture.height == 0) return false;
  const std::uint32_t longer = std::max(picture.width, picture.height);
  const double scale = longer > maxSide ? static_cast<double>(maxSide) / longer : 1.0;
  // 1600 x 1200 with maxSide 160 has scale 0.1 and becomes 160 x 120. 4000 x 10 has scale 0.04,
  // and its height of 0.4 is cut to 0, hence the minimum of 1.
  const auto width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.width * scale));
  const auto height =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.height * scale));
  // Each thumbnail pixel is the mean of the source pixels it covers (alpha-weighted
  // colours, so that transparent pixels lend no colour), as blue, green, red, alpha.
  std::vector<std::uint8_t> rows(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Ten source rows on four make the spans 0-2, 2-5, 5-7 and 7-10, ends excluded, with no gap or
    // overlap. The products are 64-bit so that they cannot overflow.
    const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{y} * picture.height / height);
    const std::uint32_t y1 = std::max(
        y0 + 1, static_cast<std::uint32_t>(std::uint64_t{y + 1} * picture.height / height));
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{x} * picture.width / width);
      const std::uint32_t x1 = std::max(
          x0 + 1, static_cast<std::uint32_t>(std::uint64_t{x + 1} * picture.width / width));
      std::uint64_t sum[4] = {};
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = picture.Pixel(sx, sy);
          sum[0] += std::uint64_t{p[0]} * p[3];
          sum[1] += std::uint64_t{p[1]} * p[3];
          sum[2] += std::uint64_t{p[2]} * p[3];
          sum[3] += p[3];
        }
      }
      // An opaque full-red pixel and a transparent one sum to red 65025 and alpha 255: red is
      // 65025 / 255 = 255 and alpha 255 / 2 = 127. If all are transparent, the colours are set to
      // 0 instead of dividing by zero.
      const std::uint64_t count = std::uint64_t{x1 - x0} * (y1 - y0);
      std::uint8_t* q = &rows[(std::size_t{y} * width + x) * 4];
      // The picture is red, green, blue, alpha; the encoder takes blue first.
      q[0] = sum[3] != 0 ? static_cast<std::uint8_t>(sum[2] / sum[3]) : 0;
      q[1] = sum[3] != 0 ? static_cast<std::uint8_t>(sum[1] / sum[3]) : 0;
      q[2] = sum[3] != 0 ? static_cast<std::uint8_t>(sum[0] / sum[3]) : 0;
      q[3] = static_cast<std::uint8_t>(sum[3] / count);
    }
  }
  // The pointers reach into rows, which must keep its size and outlive the encoding.
  std::vector<std::uint8_t*> rowTable(height);
  for (std::uint32_t y = 0; y < height; ++y) rowTable[y] = &rows[std::size_t{y} * width * 4];
  StringStream out;
  if (!EncodeTrueColourPng(out, rowTable, width, true, kPreviewLevel)) {
    *reason = MessageId::kOutOfMemory;
    return false;
  }
  *png = std::move(out.bytes());
  return true;
}

}  // namespace marivent::browse
