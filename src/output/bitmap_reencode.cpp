/*
 * Writes an edited picture back as a bitmap of the original's kind: same bit count, masks, row
 * order and compression. ReencodeBitmap decodes the original into a reference picture, checks that
 * the edit fits, encodes the pixels and assembles the file around them. When the sizes agree, a
 * pixel equal to the reference gets its stored bits back unchanged, and only the others are
 * matched to the colour table or the masks. The assembled bytes are parsed again before they count
 * as a success, and every refusal is appended to the caller's list.
 */
#include "output/bitmap_reencode.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/bytes.h"
#include "output/bitmap.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_picture.h"
#include "output/bitmap_rle.h"
#include "output/bmp_header.h"

namespace marivent {
namespace {

// Marks a pixel whose colour has no slot yet; real indexes stay below 256.
constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

// Alpha is left out, so in palette work colours that differ only in alpha are one colour.
std::uint32_t Rgb(const std::uint8_t* pixel) {
  return std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
}

// Entry i of a colour table (blue, green, red, reserved) as Rgb gives it.
std::uint32_t TableColour(const std::uint8_t* entries, std::uint32_t i) {
  const std::uint8_t* entry = entries + std::size_t{i} * kColourEntrySize;
  return std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0];
}

// Alpha counts here, so a pixel whose alpha alone was edited is encoded anew instead of copied.
bool SamePixel(const std::uint8_t* a, const std::uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

std::string Size(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// A 0-255 sample in a colour mask's bits: the step that the 32-bit working
// form scales to that very sample when there is one (so that a colour read
// from the bitmap goes back to its bits, also for channels wider than 8
// bits), else the nearest.
std::uint32_t EncodeChannel(std::uint8_t value, std::uint32_t mask) {
  // The mask must be one run of bits, which the decoding of the original has already required of
  // the colour masks.
  if (mask == 0) return 0;
  const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
  const std::uint32_t max = mask >> shift;
  // The same 32-bit arithmetic as the scaling it undoes.
  const auto scaled = [max](std::uint32_t step) {
    return static_cast<std::uint32_t>(step * 255u / max);
  };
  // Scaling truncates, so the lowest step that reaches the value is value x max / 255 rounded up.
  // The product needs 64 bits because max can be as wide as the mask.
  auto step = static_cast<std::uint32_t>(
      std::min<std::uint64_t>((std::uint64_t{value} * max + 254) / 255, max));
  const auto distance = [value, &scaled](std::uint32_t s) {
    const std::uint32_t v = scaled(s);
    return v > value ? v - value : value - v;
  };
  // The step below may come closer. In a 5-bit channel 100 gives step 13, which scales to 106,
  // while step 12 scales to 98, so 12 is taken. For 131, step 16 scales back to 131 exactly and
  // stays. On a tie the higher step wins.
  if (step > 0 && distance(step - 1) < distance(step)) --step;
  return (step << shift) & mask;
}

bool OneRun(std::uint32_t mask) {
  // Unlike the colour mask test, no bits at all is a no: the caller asks whether there is a field
  // that can hold alpha.
  if (mask == 0) return false;
  const std::uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

// The original's stored pixels, RLE expanded, by visual line.
struct StoredPixels {
  // Owns the block when RLE had to be expanded; otherwise the pixels span points into the
  // original's bytes, which must then outlive this struct.
  BitmapImage expanded;
  std::span<const std::uint8_t> pixels;
  std::uint32_t stride = 0;
  std::uint32_t rows = 0;
  bool topDown = false;

  const std::uint8_t* Line(std::uint32_t y) const {
    return pixels.data() + std::size_t{topDown ? y : rows - 1 - y} * stride;
  }
};

bool LoadStoredPixels(ParsedBitmap bitmap, StoredPixels* stored) {
  // The parameter is a copy, so the caller's parsed form still describes the compressed original,
  // which AssembleBitmapLike relies on.
  if (!ExpandRleParts(&stored->expanded, &bitmap)) return false;
  stored->pixels = bitmap.pixels;
  stored->stride = bitmap.layout.stride;
  stored->rows = bitmap.layout.rows;
  stored->topDown = bitmap.layout.topDown;
  return true;
}

std::uint32_t GetIndex(const std::uint8_t* row, std::uint32_t x, std::uint32_t bits) {
  // With 1 bit per pixel, x = 10 lies in byte 1, shifted down by 8 - 1 - 2 = 5.
  const std::uint32_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void PutIndex(std::uint8_t* row, std::uint32_t x, std::uint32_t bits, std::uint32_t index) {
  const std::uint32_t bit = x * bits;
  // The index is ORed in, so the row must start out zeroed, each pixel may be written only once,
  // and the index must fit the bit count.
  row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
}

// Palette images. Every pixel gets an index whose colour is its own; the
// caller has checked that the edit has no more colours than the bit count holds.
void BuildIndexed(const ParsedBitmap& bitmap, const Picture& before, const StoredPixels* stored,
                  const Picture& edit, ReencodedPixels* result) {
  const BitmapLayout& layout = bitmap.layout;
  const std::uint32_t bits = layout.header.biBitCount;
  const std::uint32_t maxColours = 1u << bits;
  // Entries past what the bit count can address are carried along in the table but never matched
  // to a pixel.
  const std::uint32_t usable = std::min(layout.colourCount, maxColours);
  // Room for every slot the bit count allows, so new colours can extend a short table. The zero
  // fill matters: a kept index past the old table showed black, and it still does if the table
  // grows beyond it.
  std::vector<std::uint32_t> table(std::max(layout.colourCount, maxColours), 0);
  const std::uint8_t* entries = bitmap.infoBlock.data() + layout.colourTableOffset;
  for (std::uint32_t i = 0; i < layout.colourCount; ++i) {
    table[i] = TableColour(entries, i);
  }
  std::unordered_map<std::uint32_t, std::uint32_t> slotOf;
  for (std::uint32_t i = usable; i-- > 0;) slotOf[table[i]] = i;  // the first slot of a colour wins

  const std::size_t count = std::size_t{edit.width} * edit.height;
  std::vector<std::uint32_t> indexes(count, kNoIndex);
  std::vector<bool> used(maxColours, false);
  std::vector<std::uint32_t> newColours;
  std::unordered_set<std::uint32_t> newSeen;
  for (std::uint32_t y = 0; y < edit.height; ++y) {
    for (std::uint32_t x = 0; x < edit.width; ++x) {
      const std::uint8_t* pixel = edit.Pixel(x, y);
      std::uint32_t& index = indexes[std::size_t{y} * edit.width + x];
      // Keeping the stored index, not looking the colour up, preserves which of several equal
      // slots a pixel used, and indexes past the table as well.
      if (stored != nullptr && SamePixel(before.Pixel(x, y), pixel)) {
        index = GetIndex(stored->Line(y), x, bits);
      } else if (const auto found = slotOf.find(Rgb(pixel)); found != slotOf.end()) {
        index = found->second;
      } else if (newSeen.insert(Rgb(pixel)).second) {
        newColours.push_back(Rgb(pixel));
      }
      if (index != kNoIndex) used[index] = true;
    }
  }
  std::uint32_t entryCount = layout.colourCount;
  // Slots are handed out only after the whole picture has been scanned, since a slot that looks
  // free may be needed by a later pixel. A slot no pixel uses may be overwritten, even if it held
  // an original colour.
  if (!newColours.empty()) {
    std::vector<std::uint32_t> free;
    for (std::uint32_t i = 0; i < maxColours && free.size() < newColours.size(); ++i) {
      if (!used[i]) free.push_back(i);
    }
    // Example: both slots of a 1-bit table are white, kept pixels use both, and one pixel was
    // edited to red. Two colours fit, yet no slot is free, so the table is rebuilt with white and
    // red.
    if (free.size() < newColours.size()) {
      // Kept slots hold the same colour twice: a table of the edit's own
      // colours, in the order they first appear, has room.
      table.assign(table.size(), 0);
      slotOf.clear();
      entryCount = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t colour = Rgb(edit.rgba.get() + 4 * i);
        // The next slot number is offered with every colour but consumed only by a new one. The
        // caller's colour check keeps entryCount within the table.
        const auto [at, inserted] = slotOf.emplace(colour, entryCount);
        if (inserted) table[entryCount++] = colour;
        indexes[i] = at->second;
      }
    } else {
      for (std::size_t k = 0; k < newColours.size(); ++k) {
        table[free[k]] = newColours[k];
        slotOf[newColours[k]] = free[k];
        // The table grows only as far as the highest slot filled: a new colour in slot 10 of a
        // 10-entry table makes it 11 entries.
        entryCount = std::max(entryCount, free[k] + 1);
      }
      for (std::size_t i = 0; i < count; ++i) {
        // Only colours from newColours are looked up here, and each was given its slot just above.
        if (indexes[i] == kNoIndex) indexes[i] = slotOf[Rgb(edit.rgba.get() + 4 * i)];
      }
    }
  }
  result->colourTable.assign(std::size_t{entryCount} * kColourEntrySize, 0);
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    // Slots the edit did not touch keep their reserved byte too.
    if (i < layout.colourCount && table[i] == TableColour(entries, i)) {
      std::copy_n(entries + 4 * i, 4, result->colourTable.begin() + 4 * i);
      continue;
    }
    // Table entries are blue, green, red; the reserved byte of a changed slot stays 0.
    result->colourTable[4 * i] = static_cast<std::uint8_t>(table[i]);
    result->colourTable[4 * i + 1] = static_cast<std::uint8_t>(table[i] >> 8);
    result->colourTable[4 * i + 2] = static_cast<std::uint8_t>(table[i] >> 16);
  }
  const std::uint32_t stride = BitmapStride(bits, edit.width);
  // The zero fill is what PutIndex needs, and it also sets the padding at the end of each row.
  result->pixels.assign(std::size_t{stride} * edit.height, 0);
  for (std::uint32_t y = 0; y < edit.height; ++y) {
    std::uint8_t* row =
        result->pixels.data() + std::size_t{layout.topDown ? y : edit.height - 1 - y} * stride;
    for (std::uint32_t x = 0; x < edit.width; ++x)
      PutIndex(row, x, bits, indexes[std::size_t{y} * edit.width + x]);
  }
}

// 16-, 24- and 32-bit images: each channel in its mask; the bits no colour
// mask covers hold alpha where the original has an alpha channel, and
// otherwise the value they have in the original's first pixel.
void BuildDirect(const ParsedBitmap& bitmap, const Picture& before, const StoredPixels& original,
                 const StoredPixels* stored, const Picture& edit, ReencodedPixels* result) {
  const BitmapLayout& layout = bitmap.layout;
  const std::uint32_t bits = layout.header.biBitCount;
  const std::uint32_t bytes = bits / 8;
  const auto [red, green, blue] = BitmapColourMasks(bitmap);
  // Shifting a 32-bit value by 32 is undefined, hence the separate case.
  const std::uint32_t allBits = bits == 32 ? 0xFFFFFFFF : (1u << bits) - 1;
  const std::uint32_t rest = allBits & ~(red | green | blue);
  // Taken from the original's pixels even when the size changed and stored is null. In a 5-5-5
  // image the uncovered bit is 0x8000; if the first stored pixel has it set, every newly encoded
  // pixel gets it too.
  std::uint32_t firstValue = 0;
  for (std::uint32_t b = 0; b < bytes; ++b)
    firstValue |= std::uint32_t{original.pixels[b]} << (8 * b);
  // If the uncovered bits are not one run, the decoder reported no alpha, and there is no single
  // field to write it to.
  const bool alphaBits = before.alpha && OneRun(rest);

  const std::uint32_t stride = BitmapStride(bits, edit.width);
  result->pixels.assign(std::size_t{stride} * edit.height, 0);
  for (std::uint32_t y = 0; y < edit.height; ++y) {
    std::uint8_t* row =
        result->pixels.data() + std::size_t{layout.topDown ? y : edit.height - 1 - y} * stride;
    for (std::uint32_t x = 0; x < edit.width; ++x) {
      const std::uint8_t* pixel = edit.Pixel(x, y);
      std::uint8_t* out = row + std::size_t{x} * bytes;
      // Copying the raw bytes keeps what an 8-bit sample cannot carry, such as the low bits of a
      // 10-bit channel or the uncovered bits.
      if (stored != nullptr && SamePixel(before.Pixel(x, y), pixel)) {
        std::copy_n(stored->Line(y) + std::size_t{x} * bytes, bytes, out);
        continue;
      }
      // 24-bit pixels are plain blue, green, red bytes and bypass the masks, as in ConvertTo32Bit.
      if (bits == 24) {
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
        continue;
      }
      std::uint32_t value = EncodeChannel(pixel[0], red) | EncodeChannel(pixel[1], green) |
                            EncodeChannel(pixel[2], blue);
      value |= alphaBits ? EncodeChannel(pixel[3], rest) : (firstValue & rest);
      // Lowest byte first, matching how firstValue was put together.
      for (std::uint32_t b = 0; b < bytes; ++b)
        out[b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
}

// A field that held what the original's own layout implies gets what the new
// one implies; any other value is the original's and stays.
std::uint32_t Follow(std::uint32_t field, std::uint32_t implied, std::uint32_t newValue) {
  // Example: a 4-bit bitmap with 10 colours implies a pixel offset of 14 + 40 + 40 = 94. If the
  // field says 94 and the table grows to 11 entries it becomes 98; a field holding 0 remains 0.
  return field == implied ? newValue : field;
}

std::size_t CountColoursUpTo(const Picture& picture, std::size_t limit) {
  std::unordered_set<std::uint32_t> colours;
  const std::size_t count = std::size_t{picture.width} * picture.height;
  // Stops once the limit is exceeded, so the result is exact up to the limit and otherwise limit +
  // 1, which is enough for the caller's comparison.
  for (std::size_t i = 0; i < count && colours.size() <= limit; ++i)
    colours.insert(Rgb(picture.rgba.get() + 4 * i));
  return colours.size();
}

}  // namespace

std::vector<ReencodeRefusal> CheckEditFits(const ParsedBitmap& original, const Picture& before,
                                           const Picture& edit, const ReencodeOptions& options) {
  // All misfits are collected instead of stopping at the first, so the user can be told of them
  // together.
  std::vector<ReencodeRefusal> refusals;
  const BitmapLayout& layout = original.layout;
  const std::uint32_t bits = layout.header.biBitCount;
  if ((edit.width != layout.width || edit.height != layout.rows) && !options.allowResize) {
    refusals.push_back(
        {MessageId::kOtherSize, {Size(edit.width, edit.height), Size(layout.width, layout.rows)}});
  }
  if (edit.alpha && !before.alpha) {
    refusals.push_back({MessageId::kAlphaInOpaque, {std::to_string(bits)}});
  }
  // BuildIndexed depends on this check: without it, a rebuilt table could run past its slots.
  if (bits <= 8) {
    const std::size_t maxColours = std::size_t{1} << bits;
    if (CountColoursUpTo(edit, maxColours) > maxColours) {
      refusals.push_back(
          {MessageId::kTooManyColours,
           {std::to_string(maxColours), std::to_string(bits), std::to_string(maxColours)}});
    }
  }
  return refusals;
}

bool EncodePixelsLike(const ParsedBitmap& original, const Picture& before, const Picture& edit,
                      ReencodedPixels* out) {
  *out = ReencodedPixels();
  StoredPixels originalPixels;
  if (!LoadStoredPixels(original, &originalPixels)) return false;
  const BitmapInfoHeader& h = original.layout.header;
  const bool sameSize = edit.width == original.layout.width && edit.height == original.layout.rows;
  // After a resize, positions in the edit no longer correspond to those in the original, so
  // nothing is copied and every pixel is encoded from its colour.
  const StoredPixels* stored = sameSize ? &originalPixels : nullptr;
  if (h.biBitCount <= 8) {
    BuildIndexed(original, before, stored, edit, out);
  } else {
    BuildDirect(original, before, originalPixels, stored, edit, out);
  }
  // Compression comes last, since both builders write plain rows. The header consulted is the
  // original's, which still names its RLE type.
  if (h.biCompression == kBiRle8) out->pixels = EncodeRle8(out->pixels, edit.width, edit.height);
  if (h.biCompression == kBiRle4) out->pixels = EncodeRle4(out->pixels, edit.width, edit.height);
  out->width = edit.width;
  out->height = edit.height;
  return true;
}

bool AssembleBitmapLike(std::span<const std::uint8_t> originalEntry, const ParsedBitmap& original,
                        const ReencodedPixels& pixels, std::vector<std::uint8_t>* out,
                        std::vector<ReencodeRefusal>* refusals) {
  out->clear();
  const std::span<const std::uint8_t> bitmap = original.file;
  const std::uint64_t length = bitmap.size();
  // The original must have been parsed from the start of originalEntry; whatever follows the
  // bitmap there is carried over behind the new one.
  const std::span<const std::uint8_t> trailing = originalEntry.subspan(bitmap.size());
  const BitmapLayout& layout = original.layout;
  const std::span<const std::uint8_t> infoBlock = original.infoBlock;
  const BitmapInfoHeader& h = layout.header;
  const std::uint32_t bits = h.biBitCount;
  const bool sameSize = pixels.width == layout.width && pixels.height == layout.rows;
  const bool rle = h.biCompression == kBiRle8 || h.biCompression == kBiRle4;

  // The info block: header and masks as the original has them, then the colour table.
  std::vector<std::uint8_t> info(infoBlock.begin(), infoBlock.begin() + layout.colourTableOffset);
  // Direct-colour bitmaps may carry a colour table too, and it is copied as it was, since
  // EncodePixelsLike makes a table only for palette images.
  if (bits <= 8) {
    info.insert(info.end(), pixels.colourTable.begin(), pixels.colourTable.end());
  } else {
    info.insert(info.end(), infoBlock.begin() + layout.colourTableOffset,
                infoBlock.begin() + layout.infoBlockSize);
  }
  StoreLe32(info.data() + kBiWidth, pixels.width);
  // A top-down height is stored negative; going through 64 bits makes the negation well defined,
  // and 10 rows become 0xFFFFFFF6.
  StoreLe32(info.data() + kBiHeight,
            layout.topDown ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(pixels.height))
                           : pixels.height);
  const auto pixelBytes = static_cast<std::uint32_t>(pixels.pixels.size());
  // RLE data's size is always in the header; plain pixels' only where the original gave it.
  if (rle || (!sameSize && h.biSizeImage != 0)) StoreLe32(info.data() + kBiSizeImage, pixelBytes);
  const auto tableEntries =
      static_cast<std::uint32_t>(pixels.colourTable.size() / kColourEntrySize);
  // Written only when the count changes, so a header that leaves biClrUsed at 0 keeps it while the
  // table has the same number of entries.
  if (bits <= 8 && tableEntries != layout.colourCount)
    StoreLe32(info.data() + kBiClrUsed, tableEntries);

  const auto infoSize = static_cast<std::uint32_t>(info.size());
  // Summed in 64 bits so that the limit is tested on the true total. The trailing bytes count as
  // well, because bfSize may have to cover them.
  const std::uint64_t newLength = std::uint64_t{kFileHeaderSize} + infoSize + pixelBytes;
  if (newLength + trailing.size() > UINT32_MAX) {
    refusals->push_back({MessageId::kBitmapTooLarge});
    return false;
  }
  // bfSize counted the bitmap, or the whole entry; anything else stays as it was.
  std::uint32_t bfSize = LoadLe32(bitmap.data() + kBfSize);
  if (bfSize == length) {
    bfSize = static_cast<std::uint32_t>(newLength);
  } else if (bfSize == originalEntry.size()) {
    bfSize = static_cast<std::uint32_t>(newLength + trailing.size());
  }
  std::uint8_t fileHeader[kFileHeaderSize];
  StoreFileHeader(fileHeader, bfSize,
                  Follow(LoadLe32(bitmap.data() + kBfOffBits),
                         kFileHeaderSize + layout.infoBlockSize, kFileHeaderSize + infoSize));
  // The reserved fields are the original's too.
  std::copy_n(bitmap.begin() + kBfSize + 4, kBfOffBits - kBfSize - 4, fileHeader + kBfSize + 4);

  out->reserve(static_cast<std::size_t>(newLength) + trailing.size());
  out->insert(out->end(), fileHeader, fileHeader + kFileHeaderSize);
  out->insert(out->end(), info.begin(), info.end());
  out->insert(out->end(), pixels.pixels.begin(), pixels.pixels.end());
  out->insert(out->end(), trailing.begin(), trailing.end());
  // The result must parse, and to exactly the length computed here; otherwise the parser would
  // draw the line between bitmap and trailing bytes elsewhere.
  const std::optional<ParsedBitmap> written = ParseBitmap(*out);
  if (!written || written->file.size() != newLength) {
    out->clear();
    refusals->push_back({MessageId::kBitmapNotReadBack});
    return false;
  }
  return true;
}

bool ReencodeBitmap(std::span<const std::uint8_t> original, const Picture& edit,
                    const ReencodeOptions& options, std::vector<std::uint8_t>* out,
                    std::vector<ReencodeRefusal>* refusals) {
  // The original must not lie in *out, which is emptied before the original is parsed. The parsed
  // form points into the original's bytes, so they must stay in place until the call returns.
  out->clear();
  const std::optional<ParsedBitmap> parsed = ParseBitmap(original);
  if (!parsed) {
    refusals->push_back({MessageId::kOriginalNotBitmap});
    return false;
  }
  Picture before;
  MessageId why = MessageId::kNone;
  // This picture must come from the same decoder the user's copy would, as equality with it
  // decides which pixels keep their stored bits.
  if (!DecodeBitmapPicture(*parsed, &before, &why)) {
    refusals->push_back({MessageId::kOriginalNotDecodable, {}, why});
    return false;
  }
  // Has to come before the encoding, which assumes a palette edit with few enough colours.
  std::vector<ReencodeRefusal> misfits = CheckEditFits(*parsed, before, edit, options);
  if (!misfits.empty()) {
    refusals->insert(refusals->end(), misfits.begin(), misfits.end());
    return false;
  }
  ReencodedPixels pixels;
  if (!EncodePixelsLike(*parsed, before, edit, &pixels)) {
    refusals->push_back({MessageId::kOriginalNotDecodable});
    return false;
  }
  // The whole original is passed, not just the parsed bitmap, so that bytes after the bitmap
  // survive.
  return AssembleBitmapLike(original, *parsed, pixels, out, refusals);
}

}  // namespace marivent
