/*
 * Turns the dialog's commands into conversion jobs and keeps the controls in step with them. A
 * conversion builds a job, gets paths from a chooser, flattens them into a list of zero-terminated
 * names, checks the output folder and hands the request to the worker thread. From then on both
 * sides share three events: busy, abort and unpaused. OnInitDialog has to create them before a
 * conversion can start, and OnClose frees them once busy is clear. Failures before the thread
 * starts put the idle prompt back, so that the dialog can be used again.
 */
#include "app/main_dialog.h"

#include <cstring>
#include <new>

#include "app/dialog_callbacks.h"
#include "app/dialog_resource.h"
#include "app/file_selection.h"
#include "core/error_context.h"
#include "core/job_monitor.h"
#include "core/memory.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "core/text.h"
#include "job/extraction_thread.h"
#include "job/input_file_list.h"
#include "paths/absolute_path.h"
#include "paths/directory_listing.h"
#include "paths/output_folder.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

constexpr char kLevelItems[][2] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// Counts from 0, so this is the tenth item of kLevelItems, the text "9".
constexpr int kDefaultLevelIndex = 9;
constexpr std::uint32_t kCloseRetryMs = 10;
constexpr char kLogSuffix[] = "_log.txt";
// The output folder of an installed program, in the user's documents.
constexpr char kDocumentsOutputFolder[] = "Marivent";

constexpr char kFileChooserTitle[] = "ファイルを選択してください";
constexpr char kFolderChooserTitle[] = "変換したいファイルを含むフォルダの選択";

constexpr char kLevelAddFailed[] = "圧縮レベルの項目追加に失敗しました";
constexpr char kLevelSelectFailed[] = "デフォルトの圧縮レベルの設定に失敗しました";
constexpr char kEventsFailed[] = "イベントの作成に失敗しました。";
constexpr char kNoMemory[] = "必要なメモリが確保できませんでした";
constexpr char kNamesFailed[] = "ファイル名設定用メモリの確保に失敗しました";
constexpr char kThreadFailed[] = "展開処理スレッドの作成に失敗しました";
constexpr char kFileChooserFailed[] = "GetOpenFileNameがエラーを起こしました。";
constexpr char kFolderPathFailed[] =
    "選択されたフォルダのパスが得られませんでした\r\n以下の事をご確認下さい\r\n"
    "*ファイルシステム上のフォルダであるか\r\n*フォルダの階層が深すぎないか";
constexpr char kLogOpenFailed[] = "ファイルが開けませんでした";

// The commands disabled while a job runs (the sub-folder check box aside).
constexpr int kIdleOnlyCommands[] = {kIdConvert, kIdBatchConvert, kIdSaveLog, kIdClearLog};

}  // namespace

// A job being built: the dialog owns it until the thread has started.
struct MainDialog::PendingJob {
  // StartExtractionThread gets the address of this pointer, so that a started thread can take the
  // request over; until then, dropping the PendingJob frees it.
  std::unique_ptr<JobRequest> request;
};

std::string LogPathForExecutable(const std::string& executablePath) {
  std::string path = executablePath;
  ReplaceExtension(path, kLogSuffix);
  return path;
}

MainDialogOptions OutputPlaceFor(const std::string& executablePath, DialogWindow& window) {
  const std::size_t separator = executablePath.rfind(kPathSeparator);
  // The separator stays on the tested folder, so a program directly in the root is tested as "/"
  // and not as an empty path.
  if (separator == std::string::npos ||
      platform::CanCreateFilesIn(executablePath.substr(0, separator + 1))) {
    return {};
  }
  const std::optional<std::string> documents = window.DocumentsFolder();
  if (!documents || documents->empty()) return {};
  std::string root = *documents;
  if (!EndsWithSeparator(root)) root += kPathSeparator;
  root += kDocumentsOutputFolder;
  root += kPathSeparator;
  // Replacing the extension changes nothing up to the separator, so its position still cuts the
  // name out of the log path. With "/" as separator, "/opt/tool/conv.exe" and documents
  // "/home/u/Docs" give the root "/home/u/Docs/Marivent/" and the log
  // "/home/u/Docs/Marivent/conv_log.txt".
  return {root, root + LogPathForExecutable(executablePath).substr(separator + 1)};
}

MainDialog::MainDialog(DialogWindow& window, MainDialogOptions options)
    : window_(window), options_(std::move(options)) {}

MainDialog::~MainDialog() = default;

// False as well while there is no event, before OnInitDialog or after OnClose. Here the event is
// cleared only when a thread fails to start or the dialog closes; the end of a running job has to
// clear it through the pointer in DialogJobTarget.
bool MainDialog::IsBusy() const { return busyEvent_ && busyEvent_->IsSet(); }

// The event has the opposite sense: set means running, reset means paused.
bool MainDialog::IsPaused() const { return unpausedEvent_ && !unpausedEvent_->IsSet(); }

void MainDialog::ShowError(const char* text, bool owned) {
  window_.MessageBox(text, kErrorCaption, owned);
}

void MainDialog::OnInitDialog() {
  // One given option is enough to skip this. The other then stays unset, and OutputRoot or SaveLog
  // falls back to the executable's path when it is needed.
  if (!options_.outputRoot && !options_.logPath) {
    if (const std::optional<std::string> executable = platform::ExecutablePath()) {
      options_ = OutputPlaceFor(*executable, window_);
    }
  }
  window_.SetTitle(kDialogTitle);
  window_.SetItemText(kIdPrompt, kIdlePrompt);
  window_.CheckButton(kIdFormatBmp, true);
  window_.SetProgressRange(kIdEntryProgress, 0, 100);
  window_.SetProgressRange(kIdArchiveProgress, 0, 100);
  window_.EnableItem(kIdAbort, false);
  window_.CheckButton(kIdIncludeSubfolders, true);

  bool itemsAdded = true;
  for (const char* item : kLevelItems) {
    if (window_.ComboBoxAdd(kIdCompressionLevel, item) == kControlError) {
      ShowError(kLevelAddFailed);
      itemsAdded = false;
    }
  }
  // The loop goes on after a failed item, with a message for each, and the close is posted once
  // here. The events do not exist yet, so OnClose finds no job and destroys the window at once.
  if (!itemsAdded) {
    window_.PostClose();
    return;
  }
  if (!window_.ComboBoxSelect(kIdCompressionLevel, kDefaultLevelIndex)) {
    ShowError(kLevelSelectFailed);
    window_.PostClose();
    return;
  }

  try {
    abortEvent_ = std::make_unique<platform::Event>(false);
    busyEvent_ = std::make_unique<platform::Event>(false);
    unpausedEvent_ = std::make_unique<platform::Event>(true);
  } catch (const std::bad_alloc&) {
    // Either all three events exist or none does. ConvertFiles and ConvertFolder rely on this:
    // they test busyEvent_ alone, and StartJob then uses abortEvent_ untested.
    abortEvent_.reset();
    busyEvent_.reset();
    unpausedEvent_.reset();
    ShowError(kEventsFailed);
    window_.PostClose();
  }
}

void MainDialog::OnCommand(int id) {
  switch (id) {
    case kIdConvert:
      if (!IsBusy()) {
        ConvertFiles([this](std::vector<std::string>* paths) {
          const FileChooserSettings settings{kFileChooserTitle,
                                             {{"Marivent", "*.arc"}, {"All Files(*)", "*"}}};
          return window_.ChooseFiles(settings, paths);
        });
      }
      break;
    case kIdBatchConvert:
      if (!IsBusy()) {
        ConvertFolder([this](std::string* folder) {
          return window_.ChooseFolder(kFolderChooserTitle, folder);
        });
      }
      break;
    case kIdPause:
      // Needs no running job. StartJob leaves unpausedEvent_ as it is, so a pause set beforehand
      // is still in force when the job starts.
      TogglePause();
      break;
    case kIdAbort:
      // OnClose posts this command too, and the job may have ended before it arrives. A true
      // IsBusy also proves that the events exist, which Abort does not test.
      if (IsBusy()) Abort();
      break;
    case kIdSaveLog:
      if (!IsBusy()) SaveLog();
      break;
    case kIdClearLog:
      if (!IsBusy()) ClearLog();
      break;
    default:
      break;
  }
}

void MainDialog::OnClose() {
  if (IsBusy()) {
    // Release a pause so that the worker reaches its next stop check, ask it
    // to stop, and come back until it has ended: this thread must not wait
    // for the worker, whose callbacks need this thread to run.
    if (IsPaused()) window_.PostCommand(kIdPause);
    // OnClose comes round again until the job has ended; the short sleep keeps these rounds from
    // occupying a processor core.
    platform::Sleep(kCloseRetryMs);
    window_.PostCommand(kIdAbort);
    // Posted after the pause command, which toggles: by the next round the pause has been lifted,
    // so it is not posted a second time and does not pause the job again.
    window_.PostClose();
    return;
  }
  // The job's monitor holds bare pointers to these events, so they may go only when no job is
  // busy. Any of them can be null here if initialisation failed.
  for (auto* event : {&abortEvent_, &busyEvent_, &unpausedEvent_}) {
    if (*event) (*event)->Reset();
    event->reset();
  }
  window_.Destroy();
}

// Null when an allocation fails; whatever was built by then is freed with it. Without events the
// target gets null pointers, which is why the callers check busyEvent_ before starting the job.
std::unique_ptr<MainDialog::PendingJob> MainDialog::BuildJob() {
  auto job = std::unique_ptr<PendingJob>(new (std::nothrow) PendingJob());
  if (!job) return nullptr;
  job->request.reset(new (std::nothrow) JobRequest());
  if (!job->request) return nullptr;
  job->request->errors = CreateErrorContext(0);
  DialogJobTarget target;
  target.dialogWindow = &window_;
  target.idlePrompt = kIdlePrompt;
  target.abortEvent = abortEvent_.get();
  target.busyEvent = busyEvent_.get();
  target.unpausedEvent = unpausedEvent_.get();
  job->request->monitor.reset(new (std::nothrow) DialogMonitor(target));
  if (!job->request->errors || !job->request->monitor) return nullptr;
  job->request->outputRoot = options_.outputRoot;
  job->request->workers = platform::UsableCoreCount();
  return job;
}

std::optional<std::string> MainDialog::OutputRoot() const {
  if (options_.outputRoot) return options_.outputRoot;
  std::optional<std::string> executable = platform::ExecutablePath();
  if (!executable) return std::nullopt;
  const std::size_t separator = executable->rfind(kPathSeparator);
  if (separator == std::string::npos) return std::nullopt;
  executable->resize(separator + 1);
  return executable;
}

// Runs before the thread exists, yet reports through the job's own monitor, so the line reaches
// the message list by the same path as the job's errors.
bool MainDialog::OutputFolderReady(PendingJob& job) {
  const std::optional<std::string> root = OutputRoot();
  // Without a folder to try, the job says so itself.
  if (!root) return true;
  std::uint32_t systemError = 0;
  const OutputFolderStatus status = PrepareOutputFolder(*root, &systemError);
  if (status == OutputFolderStatus::kReady) return true;
  const MessageId id = status == OutputFolderStatus::kCannotCreate
                           ? MessageId::kOutputFolderNotMade
                           : MessageId::kOutputFolderNotWritable;
  // The dialog's own line form, message(name), with the reason inside the message.
  job.request->monitor->ReportError({id, {platform::SystemErrorText(systemError, true)}},
                                    root->c_str(), 0);
  return false;
}

bool MainDialog::StartJob(std::unique_ptr<PendingJob> job, bool single) {
  // An output folder that cannot be used is said once, not once per entry.
  if (!OutputFolderReady(*job)) return false;
  for (int id : kIdleOnlyCommands) window_.EnableItem(id, false);
  if (single) window_.EnableItem(kIdIncludeSubfolders, false);
  window_.EnableItem(kIdAbort, true);
  // Set before the thread starts: a very short job could otherwise clear the event first, and
  // setting it afterwards would leave the dialog busy for good. The abort event is reset because
  // an earlier abort would still be set and would stop the new job.
  busyEvent_->Set();
  abortEvent_->Reset();
  window_.SetItemText(kIdPrompt, kBusyPrompt);

  if (StartExtractionThread(&job->request)) return true;

  // Undoes the steps above. The prompt is left to the caller, which puts the idle text back
  // whenever this returns false.
  busyEvent_->Reset();
  for (int id : kIdleOnlyCommands) window_.EnableItem(id, true);
  if (single) window_.EnableItem(kIdIncludeSubfolders, true);
  window_.EnableItem(kIdAbort, false);
  ShowError(kThreadFailed);
  return false;
}

void MainDialog::ConvertGivenPaths(const std::vector<std::string>& given) {
  if (IsBusy() || given.empty()) return;
  std::vector<std::string> paths;
  for (const std::string& path : given) {
    std::string absolute = AbsoluteFromCurrentFolder(path);
    // "in/" names the folder "in", as the folder chooser would answer it.
    while (absolute.size() > PathRootLength(absolute) && EndsWithSeparator(absolute))
      absolute.pop_back();
    paths.push_back(std::move(absolute));
  }
  // Both lambdas refer to the local paths; that holds because ConvertFolder and ConvertFiles call
  // their chooser before they return.
  if (paths.size() == 1 && platform::IsDirectory(paths.front())) {
    ConvertFolder([&paths](std::string* folder) {
      *folder = paths.front();
      return ChooserAnswer::kChosen;
    });
  } else {
    ConvertFiles([&](std::vector<std::string>* files) { return ListGivenPaths(paths, files); });
  }
}

ChooserAnswer MainDialog::ListGivenPaths(const std::vector<std::string>& paths,
                                         std::vector<std::string>* files) {
  ListingErrorTarget target{&window_, kErrorCaption};
  const int depth = window_.IsButtonChecked(kIdIncludeSubfolders) ? -1 : 0;
  files->clear();
  for (const std::string& path : paths) {
    if (!platform::IsDirectory(path)) {
      files->push_back(path);
      continue;
    }
    MemBlock<char> listing;
    // The listing has shown its own message.
    if (!ListDirectory(&listing, path.c_str(), "*", depth,
                       [&target](MessageId message) { DialogListingError(target, message); }))
      return ChooserAnswer::kCancelled;
    // The folder (ending in the separator), then names relative to it.
    const char* folder = listing.get();
    // With "/" as separator, a listing of "/in/", "a.arc", "sub/b.arc" and a closing empty text
    // adds "/in/a.arc" and "/in/sub/b.arc". A folder without names stops at once and adds nothing.
    for (const char* name = folder + std::strlen(folder) + 1; *name != '\0';
         name += std::strlen(name) + 1) {
      files->push_back(std::string(folder) + name);
    }
  }
  return ChooserAnswer::kChosen;
}

void MainDialog::ConvertFiles(
    const std::function<ChooserAnswer(std::vector<std::string>*)>& chooser) {
  std::unique_ptr<PendingJob> job = BuildJob();
  // The chooser may move the process's current folder; it is put back.
  const std::optional<std::string> savedFolder = platform::GetCurrentDirectory();
  auto restoreFolder = [&savedFolder] {
    if (savedFolder) platform::SetCurrentDirectory(*savedFolder);
  };

  if (!job || !busyEvent_) {
    ShowError(kNoMemory);
  } else {
    std::vector<std::string> paths;
    const ChooserAnswer answer = chooser(&paths);
    restoreFolder();
    // For "/in/a.arc" and "/in/b.arc" the text is "/in", "a.arc", "b.arc", each zero-terminated,
    // then an empty text; a single path stands alone in full.
    const std::optional<std::string> selection =
        answer == ChooserAnswer::kChosen ? SelectionToMultiString(paths) : std::nullopt;
    if (selection) {
      if (!FillInputFileList(job->request->files, selection->data())) {
        ShowError(kNamesFailed);
      } else if (StartJob(std::move(job), true)) {
        // Keeps the busy prompt that StartJob has set; the other ways out fall through to the idle
        // prompt.
        return;
      }
    } else if (answer != ChooserAnswer::kCancelled) {
      // Reached for kFailed, but also for kChosen when the paths are empty or one is not absolute,
      // since the selection is null then too.
      ShowError(kFileChooserFailed, false);
    }
  }
  window_.SetItemText(kIdPrompt, kIdlePrompt);
}

void MainDialog::ConvertFolder(const std::function<ChooserAnswer(std::string*)>& chooser) {
  std::unique_ptr<PendingJob> job = BuildJob();
  // Disabled before the chooser opens, so that the setting read after it is the one the command
  // was given with. StartJob therefore gets single as false and leaves this box alone.
  window_.EnableItem(kIdIncludeSubfolders, false);
  ListingErrorTarget target{&window_, kErrorCaption};

  if (!job || !busyEvent_) {
    ShowError(kNoMemory);
  } else {
    std::string folder;
    const ChooserAnswer answer = chooser(&folder);
    if (answer == ChooserAnswer::kFailed) {
      ShowError(kFolderPathFailed);
    } else if (answer == ChooserAnswer::kChosen) {
      const int depth = window_.IsButtonChecked(kIdIncludeSubfolders) ? -1 : 0;
      MemBlock<char> listing;
      if (ListDirectory(&listing, folder.c_str(), "*", depth,
                        [&target](MessageId message) { DialogListingError(target, message); })) {
        if (!FillInputFileList(job->request->files, listing.get())) {
          ShowError(kNamesFailed);
        } else if (StartJob(std::move(job), false)) {
          // The check box stays disabled while the job runs; the lines below enable it again when
          // no job was started.
          return;
        }
      }
    }
  }
  window_.SetItemText(kIdPrompt, kIdlePrompt);
  window_.EnableItem(kIdIncludeSubfolders, true);
}

void MainDialog::TogglePause() {
  if (!unpausedEvent_) return;
  // The check mark and the event change together: checked goes with a reset event, unchecked with
  // a set one.
  if (window_.IsButtonChecked(kIdPause)) {
    window_.CheckButton(kIdPause, false);
    unpausedEvent_->Set();
  } else {
    window_.CheckButton(kIdPause, true);
    unpausedEvent_->Reset();
  }
}

void MainDialog::Abort() { abortEvent_->Set(); }

void MainDialog::SaveLog() {
  std::optional<std::string> name = options_.logPath;
  if (!name) {
    const std::optional<std::string> executable = platform::ExecutablePath();
    if (executable) name = LogPathForExecutable(*executable);
  }
  std::unique_ptr<Stream> stream = CreateFileStream();
  if (!stream || !name) {
    ShowError(kNoMemory);
    return;
  }
  if (!stream->Open(name->c_str(), kAccessWrite, kCreateAlways)) {
    ShowError(kLogOpenFailed);
    return;
  }
  // Write failures are not reported: the list is still on screen.
  int count = window_.ListBoxCount(kIdMessageList);
  // A list that cannot be counted is saved as an empty log.
  if (count == kControlError) count = 0;
  for (int i = 0; i < count; ++i) {
    const std::optional<std::string> line = window_.ListBoxText(kIdMessageList, i);
    if (!line) continue;
    // In the platform's text encoding: UTF-8 here, code page 932 on Windows.
    const std::string text = platform::ToLocalText(*line);
    stream->Write(text.data(), static_cast<std::uint32_t>(text.size()));
    stream->Write("\r\n", 2);
  }
  stream->Close();
}

void MainDialog::ClearLog() { window_.ListBoxReset(kIdMessageList); }

}  // namespace marivent
