#include "cli/extract_console.h"

#include <cstring>
#include <string>

#include "job/extraction_thread.h"

namespace marivent::cli {
namespace {

// Often enough to look alive, rarely enough not to slow a job of small entries.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

ExtractConsole& Console(void* user) { return *static_cast<ExtractConsole*>(user); }

}  // namespace

void ExtractConsole::Attach(JobMonitor& monitor) {
  monitor.SetStopRequestedCallback([](void*) { return platform::InterruptRequested() ? 1 : 0; }, this);
  monitor.SetGetOutputFormatCallback([](void* user) { return Console(user).format_; }, this);
  monitor.SetGetCompressionLevelCallback([](void* user) { return Console(user).level_; }, this);
  monitor.SetShowSourceCallback([](void*, const char*) {}, this);
  monitor.SetShowDestinationCallback([](void*, const char*) {}, this);
  monitor.SetReportArchiveProgressCallback(
      [](void* user, std::uint32_t done, std::uint32_t total) {
        ExtractConsole& console = Console(user);
        console.archivesDone_ = done;
        console.archivesTotal_ = total;
        console.DrawProgress(done == total);
      },
      this);
  monitor.SetReportEntryProgressCallback(
      [](void* user, std::uint32_t filesWritten, std::uint32_t entriesDone, std::uint32_t entriesTotal) {
        ExtractConsole& console = Console(user);
        console.filesWritten_ = filesWritten;
        console.entriesDone_ = entriesDone;
        console.entriesTotal_ = entriesTotal;
        console.DrawProgress(false);
      },
      this);
  monitor.SetReportErrorCallback(
      [](void* user, const char* message, const char* fileName) { Console(user).ReportLine(message, fileName); },
      this);
  monitor.SetWaitWhilePausedCallback([](void*) {}, this);
  monitor.SetJobFinishedCallback(
      [](void* user) {
        ExtractConsole& console = Console(user);
        console.DrawProgress(true);
        // The last touch of the console by the worker.
        console.finished_.Set();
      },
      this);
}

void ExtractConsole::ReportLine(const char* message, const char* fileName) {
  if (message == nullptr && fileName == nullptr) return;
  std::string line = message != nullptr ? message : "";
  if (fileName != nullptr) {
    line += '(';
    line += fileName;
    line += ')';
  }
  line += '\n';
  ClearProgress();
  std::fputs(line.c_str(), stderr);
  if (log_ != nullptr) {
    std::fputs(line.c_str(), log_);
    std::fflush(log_);
  }
  ++linesReported_;
  if (message != nullptr && std::strcmp(message, kStoppedByUserMessage) == 0) stopReported_ = true;
  DrawProgress(true);
}

void ExtractConsole::ListingError(void* user, const char* message) { Console(user).ReportLine(message, nullptr); }

void ExtractConsole::DrawProgress(bool force) {
  if (!showProgress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && progressDrawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  std::fprintf(stderr, "\r\033[Karchives %u/%u  entries %u/%u  files written %u", archivesDone_, archivesTotal_,
               entriesDone_, entriesTotal_, filesWritten_);
  std::fflush(stderr);
  progressDrawn_ = true;
}

void ExtractConsole::ClearProgress() {
  if (!progressDrawn_) return;
  std::fputs("\r\033[K", stderr);
  progressDrawn_ = false;
}

void ExtractConsole::EndProgress() {
  if (!progressDrawn_) return;
  DrawProgress(true);
  std::fputs("\n", stderr);
  progressDrawn_ = false;
}

}  // namespace marivent::cli
