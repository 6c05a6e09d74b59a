// Writes one decoded archive entry as a file: PNG, Ogg and RIFF-WAVE content is
// copied with its extension, bitmaps go to the image writer, anything else is
// copied unchanged under the entry's own name. Content is told from headers only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error_context.h"
#include "core/memory.h"
#include "core/job_monitor.h"
#include "output/bitmap.h"
#include "output/content_kinds.h"
#include "paths/path_manager.h"
#include "stream/output_file.h"
#include "stream/stream.h"

namespace marivent {

// Entries below this many bytes are written by the job's own thread, which
// hands larger ones over to workers: a small copy costs less than its
// hand-over.
constexpr std::uint32_t kSmallEntry = 64 * 1024;

// The window is window bytes from source's current position (kRestOfStream:
// to the end). The source is left where it was.
bool WriteEntry(PathManager& paths, const char* entryName, Stream& source, std::uint64_t window,
                JobMonitor& monitor, ErrorContext& errors);

// What the content tests made of an entry: the test that took it (null:
// data) and, for a bitmap whose bytes lie in memory, its parsed form, which
// points into them. Asked once, it goes with the entry to its writer.
struct EntryContent {
  const ContentTest* test = nullptr;
  std::optional<ParsedBitmap> bitmap;
};

// The content tests on the window, as WriteEntry makes them. False, with the
// message recorded, when the window cannot be read or a test's stream
// operation failed. The source is left where it was.
bool RecognizeEntry(Stream& source, std::uint64_t window, EntryContent* content,
                    ErrorContext& errors);

// What is left of an entry's write once its output file is named and
// created: its bytes. It borrows the source stream (and the block a parsed
// bitmap points into), which nobody else may use until FinishEntryWrite
// returns; it may be finished on another thread.
struct PendingWrite {
  enum class Kind { kCopy, kBmp, kPng };
  Kind kind = Kind::kCopy;
  std::unique_ptr<OutputFile> file;  // the created file, open; dropped uncommitted, it is removed
  Stream* source = nullptr;          // at the window's start
  std::uint64_t window = 0;
  std::optional<std::span<const std::uint8_t>>
      inMemory;                        // a copy's bytes, when the source holds them
  std::optional<ParsedBitmap> bitmap;  // an image's bitmap, in the source's block or in loaded
  BitmapImage loaded;                  // the block the bitmap of a source without one was read into
  MemBlock<> copyBuffer;
  int level = 0;          // PNG compression level
  bool replaces = false;  // file goes over an earlier run's file when committed
};

// Ends a write whose bytes are all in write.file: commits it, and counts it
// once it has its name. A replacement first reaches the disk and is moved
// over the earlier file. When the commit fails (the close reports a late
// write error, say), message and detail are recorded with the system's
// reason, the file is removed, an earlier file stays, and the answer is false.
bool CommitEntryWrite(PendingWrite& write, JobMonitor& monitor, ErrorContext& errors,
                      MessageId message, const char* detail);

// How an entry is written: converted by its content (a bitmap as BMP or PNG,
// other known kinds copied with their extension), or copied raw under its own
// name, whatever it holds.
enum class WriteForm { kConverted, kRaw };

// WriteEntry in the form asked for up to the creation of the output file: the
// content tests (unless content, RecognizeEntry's answer on the same window,
// is given; raw writes need none), the name, ShowDestination and the file.
// When that succeeds and pending is not null, the rest is left in *pending;
// otherwise the whole write is done here and *pending stays empty. An entry
// the naming skips (its file exists, ExistingFiles::kSkip) succeeds with
// *pending empty.
// ahead: the window's bytes written ahead (platform::WholeFile::WriteAhead),
// which a copy of them takes; any other write leaves it.
bool StartWriteEntry(WriteForm form, PathManager& paths, const char* entryName, Stream& source,
                     std::uint64_t window, const EntryContent* content, JobMonitor& monitor,
                     ErrorContext& errors, std::unique_ptr<PendingWrite>* pending,
                     platform::WholeFile* ahead = nullptr);

// Writes the bytes and commits them (CommitEntryWrite). Failures are
// recorded as WriteEntry records them; the file is removed when the record
// goes.
bool FinishEntryWrite(PendingWrite& write, JobMonitor& monitor, ErrorContext& errors);

// The most memory FinishEntryWrite holds beyond the entry's own bytes (and a
// few hundred KiB of buffers), at most threads deflating its pieces at once:
// what an RLE bitmap expands to, a PNG's working forms (its compressors are
// KeptEntryMemory's). A bitmap still to be loaded from its source is counted
// three times its window.
std::uint64_t FinishEntryMemory(const PendingWrite& write, unsigned threads);

// What stays in memory once writes like this one have run on threads at
// once, until ReleaseKeptCompressors: a PNG's compressors, kept for the next
// image. Every write of one kind and level keeps the same, so a job counts it
// once for each level.
std::uint64_t KeptEntryMemory(const PendingWrite& write, unsigned threads);

}  // namespace marivent
