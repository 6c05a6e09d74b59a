// Any bytes as a file an image editor left in an extracted folder: the
// edited-image reader takes it or refuses it with a reason (a size past the
// pixel limit from its headers alone, before anything is decoded), and
// whatever they take is written back into a bitmap of one of several forms (palette
// RLE, top-down palette, 16-bit masks, 24-bit, 32-bit alpha), each either
// refused with its reasons or read back by the program's own reader at the
// edit's size, and with the edit's very pixels where the form holds them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/messages.h"
#include "fixtures/bitmap_builder.h"
#include "fuzz_check.h"
#include "output/bitmap_picture.h"
#include "edit/edited_image.h"
#include "output/bitmap_reencode.h"

namespace {

using namespace marivent;
using marivent::testing::BitmapBuilder;
using Bytes = std::vector<std::uint8_t>;

// Headers may promise 2^31 x 2^31 pixels; larger images run the same code
// with larger numbers, so the limit keeps the target fast (the test
// suites' images, 127 x 64 the largest, stay within it).
constexpr std::uint64_t kMaxPixels = 1u << 14;

struct Original {
  Bytes bitmap;
  bool exact;  // every colour it accepts reads back unchanged
};

const std::vector<Original>& Originals() {
  static const std::vector<Original> originals = {
      {BitmapBuilder(3, 2, 4).Compression(2).PixelData({3, 0x12, 0, 0, 2, 0x33, 0, 1}).Build(),
       true},
      {BitmapBuilder(3, -2, 8).Fill([](auto x, auto y) { return x + 7 * y; }).Build(), true},
      {BitmapBuilder(3, 2, 16)
           .Masks(0xF800, 0x07E0, 0x001F)
           .Fill([](auto x, auto) { return x * 0x1111u; })
           .Build(),
       false},
      {BitmapBuilder(3, 2, 24).Fill([](auto x, auto y) { return x * 0x10203u + y; }).Build(), true},
      {BitmapBuilder(3, 2, 32).Fill([](auto x, auto) { return (x * 80) << 24 | x; }).Build(), true},
  };
  return originals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Picture edit;
  const EditResult refused = DecodeEditedImage(bytes, kMaxPixels, nullptr, &edit);
  if (!refused.empty()) {
    FUZZ_CHECK(!edit.rgba && edit.width == 0);
    for (const EditRefusal& refusal : refused) {
      FUZZ_CHECK(!FormatMessage(refusal.message, Language::kEnglish).empty());
    }
    return 0;
  }
  FUZZ_CHECK(edit.rgba && edit.width != 0 && edit.height != 0);
  bool alpha = false;
  bool transparent = true;  // a 32-bit bitmap whose alpha is 0 throughout counts as having none
  for (std::size_t i = 3; i < edit.size(); i += 4) {
    alpha = alpha || edit.rgba[i] != 255;
    transparent = transparent && edit.rgba[i] == 0;
  }
  FUZZ_CHECK(alpha == edit.alpha);
  FUZZ_CHECK(std::uint64_t{edit.width} * edit.height <= kMaxPixels);

  // One original an input, chosen by its size: every original meets every
  // kind of edit over a run, at a fifth of the cost of trying all five.
  const Original& original = Originals()[size % Originals().size()];
  Bytes out;
  std::vector<ReencodeRefusal> refusals;
  if (!ReencodeBitmap(original.bitmap, edit, {true}, &out, &refusals)) {
    FUZZ_CHECK(!refusals.empty() && out.empty());
    return 0;
  }
  FUZZ_CHECK(refusals.empty());
  Picture back;
  const std::optional<ParsedBitmap> written = ParseBitmap(out);
  FUZZ_CHECK(written && DecodeBitmapPicture(*written, &back));
  FUZZ_CHECK(back.width == edit.width && back.height == edit.height);
  if (original.exact && !transparent) FUZZ_CHECK(SamePixels(back, edit));
  return 0;
}
