#include "job/arc_expander.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "core/memory.h"
#include "output/entry_writer.h"

namespace marivent {
namespace {

const WalkOptions& DefaultWalkOptions() {
  static const WalkOptions defaults;
  return defaults;
}

}  // namespace

ArcExpander::~ArcExpander() { DropAhead(); }

// What one entry's step holds. Whatever the entry pushed, its name on the
// error record and its folder on the entry stack, is popped when the step
// ends, however the entry ended; pops only free, so that cannot fail.
class ArcExpander::EntryStep {
 public:
  EntryStep(PathManager& paths, ErrorContext& errors) : paths_(paths), errors_(errors) {}
  ~EntryStep() {
    PopFolder();
    if (namePushed_) errors_.PopName();
  }
  EntryStep(const EntryStep&) = delete;
  EntryStep& operator=(const EntryStep&) = delete;

  bool PushName(const char* entryName) { return namePushed_ = errors_.PushChildName(entryName); }
  bool PushFolder(const char* entryName) { return folderPushed_ = PushEntryDir(paths_, entryName); }
  void PopFolder() {
    if (folderPushed_) PopEntryDir(paths_);
    folderPushed_ = false;
  }

 private:
  PathManager& paths_;
  ErrorContext& errors_;
  bool namePushed_ = false;
  bool folderPushed_ = false;

 public:
  std::optional<std::string> name;
  ParallelWalk::Share share;  // the budget held by data, when decoded ahead
  ExtractedEntry data;
  std::unique_ptr<ArcExpander> nested;
  std::unique_ptr<PendingWrite> pending;  // the entry's bytes, left to a worker
};

std::unique_ptr<ArcExpander> CreateArcExpander(Stream& stream, std::uint64_t length,
                                               ErrorContext& errors) {
  std::unique_ptr<ArcExpander> expander(new (std::nothrow) ArcExpander());
  if (!expander) {
    errors.SetMemoryError(MessageId::kPurposeWalk, sizeof(ArcExpander));
    return nullptr;
  }
  expander->reader_ = CreateArcReader(stream, length, errors);
  if (!expander->reader_) return nullptr;
  return expander;
}

bool DestroyArcExpander(std::unique_ptr<ArcExpander> expander, ErrorContext& errors) {
  if (!expander) return false;
  expander->DropAhead();
  return DestroyArcReader(std::move(expander->reader_), errors);
}

// The filter's word on an entry: whether it is taken, and whether it may be an
// archive to expand; either means it is decoded.
struct FilterDecision {
  bool taken;
  bool mayExpand;
};

FilterDecision Decide(const WalkOptions& options, const std::string& filterPath) {
  return {options.filter.Selects(filterPath),
          !options.raw && options.filter.MayTakeEntriesOf(filterPath)};
}

void ArcExpander::DropAhead() {
  for (const Ahead& entry : ahead_) parallel_->Abandon(*entry.entry);
  ahead_.clear();
}

void ArcExpander::DecodeAhead(std::uint32_t next) {
  // Workers read the stored bytes themselves, side by side.
  if (!reader_->ReadsConcurrently()) return;
  const WalkOptions& options = options_ != nullptr ? *options_ : DefaultWalkOptions();
  const std::uint32_t count = reader_->GetEntryCount();
  // Enough to keep every worker busy; the budget bounds the bytes.
  const std::size_t limit = 2 * std::size_t{parallel_->pool().workerCount()};
  if (aheadNext_ < next) aheadNext_ = next;
  while (aheadNext_ < count && ahead_.size() < limit) {
    const std::uint32_t j = aheadNext_;
    const std::optional<std::string> name = reader_->GetEntryName(j);
    if (name) {
      const FilterDecision decision = Decide(options, filterPrefix_ + *name);
      const std::optional<ArcIndexEntry> index = reader_->GetEntry(j);
      if (index && index->decodedSize >= kSmallEntry && (decision.taken || decision.mayExpand)) {
        const std::uint64_t cost = std::uint64_t{index->storedSize} + index->decodedSize;
        ParallelWalk::Share share = parallel_->ReserveAhead(cost);
        if (share.bytes() == 0) return;  // tried again after the next entry
        std::shared_ptr<ParallelWalk::AheadEntry> entry =
            parallel_->DecodeAhead(*reader_, j, std::move(share));
        if (!entry) return;
        try {
          ahead_.push_back({j, entry});
        } catch (const std::bad_alloc&) {
          parallel_->Abandon(*entry);  // its worker must not outlive the reader
          return;
        }
      }
    }
    ++aheadNext_;
  }
}

bool ArcExpander::ExtractEntry(std::uint32_t i, ExtractedEntry* data, ParallelWalk::Share* share,
                               ErrorContext& errors) {
  while (!ahead_.empty() && ahead_.front().index < i) {
    parallel_->Abandon(*ahead_.front().entry);
    ahead_.pop_front();
  }
  if (ahead_.empty() || ahead_.front().index != i) return reader_->ExtractEntry(i, data, errors);
  const std::shared_ptr<ParallelWalk::AheadEntry> entry = std::move(ahead_.front().entry);
  ahead_.pop_front();
  return parallel_->TakeDecoded(*entry, data, share, errors);
}

// Every failure is recorded and leaves the rest of the entry to its end.
void ArcExpander::HandleEntry(std::uint32_t i, EntryStep& step, PathManager& paths,
                              JobMonitor& monitor, ErrorContext& errors) {
  const WalkOptions& options = options_ != nullptr ? *options_ : DefaultWalkOptions();
  step.name = reader_->GetEntryName(i);
  if (!step.name) {
    errors.SetError(MessageId::kNoEntryName);
    return;
  }
  // Decided on the name alone, so that an entry left out is never decoded:
  // it cannot fail, and costs nothing.
  const std::string filterPath = filterPrefix_ + *step.name;
  const FilterDecision decision = Decide(options, filterPath);
  const bool taken = decision.taken;
  const bool mayExpand = decision.mayExpand;
  if (!taken && !mayExpand) return;

  if (!step.PushName(step.name->c_str())) {
    errors.SetError(MessageId::kCannotRecordEntryName);
    return;
  }
  if (!ExtractEntry(i, &step.data, &step.share, errors)) {
    // Decoded only to see whether it is an archive to expand: as far as is
    // known, the entry is one the filter leaves out.
    if (!taken) errors.ClearError();
    return;
  }
  if (options.raw) {
    if (!AdmitOutput(step, nullptr, monitor, errors)) return;
    if (!StartWriteEntry(WriteForm::kRaw, paths, step.name->c_str(), *step.data.stream,
                         step.data.size, nullptr, monitor, errors,
                         parallel_ != nullptr ? &step.pending : nullptr)) {
      errors.SetError(MessageId::kEntryNotWritten);
    }
    return;
  }
  // The entry's name is its folder in case it is an archive.
  if (!step.PushFolder(step.name->c_str())) {
    errors.SetError(MessageId::kCannotSetNestedFolder);
    return;
  }

  step.nested = CreateArcExpander(*step.data.stream, step.data.size, errors);
  if (step.nested) {
    if (NestedTooDeep(nesting_, errors)) return;
    step.nested->nesting_ = nesting_ + 1;
    step.nested->options_ = options_;
    step.nested->budget_ = budget_;
    step.nested->parallel_ = parallel_;
    step.nested->filterPrefix_ = filterPath + "/";
    step.nested->Run(paths, monitor, errors);  // expanded into its folder
    return;
  }
  // A nested archive that failed with a message is not written either.
  if (errors.HasError()) return;
  if (!taken) return;

  // Not an archive: written into the current archive's folder. Its content
  // is told once, here: a bitmap's parsed form serves the pixel limit and
  // then its writer.
  step.PopFolder();
  EntryContent content;
  if (!RecognizeEntry(*step.data.stream, step.data.size, &content, errors)) return;
  if (!AdmitOutput(step, &content, monitor, errors)) return;
  if (!StartWriteEntry(WriteForm::kConverted, paths, step.name->c_str(), *step.data.stream,
                       step.data.size, &content, monitor, errors,
                       parallel_ != nullptr ? &step.pending : nullptr)) {
    errors.SetError(MessageId::kEntryNotWritten);  // stands only when the writer recorded none
  }
}

bool ArcExpander::AdmitOutput(EntryStep& step, const EntryContent* content, JobMonitor& monitor,
                              ErrorContext& errors) {
  const WalkLimits& limits = options_ != nullptr ? options_->limits : DefaultWalkOptions().limits;
  const BitmapLayout* bitmap =
      content != nullptr && content->bitmap ? &content->bitmap->layout : nullptr;
  const Admission admission = AdmitFile(limits, budget_->use, step.data.size, bitmap);
  if (admission == Admission::kAdmitted) return true;
  if (admission == Admission::kTooManyPixels) {
    errors.SetError(AdmissionMessage(limits, admission));
    return false;
  }
  budget_->exhausted = true;
  monitor.ReportError(AdmissionMessage(limits, admission), budget_->archiveName.c_str(), 0);
  return false;
}

void ArcExpander::Run(PathManager& paths, JobMonitor& monitor, ErrorContext& errors) {
  const std::uint32_t count = reader_->GetEntryCount();
  monitor.AddEntriesTotal(count);
  if (budget_ == nullptr) {
    // An input archive: its budget covers every archive nested in it.
    ownBudget_ = std::make_unique<Budget>(options_ != nullptr ? options_->limits
                                                              : DefaultWalkOptions().limits);
    if (errors.CurrentName() != nullptr) ownBudget_->archiveName = errors.CurrentName();
    budget_ = ownBudget_.get();
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    monitor.WaitWhilePaused();
    errors.ClearError();
    if (monitor.StopRequested()) {
      monitor.StopTaken();
      // The display reaches its total even though the rest is skipped.
      monitor.AddEntriesDone(count - i);
      break;
    }
    if (budget_->exhausted) {
      // Said once for the input archive; the rest of it counts as done.
      monitor.AddEntriesDone(count - i);
      break;
    }

    if (parallel_ != nullptr) DecodeAhead(i + 1);
    EntryStep step(paths, errors);
    try {
      HandleEntry(i, step, paths, monitor, errors);
    } catch (const std::bad_alloc&) {
      // Texts and tables that grow (names, paths, the name conversion) throw
      // when memory runs out; what the entry held is released below as on
      // any other failure, and a file it had begun is removed.
      errors.SetError(MessageId::kEntryOutOfMemory);
    }

    if (step.pending) {
      // Counted, and its failure reported, in this place once a worker wrote it.
      parallel_->Submit(std::move(step.pending), std::move(step.data), std::move(step.share),
                        errors.CurrentName(), MessageId::kEntryNotWritten);
    } else {
      monitor.AddEntriesDone(1);
    }
    if (step.nested) DestroyArcExpander(std::move(step.nested), errors);
    if (errors.HasError()) {
      monitor.ReportError(errors.GetMessage(), errors.CurrentName(), errors.GetSystemError());
    }
  }
  errors.ClearError();
  // Entries decoded ahead of a stop are dropped.
  DropAhead();
}

}  // namespace marivent
