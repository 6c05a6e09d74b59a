#include "cli/extract_console.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cli/message_catalog.h"
#include "job/extraction_thread.h"

namespace marivent::cli {
namespace {

// Often enough to look alive, rarely enough not to slow a job of small entries.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

ExtractConsole& Console(void* user) { return *static_cast<ExtractConsole*>(user); }

std::string Number(std::uint32_t n) { return std::to_string(n); }

}  // namespace

void ExtractConsole::Attach(JobMonitor& monitor) {
  job_ = Counts{};
  monitor_ = &monitor;
  monitor.SetStopRequestedCallback(
      [](void* user) {
        if (!platform::InterruptRequested()) return false;
        ExtractConsole& console = Console(user);
        // The walk counts the entries it leaves as done; how far it came is this,
        // unless the walk says below where it stopped.
        if (!console.stopSeen_) console.entriesAtStop_ = console.GetEntriesDone();
        console.stopSeen_ = true;
        return true;
      },
      this);
  monitor.SetStopTakenCallback(
      [](void* user) {
        // Writes handed to workers before the stop end first; only then is it
        // known how far the walk came.
        ExtractConsole& console = Console(user);
        if (!console.stopTaken_) console.entriesAtStop_ = console.GetEntriesDone();
        console.stopTaken_ = true;
      },
      this);
  monitor.SetGetOutputFormatCallback([](void* user) { return Console(user).settings_.format; },
                                     this);
  monitor.SetGetCompressionLevelCallback([](void* user) { return Console(user).settings_.level; },
                                         this);
  monitor.SetShowSourceCallback(
      [](void* user, const char*) { Console(user).sourceIsArchive_ = true; }, this);
  monitor.SetShowDestinationCallback(
      [](void* user, const char* path) {
        Console(user).destination_ = path != nullptr ? path : "";
      },
      this);
  monitor.SetReportArchiveProgressCallback(
      [](void* user, std::uint32_t done, std::uint32_t) {
        ExtractConsole& console = Console(user);
        // Only an input that the job could read as an archive counts as one.
        if (done > 0 && console.sourceIsArchive_) ++console.archives_;
        console.sourceIsArchive_ = false;
        console.DrawProgress(false);
      },
      this);
  monitor.SetReportEntryProgressCallback(
      [](void* user, std::uint32_t filesWritten, std::uint32_t entriesDone,
         std::uint32_t entriesTotal) {
        ExtractConsole& console = Console(user);
        const bool wrote = filesWritten > console.job_.filesWritten;
        console.job_ = {entriesDone, entriesTotal, filesWritten};
        if (wrote && console.settings_.listFiles && !console.stdoutFailed_) {
          // Said while the file is still open: the name goes out once it is whole.
          console.ClearProgress();
          if (!platform::WriteConsoleText(true, console.destination_ + "\n") ||
              std::fflush(stdout) != 0) {
            console.stdoutFailed_ = true;
          }
        }
        console.DrawProgress(false);
      },
      this);
  monitor.SetReportErrorReasonCallback(
      [](void* user, const char* message, const char* fileName, std::uint32_t systemError) {
        Console(user).ReportLine(message, fileName, systemError);
      },
      this);
  monitor.SetWaitWhilePausedCallback([](void*) {}, this);
  monitor.SetJobFinishedCallback(
      [](void* user) {
        ExtractConsole& console = Console(user);
        console.base_.entriesDone += console.job_.entriesDone;
        console.base_.entriesTotal += console.job_.entriesTotal;
        console.base_.filesWritten += console.job_.filesWritten;
        // The monitor lives until this callback returns.
        console.filesRenamed_ += console.monitor_->filesRenamed;
        console.entriesSkipped_ += console.monitor_->entriesSkipped;
        console.monitor_ = nullptr;
        console.job_ = Counts{};
        console.DrawProgress(true);
        // The last touch of the console by the worker.
        console.finished_.Set();
      },
      this);
}

void ExtractConsole::ReportLine(const char* message, const char* fileName,
                                std::uint32_t systemError) {
  if (message == nullptr && fileName == nullptr) return;
  if (message != nullptr && std::strcmp(message, kStoppedByUserMessage) == 0) {
    // Said once, with how far the run came, by StopLine.
    stopReported_ = true;
    return;
  }
  if (message != nullptr && std::strcmp(message, kNotAnArchiveMessage) == 0)
    sourceIsArchive_ = false;
  std::string line = JobMessage(message);
  if (fileName != nullptr) line += "(" + std::string(fileName) + ")";
  if (systemError != 0) line += ": " + platform::SystemErrorText(systemError, IsJapanese());
  PrintLine(line, true);
}

void ExtractConsole::PrintLine(const std::string& line, bool failure) {
  ClearProgress();
  Emit(line + "\n");
  if (failure) ++failures_;
  DrawProgress(true);
}

void ExtractConsole::Emit(const std::string& text) {
  platform::WriteConsoleText(false, text);
  if (settings_.log != platform::kInvalidFile && !logFailed_) {
    std::uint32_t done = 0;
    if (!platform::WriteFile(settings_.log, text.data(), static_cast<std::uint32_t>(text.size()),
                             &done)) {
      logFailed_ = true;
    }
  }
}

std::string ExtractConsole::StopLine() const {
  return JobMessage(kStoppedByUserMessage) + ": " +
         Text("%s of %s entries done, %s files written",
              {Number(stopSeen_ ? entriesAtStop_ : GetEntriesDone()), Number(GetEntriesTotal()),
               Number(GetFilesWritten())});
}

void ExtractConsole::ListingError(void* user, const char* message) {
  // Listing runs on the main thread: the thread's last error is the listing's.
  Console(user).ReportLine(message, nullptr, platform::LastSystemError());
}

void ExtractConsole::DrawProgress(bool force) {
  if (!settings_.showProgress) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && progressDrawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  // A file is counted as written a moment before its entry is done.
  const std::uint32_t done = GetEntriesDone();
  const std::uint32_t written = std::min(GetFilesWritten(), done);
  platform::WriteConsoleText(
      false, "\r\033[K" + Text("archives %s  entries %s/%s  files written %s",
                               {Number(archives_), Number(done), Number(GetEntriesTotal()),
                                Number(written)}));
  std::fflush(stderr);
  progressDrawn_ = true;
}

void ExtractConsole::ClearProgress() {
  if (!progressDrawn_) return;
  platform::WriteConsoleText(false, "\r\033[K");
  progressDrawn_ = false;
}

void ExtractConsole::EndProgress() {
  if (!progressDrawn_) return;
  DrawProgress(true);
  platform::WriteConsoleText(false, "\n");
  progressDrawn_ = false;
}

}  // namespace marivent::cli
