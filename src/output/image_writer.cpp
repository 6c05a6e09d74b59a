#include "output/image_writer.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/memory.h"
#include "core/platform.h"
#include "output/bitmap.h"
#include "output/bitmap_loader.h"
#include "output/bmp_writer.h"
#include "output/entry_writer.h"
#include "output/pixel_fault.h"
#include "output/png_encoder.h"
#include "paths/output_path.h"
#include "stream/buffered_stream.h"

namespace marivent {
namespace {

constexpr std::size_t kOutputBufferSize = 256 * 1024;

// Gives a write whose caller had no parsed bitmap the one at its source (in
// a block of its own unless the source is a memory stream). False for an
// input/output or memory problem; no bitmap leaves write->bitmap empty.
bool LoadSourceBitmap(PendingWrite* write, bool* seekBackFailed) {
  LoadedBitmap loaded = LoadBitmapFromStream(*write->source, write->window);
  write->bitmap = loaded.bitmap;
  write->loaded = std::move(loaded.image);
  *seekBackFailed = loaded.seekBackFailed;
  return !loaded.failed;
}

}  // namespace

bool StartImageEntry(PathManager& paths, const char* entryName, Stream& source,
                     std::uint64_t window, const std::optional<ParsedBitmap>& bitmap,
                     JobMonitor& monitor, ErrorContext& errors, PendingWrite* write) {
  if (entryName == nullptr) return false;
  write->source = &source;
  write->window = window;
  write->bitmap = bitmap;
  OutputFormat format = monitor.GetOutputFormat();
  if (format == OutputFormat::kPngForAlpha) {
    bool seekBackFailed = false;
    if (!write->bitmap && (!LoadSourceBitmap(write, &seekBackFailed) || seekBackFailed)) {
      errors.SetError(MessageId::kAlphaTestFailed);
      return false;
    }
    format =
        write->bitmap && BitmapHasAlpha(*write->bitmap) ? OutputFormat::kPng : OutputFormat::kBmp;
  }
  // A front end's answer outside the enumeration.
  if (format != OutputFormat::kPng && format != OutputFormat::kBmp) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(format));
    errors.SetError(MessageId::kUnknownFormat, digits);
    return false;
  }

  TakenOutput taken =
      TakeOutputFile(paths, entryName, format == OutputFormat::kPng ? ".png" : ".bmp");
  if (taken.skipped) return true;  // no file: nothing to write
  if (!taken.file) {
    RecordTakeFailure(
        taken,
        {MessageId::kImageStreamNotBuilt, MessageId::kImageNotCreated, MessageId::kNoImagePath},
        errors);
    return false;
  }
  monitor.ShowDestination(taken.file->path().c_str());
  write->kind = format == OutputFormat::kPng ? PendingWrite::Kind::kPng : PendingWrite::Kind::kBmp;
  write->file = std::move(taken.file);
  write->replaces = taken.replaces;
  if (format == OutputFormat::kPng) write->level = monitor.GetCompressionLevel();
  return true;
}

bool FinishImageEntry(PendingWrite& write, JobMonitor& monitor, ErrorContext& errors) {
  // The encoders write in small pieces (a PNG chunk's header, its data, its
  // CRC); gathered, they reach the file in a few large writes. Without memory
  // for the buffer they go straight to the file.
  MemBlock<> gathered = AllocBlock(kOutputBufferSize);
  const std::uint64_t failuresBefore = MemAllocFailuresOnThisThread();
  BufferedStream buffered(write.file->stream(), {gathered.get(), gathered ? kOutputBufferSize : 0});
  bool seekBackFailed = false;
  const bool loaded = write.bitmap || (LoadSourceBitmap(&write, &seekBackFailed) && write.bitmap);
  // A PNG is only taken once its source is back where it was.
  const bool encoded =
      loaded && (write.kind == PendingWrite::Kind::kPng
                     ? EncodePng(buffered, *write.bitmap, write.level) && !seekBackFailed
                     : WriteBmp(buffered, *write.bitmap));
  // A file that failed is dropped with the record, which removes it. What
  // it gathered is not written, so that a failure before the first large
  // write leaves the file empty, and the write may run again.
  if (!encoded) buffered.Drop();
  const bool drained = buffered.Drain();
  if (!encoded || !drained) {
    errors.SetError(MessageId::kImageWriteFailed, write.file->path().c_str());
    // Only a write that fell short has a reason from the system: the thread's
    // last one is otherwise some earlier failure, such as a taken name. The
    // encoders' own memory (an RLE bitmap expanded, PNG's working rows) is
    // the other reason there is; without either, the pixel data are damaged,
    // and what is wrong with them is the reason.
    if (!drained) {
      errors.SetSystemError(platform::LastSystemError());
    } else if (MemAllocFailuresOnThisThread() != failuresBefore) {
      errors.SetSystemError(platform::OutOfMemoryError());
    } else if (write.bitmap) {
      errors.SetReason(PixelDataFault(*write.bitmap));
    }
    return false;
  }
  return CommitEntryWrite(write, monitor, errors, MessageId::kImageWriteFailed,
                          write.file->path().c_str());
}

bool WriteImageEntry(PathManager& paths, const char* entryName, Stream& source,
                     std::uint64_t window, JobMonitor& monitor, ErrorContext& errors) {
  PendingWrite write;
  return StartImageEntry(paths, entryName, source, window, std::nullopt, monitor, errors, &write) &&
         FinishImageEntry(write, monitor, errors);
}

}  // namespace marivent
