// The dialog's side of the job monitor: it turns the worker's reports into
// changes of the dialog's controls and answers its questions from those
// controls and from three events.
//
// Threads: the monitor runs on the worker thread and reaches the
// window only through DialogWindow, whose implementation runs each call on
// the dialog's thread and waits for it. DialogListingError runs on the
// dialog's thread (the listing runs there). The events are the only state
// both threads use.
#pragma once

#include <cstdint>
#include <memory>

#include "app/dialog_window.h"
#include "core/job_monitor.h"
#include "core/platform.h"

namespace marivent {

// The message list keeps at most this many lines; the oldest fall off.
constexpr int kMessageListLimit = 1024;

// What a job's monitor reaches of the dialog. The events belong to the
// dialog; the monitor only borrows them.
struct DialogJobTarget {
  DialogWindow* dialogWindow = nullptr;
  const char* idlePrompt = nullptr;
  platform::Event* abortEvent = nullptr;
  platform::Event* busyEvent = nullptr;
  platform::Event* unpausedEvent = nullptr;
};

// One per job, owned by the job; the dialog's window must be set.
class DialogMonitor final : public JobMonitor {
 public:
  explicit DialogMonitor(const DialogJobTarget& target) : target_(target) {}

  bool StopRequested() override;
  void WaitWhilePaused() override;
  OutputFormat GetOutputFormat() override;
  int GetCompressionLevel() override;
  void ShowSource(const char* path) override;
  void ShowDestination(const char* path) override;
  // The message in Japanese, with the file name in parentheses after it; the
  // system's reason is not shown.
  void ReportError(const Message& message, const char* fileName,
                   std::uint32_t systemError) override;
  void ReportArchiveProgress(std::uint32_t done, std::uint32_t total) override;
  void ReportEntryProgress(std::uint32_t filesWritten, std::uint32_t entriesDone,
                           std::uint32_t entriesTotal) override;
  // Brings the dialog back to idle.
  void JobFinished() override;

 private:
  const DialogJobTarget target_;
};

// The owner and caption of the listing's message box.
struct ListingErrorTarget {
  DialogWindow* ownerWindow = nullptr;
  const char* caption = nullptr;
};

// Shows a failed listing's message in a message box of target.
void DialogListingError(const ListingErrorTarget& target, MessageId message);

// Position 0-100 of done out of total (0 when total is 0): done is limited to
// total, and done / total * 100 in double precision is truncated, so 29 of
// 100 gives 28 while the full count always gives 100.
int ProgressPercent(std::uint32_t done, std::uint32_t total);

}  // namespace marivent
