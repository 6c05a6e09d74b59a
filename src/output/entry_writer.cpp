#include "output/entry_writer.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "core/memory.h"
#include "core/platform.h"
#include "output/content_kinds.h"
#include "output/bmp_writer.h"
#include "output/image_writer.h"
#include "output/png_encoder.h"
#include "stream/stream_window.h"
#include "paths/output_path.h"

namespace marivent {
namespace {

constexpr std::uint32_t kCopyBlockSize = 0x80000;

// The message of a content test whose stream operation failed.
MessageId CheckFailedMessage(ContentKind kind) {
  switch (kind) {
    case ContentKind::kPng:
      return MessageId::kPngTestFailed;
    case ContentKind::kOgg:
      return MessageId::kOggTestFailed;
    case ContentKind::kWave:
      return MessageId::kWaveTestFailed;
    default:
      return MessageId::kBitmapTestFailed;
  }
}

// Prepares the copy of the window, which starts at source's current position,
// to a new file for the entry.
bool StartCopy(PathManager& paths, const char* entryName, const char* extension, Stream& source,
               std::uint64_t position, std::uint64_t window, JobMonitor& monitor,
               ErrorContext& errors, PendingWrite* write, platform::WholeFile* ahead) {
  // A memory stream's bytes are written from where they are. The copy buffer is
  // still taken, so that running out of memory ends every entry the same way;
  // untouched, it costs no memory.
  write->inMemory = WindowInMemory(source, position, window);
  write->copyBuffer = AllocBlock(kCopyBlockSize);
  if (!write->copyBuffer) {
    errors.SetMemoryError(MessageId::kPurposeCopyBuffer, kCopyBlockSize);
    return false;
  }
  // A small copy whose bytes are at hand is written before it is named, and
  // so done here: the job writes such entries on its own thread.
  std::optional<platform::WholeFile> own;
  platform::WholeFile* whole = nullptr;
  if (write->inMemory && window < kSmallEntry) {
    if (ahead != nullptr && ahead->Holds(write->inMemory->data(), window)) {
      whole = ahead;
    } else {
      whole = &own.emplace(write->inMemory->data(), window);
    }
  }
  TakenOutput taken = TakeOutputFile(paths, entryName, extension, whole);
  if (taken.skipped) return true;  // no file: nothing to write
  if (whole != nullptr && (taken.whole || whole->writeFailed())) {
    monitor.ShowDestination(taken.naming.path.c_str());
    if (!taken.whole) {
      errors.SetError(MessageId::kOutputWriteFailed);
      errors.SetSystemError(platform::LastSystemError());
      return false;
    }
    monitor.AddFilesWritten(1, window);
    return true;
  }
  if (!taken.file) {
    RecordTakeFailure(
        taken,
        {MessageId::kOutputStreamNotBuilt, MessageId::kOutputNotCreated, MessageId::kNoOutputName},
        errors);
    return false;
  }
  monitor.ShowDestination(taken.file->path().c_str());
  write->kind = PendingWrite::Kind::kCopy;
  write->file = std::move(taken.file);
  write->replaces = taken.replaces;
  write->source = &source;
  write->window = window;
  return true;
}

bool FinishCopy(PendingWrite& write, JobMonitor& monitor, ErrorContext& errors) {
  // Any failure from here on drops the file with the record, which removes
  // it: no entry is left cut short under its name.
  Stream& output = write.file->stream();
  for (std::uint64_t done = 0; done < write.window;) {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(write.window - done, kCopyBlockSize));
    const std::uint8_t* data = write.copyBuffer.get();
    if (write.inMemory) {
      data = write.inMemory->data() + done;
    } else if (write.source->Read(write.copyBuffer.get(), n) != n) {
      errors.SetError(MessageId::kEntryReadFailed);
      errors.SetSystemError(platform::LastSystemError());
      return false;
    }
    if (output.Write(data, n) != n) {
      errors.SetError(MessageId::kOutputWriteFailed);
      errors.SetSystemError(platform::LastSystemError());
      return false;
    }
    done += n;
  }
  return CommitEntryWrite(write, monitor, errors, MessageId::kOutputWriteFailed, nullptr);
}

// The content tests on a resolved window.
bool RecognizeResolved(Stream& source, std::uint64_t window, EntryContent* content,
                       ErrorContext& errors) {
  const ContentTest* failedTest = nullptr;
  content->test = RecognizeContent(source, window, &failedTest, &content->bitmap);
  if (failedTest == nullptr) return true;
  errors.SetError(CheckFailedMessage(failedTest->kind));
  return false;
}

// The window from the source's position; false, with the message recorded, when it cannot be read.
bool ResolveEntryWindow(Stream& source, std::uint64_t* window, std::uint64_t* position,
                        ErrorContext& errors) {
  switch (ResolveWindow(source, *window, position, window)) {
    case WindowStatus::kUnreadable:
      errors.SetError(MessageId::kEntrySizeUnreadable);
      return false;
    case WindowStatus::kBeyondEnd:
      errors.SetError(MessageId::kEntryOffsetBeyondSize);
      return false;
    case WindowStatus::kOk:
      break;
  }
  return true;
}

// raw: copied as it is, whatever the content tests would make of it. Fills
// *write up to the created file.
bool StartWrite(bool raw, PathManager& paths, const char* entryName, Stream& source,
                std::uint64_t window, const EntryContent* known, JobMonitor& monitor,
                ErrorContext& errors, PendingWrite* write, platform::WholeFile* ahead = nullptr) {
  if (entryName == nullptr) return false;
  std::uint64_t position = 0;
  if (!ResolveEntryWindow(source, &window, &position, errors)) return false;
  // Whatever happened, the source goes back to where it was: the window's start.
  PositionRestorer restorer(source, position);

  if (raw)
    return StartCopy(paths, entryName, nullptr, source, position, window, monitor, errors, write,
                     ahead);
  EntryContent asked;
  if (known == nullptr) {
    if (!RecognizeResolved(source, window, &asked, errors)) return false;
    known = &asked;
  }
  if (known->test != nullptr && known->test->kind == ContentKind::kBitmap) {
    return StartImageEntry(paths, entryName, source, window, known->bitmap, monitor, errors, write);
  }
  return StartCopy(paths, entryName, known->test != nullptr ? known->test->extension : nullptr,
                   source, position, window, monitor, errors, write, ahead);
}

// The whole write on this thread; the source is left where it was. The output
// file is closed before, by the writer that took it.
bool WriteEntryAs(bool raw, PathManager& paths, const char* entryName, Stream& source,
                  std::uint64_t window, const EntryContent* content, JobMonitor& monitor,
                  ErrorContext& errors) {
  std::uint64_t start = 0;
  const bool known = source.Tell(&start);
  PendingWrite write;
  const bool written =
      StartWrite(raw, paths, entryName, source, window, content, monitor, errors, &write) &&
      (write.file == nullptr || FinishEntryWrite(write, monitor, errors));
  write.file.reset();
  if (known) PositionRestorer(source, start).Restore();
  return written;
}

}  // namespace

bool RecognizeEntry(Stream& source, std::uint64_t window, EntryContent* content,
                    ErrorContext& errors) {
  *content = EntryContent();
  std::uint64_t position = 0;
  if (!ResolveEntryWindow(source, &window, &position, errors)) return false;
  return RecognizeResolved(source, window, content, errors);
}

bool StartWriteEntry(WriteForm form, PathManager& paths, const char* entryName, Stream& source,
                     std::uint64_t window, const EntryContent* content, JobMonitor& monitor,
                     ErrorContext& errors, std::unique_ptr<PendingWrite>* pending,
                     platform::WholeFile* ahead) {
  const bool raw = form == WriteForm::kRaw;
  if (pending == nullptr)
    return WriteEntryAs(raw, paths, entryName, source, window, content, monitor, errors);
  PendingWrite write;
  if (!StartWrite(raw, paths, entryName, source, window, content, monitor, errors, &write, ahead))
    return false;
  if (write.file == nullptr) return true;  // skipped
  auto* record = new (std::nothrow) PendingWrite();
  // Without memory for the record, the write is done here.
  if (record == nullptr) return FinishEntryWrite(write, monitor, errors);
  *record = std::move(write);
  pending->reset(record);
  return true;
}

namespace {

// What the file holds: a copy its window, an image what its writer wrote
// (known to the stream, so that no file is looked up again).
std::uint64_t WrittenBytes(PendingWrite& write) {
  if (write.kind == PendingWrite::Kind::kCopy) return write.window;
  std::uint64_t size = 0;
  return write.file->stream().Tell(&size) ? size : 0;
}

}  // namespace

bool CommitEntryWrite(PendingWrite& write, JobMonitor& monitor, ErrorContext& errors,
                      MessageId message, const char* detail) {
  const std::uint64_t bytes = WrittenBytes(write);
  if (!write.file->Commit(write.replaces)) {
    if (detail != nullptr) {
      errors.SetError(message, detail);
    } else {
      errors.SetError(message);
    }
    errors.SetSystemError(platform::LastSystemError());
    return false;
  }
  monitor.AddFilesWritten(1, bytes);
  return true;
}

bool FinishEntryWrite(PendingWrite& write, JobMonitor& monitor, ErrorContext& errors) {
  if (write.kind == PendingWrite::Kind::kCopy) return FinishCopy(write, monitor, errors);
  return FinishImageEntry(write, monitor, errors);
}

std::uint64_t FinishEntryMemory(const PendingWrite& write, unsigned threads) {
  switch (write.kind) {
    case PendingWrite::Kind::kCopy:
      return write.inMemory ? 0 : kCopyBlockSize;
    case PendingWrite::Kind::kBmp:
      return write.bitmap ? BmpWriteMemory(write.bitmap->layout) : 3 * write.window;
    case PendingWrite::Kind::kPng:
      return write.bitmap ? PngEncodeMemory(write.bitmap->layout, write.level, threads)
                          : 3 * write.window;
  }
  return 0;
}

std::uint64_t KeptEntryMemory(const PendingWrite& write, unsigned threads) {
  return write.kind == PendingWrite::Kind::kPng ? PngCompressorsMemory(write.level, threads) : 0;
}

bool WriteEntry(PathManager& paths, const char* entryName, Stream& source, std::uint64_t window,
                JobMonitor& monitor, ErrorContext& errors) {
  return WriteEntryAs(false, paths, entryName, source, window, nullptr, monitor, errors);
}

}  // namespace marivent
