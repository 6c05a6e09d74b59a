#include "job/arc_expander.h"

#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "output/entry_writer.h"

namespace marivent {
namespace {

// Decoded bytes that wait ahead of the walk, beyond the first entry. Each
// entry's block is new memory, which the system hands out at a cost above
// that of the decoding unless it was given back a moment before: a shallow
// window keeps the workers busy while the blocks of written entries come
// back to be used again. The budget still bounds decoding and writes.
constexpr std::uint64_t kDecodedAheadBytes = 64 * 1024 * 1024;

const WalkOptions& DefaultWalkOptions() {
  static const WalkOptions defaults;
  return defaults;
}

}  // namespace

ArcExpander::~ArcExpander() = default;

// extract's side of the walk. Each open archive is a level, the input
// archive's first; an entry's step holds what it pushed (its name on the
// error record, its folder on the entry stack), its decoded bytes and the
// write left to a worker, until its EntryEnd counts and reports it.
class ArcExpander::Extractor final : public WalkVisitor {
 public:
  Extractor(ArcExpander& expander, const WalkOptions& options, PathManager& paths,
            JobMonitor& monitor, ErrorContext& errors)
      : options_(options),
        parallel_(expander.parallel_),
        paths_(paths),
        monitor_(monitor),
        errors_(errors) {
    walk_.filter = &options.filter;
    walk_.limits = options.limits;
    walk_.asData = options.raw;
    if (errors.CurrentName() != nullptr) archiveName_ = errors.CurrentName();
    levels_.reserve(kMaxArchiveNesting + 1);
    levels_.emplace_back(*expander.reader_, std::string());
  }
  // Entries decoded ahead are dropped: their readers may go after it.
  ~Extractor() {
    for (Level& level : levels_) DropAhead(level);
  }
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  void Run(ArcReader& reader) {
    WalkArchive(reader, walk_, *this, errors_);
    EndLevel(levels_.front());
    DropAhead(levels_.front());
  }

  bool Continue() override {
    Level& level = levels_.back();
    monitor_.WaitWhilePaused();
    if (monitor_.StopRequested()) {
      monitor_.StopTaken();
      // The display reaches its total even though the rest is skipped.
      monitor_.AddEntriesDone(level.count - level.next);
      level.next = level.count;
      return false;
    }
    if (parallel_ != nullptr) DecodeAhead(level, level.next + 1);
    return true;
  }

  Choice Choose(const WalkEntry& entry, Choice byFilter) override {
    if (!byFilter.selected && !byFilter.mayExpand) return byFilter;
    Step& step = levels_[entry.nesting].step;
    step.namePushed = errors_.PushChildName(entry.name.c_str());
    if (!step.namePushed) {
      errors_.SetError(MessageId::kCannotRecordEntryName);
      return {false, false};
    }
    return byFilter;
  }

  EntryDecoding Decoding(const WalkEntry&) override { return EntryDecoding::kWhole; }

  bool Decode(const WalkEntry& entry, EntryDecoding decoding, ExtractedEntry* out,
              ErrorContext& errors) override {
    Level& level = levels_[entry.nesting];
    std::deque<Ahead>& ahead = level.ahead;
    while (!ahead.empty() && ahead.front().index < entry.index) {
      parallel_->Abandon(*ahead.front().entry);
      level.aheadWeight -= ahead.front().weight;
      if (ahead.front().weight == 1) --level.aheadSmall;
      ahead.pop_front();
    }
    if (ahead.empty() || ahead.front().index != entry.index || decoding != EntryDecoding::kWhole) {
      if (parallel_ != nullptr) parallel_->WaitWhileAlone();
      const ParallelWalk::EntryMark mark = Mark();
      if (WalkVisitor::Decode(entry, decoding, out, errors)) return true;
      if (!RetryAlone(errors, mark)) return false;
      return WalkVisitor::Decode(entry, decoding, out, errors);
    }
    const std::shared_ptr<ParallelWalk::AheadEntry> decoded = std::move(ahead.front().entry);
    level.aheadWeight -= ahead.front().weight;
    if (ahead.front().weight == 1) --level.aheadSmall;
    ahead.pop_front();
    bool outOfMemory = false;
    if (parallel_->TakeDecoded(*decoded, out, &level.step.share, &level.step.whole, errors,
                               &outOfMemory))
      return true;
    if (!outOfMemory) return false;
    // Decoded beside writes and other entries that may have held the
    // memory: decoded again here once they are gone, as one worker would.
    DropAllAhead();
    parallel_->DrainAlone();
    errors.ClearError();
    return WalkVisitor::Decode(entry, decoding, out, errors);
  }

  bool ArchiveStart(const WalkEntry& entry, ArcReader& nested) override {
    Step& step = levels_[entry.nesting].step;
    // The entry's name is its folder.
    step.folderPushed = PushEntryDir(paths_, entry.name.c_str());
    if (!step.folderPushed) {
      errors_.SetError(MessageId::kCannotSetNestedFolder);
      return false;
    }
    monitor_.AddEntriesTotal(nested.GetEntryCount());
    levels_.emplace_back(nested, entry.path + "/");
    return true;
  }

  void ArchiveEnd(const WalkEntry& entry) override {
    Level& level = levels_.back();
    DropAhead(level);
    // Counted before the archive's own entry, as the walk left its entries.
    levels_[entry.nesting].step.nestedRest = level.count - level.next;
    levels_.pop_back();
  }

  void File(const WalkEntry& entry, WalkFile& file) override {
    Step& step = levels_[entry.nesting].step;
    step.data = std::move(file.data);
    EntryContent content;
    content.test = file.content;
    if (file.parsed != nullptr) content.bitmap = *file.parsed;
    // Written into the current archive's folder.
    const auto start = [&] {
      try {
        return StartWriteEntry(options_.raw ? WriteForm::kRaw : WriteForm::kConverted, paths_,
                               entry.name.c_str(), *step.data.stream, step.data.size,
                               options_.raw ? nullptr : &content, monitor_, errors_,
                               parallel_ != nullptr ? &step.pending : nullptr, step.whole.get());
      } catch (const std::bad_alloc&) {
        CountAllocFailure();
        errors_.SetError(MessageId::kEntryOutOfMemory);
        return false;
      }
    };
    const ParallelWalk::EntryMark mark = Mark();
    if (!start() && (!RetryAlone(errors_, mark) || !start())) {
      errors_.SetError(MessageId::kEntryNotWritten);  // stands only when the writer recorded none
    }
  }

  // The failure stays in errors until the entry's end reports it.
  void EntryFailed(const WalkEntry&, WalkFailure, ErrorContext&) override {}

  void LimitReached(const WalkEntry&, Admission crossed) override {
    // Said once for the input archive; the rest of it counts as done.
    monitor_.ReportError(AdmissionMessage(options_.limits, crossed), archiveName_.c_str(), 0);
  }

  void EntryEnd(const WalkEntry& entry) override {
    Level& level = levels_[entry.nesting];
    level.next = entry.index + 1;
    // Whatever the step pushed is popped however this ends; pops only free.
    struct Release {
      Extractor& extractor;
      Step& step;
      ~Release() {
        if (step.folderPushed) PopEntryDir(extractor.paths_);
        if (step.namePushed) extractor.errors_.PopName();
        step.Clear();
      }
    } release{*this, level.step};
    Step& step = level.step;
    if (step.nestedRest != 0) EndEntries(step.nestedRest);
    if (step.pending) {
      // Counted, and its failure reported, in this place once a worker wrote it.
      parallel_->Submit(std::move(step.pending), std::move(step.data), std::move(step.share),
                        errors_.CurrentName(), MessageId::kEntryNotWritten);
    } else if (!entry.selected && !errors_.HasError()) {
      // The counters count what was picked: an entry the filter leaves out
      // (a nested archive walked into for some of its entries included) leaves the total.
      monitor_.LeaveOutEntries(1);
    } else {
      monitor_.AddEntriesDone(1);
    }
    if (errors_.HasError()) {
      monitor_.ReportError(errors_.GetMessage(), errors_.CurrentName(), errors_.GetSystemError());
    }
  }

 private:
  struct Ahead {
    std::uint32_t index;
    std::shared_ptr<ParallelWalk::AheadEntry> entry;
    std::uint64_t bytes;  // decoded
    std::size_t weight;   // 1 for a small entry, kBatchEntries for a large one
  };
  struct Step {
    bool namePushed = false;
    bool folderPushed = false;
    ParallelWalk::Share share;  // the budget held by data, when decoded ahead
    ExtractedEntry data;
    std::unique_ptr<PendingWrite> pending;       // the entry's bytes, left to a worker
    std::unique_ptr<platform::WholeFile> whole;  // a small entry's bytes, written ahead
    std::uint32_t nestedRest = 0;                // entries of its archive the walk left

    // The write first: it borrows the bytes, which the share holds.
    void Clear() {
      pending.reset();
      whole.reset();
      data = ExtractedEntry();
      share = ParallelWalk::Share();
      namePushed = folderPushed = false;
      nestedRest = 0;
    }
  };
  struct Level {
    Level(ArcReader& levelReader, std::string levelPrefix)
        : reader(&levelReader),
          count(levelReader.GetEntryCount()),
          prefix(std::move(levelPrefix)) {}
    ArcReader* reader;
    std::uint32_t count;
    std::uint32_t next = 0;  // the entry after the last one that ended
    std::string prefix;      // the paths of its entries start with it ("inner.arc/")
    std::deque<Ahead> ahead;
    std::size_t aheadWeight = 0;  // of the entries in ahead
    std::size_t aheadSmall = 0;   // small entries in ahead
    std::uint32_t aheadNext = 0;  // the next entry DecodeAhead looks at
    Step step;                    // of the entry being walked
  };

  // The walk ended (a stop, a limit) before the rest of an archive's entries.
  void EndEntries(std::uint32_t rest) {
    monitor_.WaitWhilePaused();
    if (monitor_.StopRequested()) monitor_.StopTaken();
    // The display reaches its total even though the rest is skipped.
    monitor_.AddEntriesDone(rest);
  }
  void EndLevel(Level& level) {
    if (level.next < level.count) EndEntries(level.count - level.next);
    level.next = level.count;
  }

  ParallelWalk::EntryMark Mark() const {
    return parallel_ != nullptr ? parallel_->MarkEntry() : ParallelWalk::EntryMark();
  }

  // Memory or descriptors held by the writes and the entries decoded ahead:
  // the step is tried again once they are gone, as one worker would have
  // met it.
  bool RetryAlone(ErrorContext& errors, const ParallelWalk::EntryMark& mark) {
    if (parallel_ == nullptr || !parallel_->OutOfResources(errors, mark)) return false;
    const bool heldAhead = DropAllAhead();
    if (!parallel_->WaitToRetryAlone(errors, mark, heldAhead)) return false;
    errors.ClearError();
    return true;
  }

  void DropAhead(Level& level) {
    for (const Ahead& entry : level.ahead) parallel_->Abandon(*entry.entry);
    level.ahead.clear();
    level.aheadWeight = 0;
    level.aheadSmall = 0;
  }

  // Every level's entries decoded ahead, each decoded by the walk when it
  // comes to it; whether there were any.
  bool DropAllAhead() {
    bool held = false;
    for (Level& level : levels_) {
      held = held || !level.ahead.empty();
      DropAhead(level);
    }
    return held;
  }

  // Starts decoding the entries from `from` on that the walk will decode, as
  // far as the window of decoded bytes ahead and the budget allow: a large
  // one by a worker of its own, small ones in batches.
  void DecodeAhead(Level& level, std::uint32_t from) {
    // Workers read the stored bytes themselves, side by side.
    if (!level.reader->ReadsConcurrently()) return;
    if (paths_.readyRoot != aheadFolder_) {
      // Small copies are written ahead once the output root is there.
      try {
        aheadFolder_ = paths_.readyRoot;
      } catch (const std::bad_alloc&) {
        aheadFolder_.clear();
      }
      parallel_->WriteSmallAhead(aheadFolder_);
    }
    // Enough to keep every worker busy, a large entry weighing a batch; the
    // budget bounds the bytes.
    const std::size_t limit = 2 * kBatchEntries * std::size_t{parallel_->pool().workerCount()};
    if (level.aheadNext < from) level.aheadNext = from;
    std::uint64_t aheadBytes = 0;
    for (const Ahead& entry : level.ahead) aheadBytes += entry.bytes;
    std::vector<ParallelWalk::AheadRequest> small;
    std::vector<std::uint32_t> smallSizes;
    std::uint64_t smallBytes = 0;
    try {
      small.reserve(kBatchEntries);
      smallSizes.reserve(kBatchEntries);
      while (level.aheadNext < level.count && level.aheadWeight + small.size() < limit) {
        const std::uint32_t j = level.aheadNext;
        const std::optional<ArcIndexEntry> index = level.reader->GetEntry(j);
        if (index && WillDecode(level, j)) {
          if ((!level.ahead.empty() || !small.empty()) &&
              aheadBytes + index->decodedSize > kDecodedAheadBytes)
            break;
          const std::uint64_t cost = ArcReader::ExtractMemory(*index);
          ParallelWalk::Share share = parallel_->ReserveAhead(cost);
          if (share.bytes() == 0) break;  // tried again after the next entry
          aheadBytes += index->decodedSize;
          if (index->decodedSize < kSmallEntry) {
            // Each holds a descriptor once written ahead: a few batches at a
            // time, and a batch starts only with room for a whole one. Topped up
            // as each entry is taken, the batches would be of one entry, and
            // each a hand-over to a worker woken for it.
            if (small.empty() && level.aheadSmall + kBatchEntries > kSmallAhead) break;
            small.push_back({j, std::move(share)});
            smallSizes.push_back(index->decodedSize);
            smallBytes += index->decodedSize;
            if (small.size() == kBatchEntries || smallBytes >= kBatchBytes) {
              StartBatch(level, small, smallSizes);
              smallBytes = 0;
            }
          } else {
            StartBatch(level, small, smallSizes);  // the entries before it first
            smallBytes = 0;
            std::shared_ptr<ParallelWalk::AheadEntry> entry =
                parallel_->DecodeAhead(*level.reader, j, std::move(share));
            if (!entry) break;
            AddAhead(level, {j, std::move(entry), index->decodedSize, kBatchEntries});
          }
        }
        ++level.aheadNext;
      }
    } catch (const std::bad_alloc&) {
      // What is not decoded ahead is decoded by the walk when it comes to it.
    }
    StartBatch(level, small, smallSizes);
  }

  void StartBatch(Level& level, std::vector<ParallelWalk::AheadRequest>& small,
                  std::vector<std::uint32_t>& sizes) {
    if (small.empty()) return;
    std::vector<std::shared_ptr<ParallelWalk::AheadEntry>> entries =
        parallel_->DecodeAheadBatch(*level.reader, small);
    for (std::size_t k = 0; k < entries.size(); ++k)
      AddAhead(level, {small[k].index, std::move(entries[k]), sizes[k], 1});
    small.clear();
    sizes.clear();
  }

  void AddAhead(Level& level, const Ahead& ahead) {
    try {
      level.ahead.push_back(ahead);
      level.aheadWeight += ahead.weight;
      if (ahead.weight == 1) ++level.aheadSmall;
    } catch (const std::bad_alloc&) {
      parallel_->Abandon(*ahead.entry);  // its worker must not outlive the reader
    }
  }

  // Entry j is one the walk decodes.
  bool WillDecode(const Level& level, std::uint32_t j) const {
    const std::optional<std::string> name = level.reader->GetEntryName(j);
    if (!name) return false;
    try {
      const Choice choice = FilterChoice(walk_, level.prefix + *name);
      return choice.selected || choice.mayExpand;
    } catch (const std::bad_alloc&) {
      return false;  // decoded by the walk when it comes to it
    }
  }

  const WalkOptions& options_;
  ParallelWalk* parallel_;
  PathManager& paths_;
  JobMonitor& monitor_;
  ErrorContext& errors_;
  ArchiveWalkOptions walk_;
  std::string archiveName_;  // the input archive's, for the line that says a limit was reached
  std::string
      aheadFolder_;  // where small entries are written ahead (ParallelWalk::WriteSmallAhead)
  std::vector<Level> levels_;
};

std::unique_ptr<ArcExpander> CreateArcExpander(Stream& stream, std::uint64_t length,
                                               ErrorContext& errors, IndexReading reading) {
  std::unique_ptr<ArcExpander> expander(new (std::nothrow) ArcExpander());
  if (!expander) {
    errors.SetMemoryError(MessageId::kPurposeWalk, sizeof(ArcExpander));
    return nullptr;
  }
  expander->reader_ = CreateArcReader(stream, length, errors, reading);
  if (!expander->reader_) return nullptr;
  return expander;
}

bool DestroyArcExpander(std::unique_ptr<ArcExpander> expander, ErrorContext& errors) {
  if (!expander) return false;
  return DestroyArcReader(std::move(expander->reader_), errors);
}

void ArcExpander::Run(PathManager& paths, JobMonitor& monitor, ErrorContext& errors) {
  monitor.AddEntriesTotal(reader_->GetEntryCount());
  Extractor extractor(*this, options_ != nullptr ? *options_ : DefaultWalkOptions(), paths, monitor,
                      errors);
  extractor.Run(*reader_);
  errors.ClearError();
}

}  // namespace marivent
