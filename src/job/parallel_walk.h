// The parallel side of a conversion job: entries' bytes are written by a pool
// of workers while the job's thread walks on, and everything the front end
// sees still reaches it in the order of the sequential walk.
//
// Threads: the job's thread walks, names and creates each output file (so the
// next entry's naming sees it), then hands the rest of the write over with
// Submit. The walk talks to monitor(), a monitor of its own that records every
// report and counter step, and passes questions (stop, pause, format, level)
// on at once.
// A worker records the calls of its write in a place reserved for it; the
// job's thread passes the records on to the front end's monitor, oldest
// first, up to the first write still running, so no callback ever runs on a
// worker. Pause and stop reach the walk only; a pause holds the walk, so no
// worker starts another entry, and the writes already handed over finish.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "core/job_monitor.h"
#include "core/platform.h"
#include "core/work_pool.h"
#include "output/entry_writer.h"

namespace marivent {

// Decoded entries and writes in progress stay below this, whatever the
// number of workers; an entry larger than it is written alone.
constexpr std::uint64_t kJobMemoryBudget =
    (sizeof(void*) == 4 ? 256u : 512u) * std::uint64_t{1024 * 1024};

// Entries below kSmallEntry decoded bytes (output/entry_writer.h) are
// decoded by the workers in batches, and their bytes written ahead into
// files without a name, which the walk names in its turn; they are written
// by the walk itself unless they become PNG: handing their writes over to a
// worker one at a time would cost more than the work.
// A batch: at most so many small entries, of about as many bytes as a few large ones.
constexpr std::size_t kBatchEntries = 16;
constexpr std::uint64_t kBatchBytes = 4 * kSmallEntry;
// Small entries decoded ahead of the walk at most.
constexpr std::size_t kSmallAhead = 8 * kBatchEntries;

// One monitor call, as recorded.
struct MonitorEvent {
  enum class Kind {
    kShowSource,
    kShowDestination,
    kReportError,
    kArchivesTotal,  // n is the new total
    kArchivesDone,
    kEntriesTotal,
    kEntriesDone,
    kFilesWritten,
    kStopTaken,
  };
  Kind kind;
  std::uint32_t n = 0;      // a count, or a message's system error
  std::uint64_t bytes = 0;  // of the files kFilesWritten counts
  std::string text;         // a path
  Message message;          // the message reported
  std::string name;         // the file name of a message
  bool hasText = false;
  bool hasName = false;
};

class ParallelWalk {
 public:
  ParallelWalk(unsigned workers, JobMonitor& target, std::uint64_t budget = kJobMemoryBudget);
  // Waits for every write handed over and passes everything on.
  ~ParallelWalk();
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  // The monitor the walk reports through (job's thread only).
  JobMonitor& monitor();
  WorkPool& pool() { return pool_; }

  // Bytes of the budget held for memory that moves with an entry (its
  // decoded bytes, from a worker's decoding to its write); given back when
  // the share goes.
  class Share {
   public:
    Share() = default;
    Share(ParallelWalk* walk, std::uint64_t bytes) : walk_(walk), bytes_(bytes) {}
    ~Share() { GiveBack(bytes_); }
    Share(Share&& other) noexcept : walk_(other.walk_), bytes_(other.bytes_) { other.bytes_ = 0; }
    Share& operator=(Share&& other) noexcept;
    std::uint64_t bytes() const { return bytes_; }
    // Keeps bytes of the share and gives the rest back.
    void ShrinkTo(std::uint64_t bytes);

   private:
    friend class ParallelWalk;
    void GiveBack(std::uint64_t bytes);
    ParallelWalk* walk_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Hands over an entry's write, which owns data and the share that holds
  // its memory from now on, and records in order: the write's own calls, one
  // entry done, and, when the write fails, its message (failedMessage when
  // the writer recorded none) under name. Waits first while the memory
  // budget has no room for what the write needs beyond the share.
  void Submit(std::unique_ptr<PendingWrite> write, ExtractedEntry data, Share share,
              const char* name, MessageId failedMessage);

  // Decoding ahead of the walk. ReserveAhead takes a share of cost bytes of
  // the budget when it has room for them (an empty share otherwise, and when
  // there are no workers). DecodeAhead takes the share and has a worker read
  // and decode entry index of reader, whose stream reads concurrently (null
  // when it cannot); once decoded, the share shrinks to the decoded bytes.
  // TakeDecoded gives the result and its share to the walk in its turn,
  // extracting it there when no worker has started on it yet; a failure is
  // recorded in errors as the sequential extraction records it. Abandon
  // drops an entry the walk will not take: it never starts, or has ended
  // when Abandon returns, so the reader may go once every entry of it is
  // taken or abandoned.
  struct AheadEntry;
  Share ReserveAhead(std::uint64_t cost);
  std::shared_ptr<AheadEntry> DecodeAhead(ArcReader& reader, std::uint32_t index, Share share);
  // DecodeAhead for small entries of one reader, decoded in turn by one
  // worker; takes the requests' shares. The answer holds the first requests'
  // entries, in order: those it could not make are missing from its end.
  struct AheadRequest {
    std::uint32_t index;
    Share share;
  };
  std::vector<std::shared_ptr<AheadEntry>> DecodeAheadBatch(ArcReader& reader,
                                                            std::vector<AheadRequest>& requests);
  // The folder where workers write a small entry's bytes ahead once decoded
  // (platform::WholeFile::WriteAhead): the output root, once it is made;
  // empty, nothing is written ahead.
  void WriteSmallAhead(const std::string& folder);
  // TakeDecoded's *whole is the small entry's bytes written ahead, or null.
  // On a failure, outOfMemory tells whether memory ran out meanwhile.
  bool TakeDecoded(AheadEntry& ahead, ExtractedEntry* entry, Share* share,
                   std::unique_ptr<platform::WholeFile>* whole, ErrorContext& errors,
                   bool* outOfMemory);
  void Abandon(AheadEntry& ahead);
  // For the walk: a mark taken as an entry begins; once the entry failed
  // before it was given a file, whether it failed for memory or descriptors
  // (OutOfResources), and whether it is tried again alone. It is when writes
  // handed over were running as it began or are running now, or when the
  // walk held entries decoded ahead (heldAhead, dropped by then): waits for
  // every write to end and answers true.
  struct EntryMark {
    std::uint64_t failures = 0;      // MemAllocFailures()
    std::uint64_t destinations = 0;  // files the walk was given
    bool writing = false;            // writes were running or waiting to run again
  };
  EntryMark MarkEntry();
  bool OutOfResources(const ErrorContext& errors, const EntryMark& mark) const;
  bool WaitToRetryAlone(const ErrorContext& errors, const EntryMark& mark, bool heldAhead);
  // Passes on every call whose turn has come.
  void Flush();
  // For the walk, before it decodes an entry itself: waits while a write
  // runs again alone or waits to, so that the write has the memory one
  // worker would have had.
  void WaitWhileAlone();
  // Waits for every write handed over, then passes everything on.
  void Drain();
  // Drain, and lets go of what the writes kept for the next image: a step
  // tried again alone holds no more than one worker would.
  void DrainAlone();

 private:
  struct Slot {
    std::vector<MonitorEvent> events;
    bool done = false;
  };
  class Recorder;
  struct WriteTask;

  // Job's thread: records at the end of the order.
  void Append(MonitorEvent event);
  Slot* Reserve();
  void Complete(Slot* slot, std::vector<MonitorEvent> events);
  void Emit(const MonitorEvent& event);
  void RunWrite(std::shared_ptr<WriteTask> task);
  bool AttemptWrite(WriteTask& task, std::vector<MonitorEvent>* calls,
                    std::vector<MonitorEvent>* report, bool* outOfMemory);
  static bool MayRetryAlone(WriteTask& task, bool outOfMemory);
  void Decode(AheadEntry& ahead);
  // Under the mutex: a write runs again alone or waits to; nothing is
  // decoded ahead meanwhile.
  bool RetryPending() const;
  // For a write about to run again alone: waits for the decodings under way
  // and lets go of every result the walk has not taken, which it then
  // decodes again itself in its turn, batched or not.
  void DropDecodedAhead();
  void Register(const std::shared_ptr<AheadEntry>& ahead);
  void SetBatched(const std::vector<std::shared_ptr<AheadEntry>>& batch, bool batched);
  // aheadFolder: where a small entry's bytes are written ahead (empty: not).
  void Extract(AheadEntry& ahead, const std::string& aheadFolder = std::string());

  JobMonitor& target_;
  const std::uint64_t budget_;
  std::unique_ptr<ErrorContext> hereErrors_;  // for the writes done by the walk
  std::unique_ptr<Recorder> recorder_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Slot>> slots_;
  std::uint64_t used_ = 0;
  unsigned running_ = 0;
  std::deque<std::shared_ptr<WriteTask>> retries_;  // writes waiting to run again alone
  bool alone_ = false;                              // one runs again alone: no other starts
  std::vector<std::weak_ptr<AheadEntry>> aheads_;   // handed to DecodeAhead(Batch)
  std::size_t pruneAt_ = 0;                         // when aheads_ drops those gone
  std::uint64_t destinations_ = 0;  // the walk's own ShowDestination calls (job's thread)
  std::string aheadFolder_;         // WriteSmallAhead's, under the mutex
  std::vector<int> keptLevels_;     // levels whose KeptEntryMemory is charged (job's thread)
  // The decoded blocks of written entries, kept for the next entries of their
  // size decoded ahead: a block the system hands out new costs more than the
  // decoding into it. Beside the budget, at most kSpareBytes, and let go of
  // whenever memory runs out.
  struct Spare {
    std::uint32_t size;
    MemBlock<> block;
  };
  void KeepSpare(ExtractedEntry& data);
  MemBlock<> TakeSpare(std::uint32_t size);
  bool ReleaseSpares();        // true when there were any
  std::vector<Spare> spares_;  // under mutex_
  std::uint64_t spareBytes_ = 0;

  // Last, so that its workers are joined before the state they use goes.
  WorkPool pool_;
};

}  // namespace marivent
