#include "job/arc_expander.h"

#include <new>
#include <optional>
#include <string>

#include "core/memory.h"
#include "output/entry_writer.h"

namespace marivent {
namespace {

constexpr char kNoExpanderMemory[] = "展開オブジェクト領域(ARC展開オブジェクト作成)";
constexpr char kNoEntryName[] = "ファイル名が取得できません(ARC展開)";
constexpr char kCannotPushName[] = "エラーファイル名設定エラー(ARC展開)";
constexpr char kCannotPushFolder[] = "追加相対ディレクトリ設定エラー(ARC展開)";
constexpr char kWriteFailed[] = "データの出力エラー(ARC展開)";
constexpr char kNestedTooDeep[] = "アーカイブの入れ子が深すぎます(ARC展開)";

const WalkOptions& DefaultWalkOptions() {
  static const WalkOptions defaults;
  return defaults;
}

}  // namespace

ArcExpander::~ArcExpander() = default;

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
  ExtractedEntry data;
  std::unique_ptr<ArcExpander> nested;
};

std::unique_ptr<ArcExpander> CreateArcExpander(Stream& stream, std::uint64_t length, ErrorContext& errors) {
  std::unique_ptr<ArcExpander> expander(new (std::nothrow) ArcExpander());
  if (!expander) {
    errors.SetMemoryError(kNoExpanderMemory, sizeof(ArcExpander));
    return nullptr;
  }
  expander->reader_ = CreateArcReader(stream, length, errors);
  if (!expander->reader_) return nullptr;
  return expander;
}

bool DestroyArcExpander(std::unique_ptr<ArcExpander> expander, ErrorContext& errors) {
  if (!expander) return false;
  return DestroyArcReader(std::move(expander->reader_), errors);
}

// Every failure is recorded and leaves the rest of the entry to its end.
void ArcExpander::HandleEntry(std::uint32_t i, EntryStep& step, PathManager& paths, JobMonitor* monitor,
                              ErrorContext& errors) {
  const WalkOptions& options = options_ != nullptr ? *options_ : DefaultWalkOptions();
  step.name = reader_->GetEntryName(i);
  if (!step.name) {
    errors.SetError(kNoEntryName);
    return;
  }
  // Decided on the name alone, so that an entry left out is never decoded:
  // it cannot fail, and costs nothing.
  const std::string filterPath = filterPrefix_ + *step.name;
  const bool taken = options.filter.Selects(filterPath);
  const bool mayExpand = !options.raw && options.filter.MayTakeEntriesOf(filterPath);
  if (!taken && !mayExpand) return;

  if (!step.PushName(step.name->c_str())) {
    errors.SetError(kCannotPushName);
    return;
  }
  if (!reader_->ExtractEntry(i, &step.data, errors)) {
    // Decoded only to see whether it is an archive to expand: as far as is
    // known, the entry is one the filter leaves out.
    if (!taken) errors.ClearError();
    return;
  }
  if (options.raw) {
    if (!WriteRawEntry(paths, step.name->c_str(), *step.data.stream, step.data.size, monitor, errors)) {
      errors.SetError(kWriteFailed);
    }
    return;
  }
  // The entry's name is its folder in case it is an archive.
  if (!step.PushFolder(step.name->c_str())) {
    errors.SetError(kCannotPushFolder);
    return;
  }

  step.nested = CreateArcExpander(*step.data.stream, step.data.size, errors);
  if (step.nested) {
    if (nesting_ >= kMaxArchiveNesting) {
      errors.SetError(kNestedTooDeep);
      return;
    }
    step.nested->nesting_ = nesting_ + 1;
    step.nested->options_ = options_;
    step.nested->filterPrefix_ = filterPath + "/";
    step.nested->Run(paths, monitor, errors);  // expanded into its folder
    return;
  }
  // A nested archive that failed with a message is not written either.
  if (errors.HasError()) return;
  if (!taken) return;

  // Not an archive: written into the current archive's folder.
  step.PopFolder();
  if (!WriteEntry(paths, step.name->c_str(), *step.data.stream, step.data.size, monitor, errors)) {
    errors.SetError(kWriteFailed);  // stands only when the writer recorded none
  }
}

bool ArcExpander::Run(PathManager& paths, JobMonitor* monitor, ErrorContext& errors) {
  if (monitor == nullptr) return false;
  const std::uint32_t count = reader_->GetEntryCount();
  AddEntriesTotal(monitor, count);

  for (std::uint32_t i = 0; i < count; ++i) {
    WaitWhilePaused(monitor);
    errors.ClearError();
    if (StopRequested(monitor)) {
      // The display reaches its total even though the rest is skipped.
      AddEntriesDone(monitor, count - i);
      break;
    }

    EntryStep step(paths, errors);
    HandleEntry(i, step, paths, monitor, errors);

    AddEntriesDone(monitor, 1);
    if (step.nested) DestroyArcExpander(std::move(step.nested), errors);
    if (errors.HasError()) {
      ReportError(monitor, errors.GetErrorMessage(), errors.CurrentName(), errors.GetSystemError());
    }
  }
  errors.ClearError();
  return true;
}

}  // namespace marivent
