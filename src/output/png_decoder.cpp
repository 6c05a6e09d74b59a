#include "output/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "core/checked.h"

namespace marivent {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Everything libpng's callbacks and the jump back need, kept outside the
// frames libpng may jump across. fault is what a jump back means: the part
// being read when libpng gave up, unless a callback knew better.
struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  MessageId fault = MessageId::kPngHeaderDamaged;
};

// libpng's own words are English only, and say no more to a user than which
// part of the file is damaged.
[[noreturn]] void DecodeError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void DecodeWarning(png_structp, png_const_charp) {}

[[noreturn]] void Fail(png_structp png, ReadState* state, MessageId fault) {
  state->fault = fault;
  png_longjmp(png, 1);
}

void ReadBytes(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes.size() - state->at < length) Fail(png, state, MessageId::kImageCutShort);
  std::memcpy(out, state->bytes.data() + state->at, length);
  state->at += length;
}

// The calls between setjmp and the end; libpng may longjmp out of any of them.
// The picture's block and the row table are allocated by the caller's
// callback so that no object with a destructor is made here.
struct Decoding {
  Picture* out;
  MemBlock<png_bytep>* rows;
};

void ReadImage(png_structp png, png_infop info, ReadState* state, const Decoding& decoding) {
  png_set_read_fn(png, state, ReadBytes);
  // A bitmap's rows are at most 32 bits of bytes; the picture's own check
  // below refuses anything larger before it is allocated.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Only the pixels are wanted. Text, profiles and the like are skipped
  // unread: libpng allocates such a chunk's declared length (up to 2 GiB)
  // before it finds that the file ends, and its own limit is only a warning.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  state->fault = MessageId::kPngHeaderDamaged;
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) Fail(png, state, state->fault);
  if (!AllocatePicture(decoding.out, width, height)) Fail(png, state, MessageId::kOutOfMemory);
  *decoding.rows = AllocBlock<png_bytep>(height);
  if (!*decoding.rows) Fail(png, state, MessageId::kOutOfMemory);
  for (png_uint_32 y = 0; y < height; ++y) (*decoding.rows)[y] = decoding.out->Pixel(0, y);
  state->fault = MessageId::kPngImageDataDamaged;
  png_read_image(png, decoding.rows->get());
  state->fault = MessageId::kPngEndDamaged;
  png_read_end(png, nullptr);
}

}  // namespace

bool HasPngSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kPngSignature &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

bool DecodePng(std::span<const std::uint8_t> bytes, Picture* out, MessageId* reason) {
  *out = Picture();
  if (!HasPngSignature(bytes)) {
    if (reason != nullptr) *reason = MessageId::kPngHeaderDamaged;
    return false;
  }
  ReadState state;
  state.bytes = bytes;
  MemBlock<png_bytep> rows;
  const Decoding decoding{out, &rows};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, DecodeError, DecodeWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;  // read after libpng may have jumped back
  if (info == nullptr) {
    state.fault = MessageId::kOutOfMemory;
  } else if (setjmp(png_jmpbuf(png)) == 0) {
    ReadImage(png, info, &state, decoding);
    ok = true;
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (!ok) {
    *out = Picture();
    if (reason != nullptr) *reason = state.fault;
    return false;
  }
  const std::size_t size = out->size();
  const std::uint8_t* pixels = out->rgba.get();
  for (std::size_t i = 3; i < size && !out->alpha; i += 4) out->alpha = pixels[i] != 255;
  return true;
}

}  // namespace marivent
