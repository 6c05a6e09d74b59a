// extract's walk over one archive's entries, on the one walk (WalkArchive):
// each entry is decoded, expanded into a sub-folder when it is itself an
// archive, and written otherwise. It keeps the error context's name stack and
// the path manager's entry folders in step with the nesting, counts progress,
// honours pause and stop between entries, and reports every failed entry as
// one line, so that one damaged entry does not end the archive. With a
// parallel walk, workers decode the larger entries ahead of it and write
// what it names.
//
// Runs on the worker thread. The expander borrows its stream, which must
// outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/arc_reader.h"
#include "core/error_context.h"
#include "core/job_monitor.h"
#include "core/memory.h"
#include "job/archive_walk.h"
#include "job/entry_filter.h"
#include "job/parallel_walk.h"
#include "job/walk_limits.h"
#include "paths/path_manager.h"
#include "stream/stream.h"

namespace marivent {

// How a walk treats entries. The defaults convert every entry.
struct WalkOptions {
  // Every entry is copied as decoded under its own name (no content tests, no
  // extension), and nested archives are copied as files instead of being
  // expanded.
  bool raw = false;
  // What becomes of an entry whose output file exists already.
  ExistingFiles existing = ExistingFiles::kRename;
  // The files created by the whole run, when it runs one job per input
  // (shared by their copies of these options); null gives each job its own.
  std::shared_ptr<CreatedFiles> createdByRun;
  // An entry the filter does not select is neither decoded nor reported, and
  // leaves the entry counters (they count what was picked); a nested archive is expanded only when some of its
  // entries can be selected (EntryFilter::MaySelectEntriesOf).
  EntryFilter filter;
  // Checked for each entry before it is converted, in entry order.
  WalkLimits limits;
};

// The record comes from MemAlloc, so that its allocation can fail in a test.
class ArcExpander : public MemAllocated {
 public:
  ~ArcExpander();
  ArcExpander(const ArcExpander&) = delete;
  ArcExpander& operator=(const ArcExpander&) = delete;

  // Walks every entry; entries' own failures are reported through the
  // monitor as they happen, and the name stack and the entry folders are left
  // as the walk found them. Afterwards the error context is clear.
  void Run(PathManager& paths, JobMonitor& monitor, ErrorContext& errors);

  // Borrowed; must outlive the walk. Without a call, the defaults apply.
  void SetWalkOptions(const WalkOptions& options) { options_ = &options; }
  // Entries' bytes are then written by parallel's workers; the monitor given
  // to Run must be parallel's. Borrowed; null (the default) writes each entry
  // in turn.
  void SetParallelWalk(ParallelWalk* parallel) { parallel_ = parallel; }
  // The input archive's reader: what a salvaging read refused of its index.
  const ArcReader& GetReader() const { return *reader_; }

 private:
  friend std::unique_ptr<ArcExpander> CreateArcExpander(Stream& stream, std::uint64_t length,
                                                        ErrorContext& errors, IndexReading reading);
  friend bool DestroyArcExpander(std::unique_ptr<ArcExpander> expander, ErrorContext& errors);
  ArcExpander() = default;

  class Extractor;

  std::unique_ptr<ArcReader> reader_;
  const WalkOptions* options_ = nullptr;
  ParallelWalk* parallel_ = nullptr;
};

// The archive is length bytes of stream from its current position
// (kRestOfStream: all of it), its index read as reading says. Null when the
// data is not an archive (nothing recorded) or on a failure (recorded in
// errors).
std::unique_ptr<ArcExpander> CreateArcExpander(Stream& stream, std::uint64_t length,
                                               ErrorContext& errors,
                                               IndexReading reading = IndexReading::kStrict);

// Frees the expander and puts the stream back where the archive starts; false
// (with a message) when that fails.
bool DestroyArcExpander(std::unique_ptr<ArcExpander> expander, ErrorContext& errors);

}  // namespace marivent
