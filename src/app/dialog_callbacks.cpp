/*
 * Carries a running job's reports to the dialog's controls and reads its settings and its stop and
 * pause state back. Settings are read from the controls at each call and not cached, so a change
 * in the dialog can reach a running job. Null events and null paths skip their step, but the
 * window pointer is used unchecked. JobFinished has to be the last call on a monitor.
 */
#include "app/dialog_callbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/dialog_resource.h"
#include "core/memory.h"

namespace marivent {
namespace {

constexpr std::uint32_t kPauseFirstWaitMs = 1;
constexpr std::uint32_t kPauseWaitMs = 100;
constexpr std::uint32_t kAbortWaitMs = 1;

}  // namespace

int ProgressPercent(std::uint32_t done, std::uint32_t total) {
  if (total == 0) return 0;
  // A count past the total is cut, so 7 of 5 gives 100, within the bar's range.
  done = std::min(done, total);
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

bool DialogMonitor::StopRequested() {
  if (target_.abortEvent == nullptr) return false;
  return target_.abortEvent->Wait(kAbortWaitMs);
}

OutputFormat DialogMonitor::GetOutputFormat() {
  if (target_.dialogWindow->IsButtonChecked(kIdFormatBmp)) return OutputFormat::kBmp;
  if (target_.dialogWindow->IsButtonChecked(kIdFormatPng)) return OutputFormat::kPng;
  // Also the answer when none of the format buttons is checked.
  return OutputFormat::kPngForAlpha;
}

int DialogMonitor::GetCompressionLevel() {
  // The items are "0" to "9" in order, so the index is the level.
  const int selection = target_.dialogWindow->ComboBoxSelection(kIdCompressionLevel);
  return selection == kControlError ? kDefaultCompressionLevel : selection;
}

void DialogMonitor::ShowSource(const char* path) {
  if (path != nullptr) target_.dialogWindow->SetItemText(kIdSource, path);
}

void DialogMonitor::ShowDestination(const char* path) {
  if (path != nullptr) target_.dialogWindow->SetItemText(kIdDestination, path);
}

void DialogMonitor::ReportArchiveProgress(std::uint32_t done, std::uint32_t total) {
  target_.dialogWindow->SetProgressPosition(kIdArchiveProgress, ProgressPercent(done, total));
  // With a total of 0 the bar stays at 0, but the text keeps the real count, such as "3/0".
  if (total != 0) done = std::min(done, total);
  char text[32];
  std::snprintf(text, sizeof text, "%u/%u", done, total);
  target_.dialogWindow->SetItemText(kIdArchiveCount, text);
}

void DialogMonitor::ReportEntryProgress(std::uint32_t filesWritten, std::uint32_t entriesDone,
                                        std::uint32_t entriesTotal) {
  target_.dialogWindow->SetProgressPosition(kIdEntryProgress,
                                            ProgressPercent(entriesDone, entriesTotal));
  char text[16];
  std::snprintf(text, sizeof text, "%u", filesWritten);
  target_.dialogWindow->SetItemText(kIdFilesWritten, text);
}

void DialogMonitor::ReportError(const Message& message, const char* fileName,
                                std::uint32_t /*systemError*/) {
  // A file name alone is still worth a line, so only a report with neither is dropped.
  if (message.id == MessageId::kNone && fileName == nullptr) return;
  std::string line;
  try {
    line = DialogText(message);
    if (fileName != nullptr) line.append("(").append(fileName).append(")");
  } catch (const std::bad_alloc&) {
    return;  // a line that cannot be made is lost, not the job
  }

  DialogWindow& window = *target_.dialogWindow;
  int count = window.ListBoxCount(kIdMessageList);
  if (count == kControlError) return;
  // New lines go in at index 0, so the last index is the oldest. Trimming stops at 1023, and the
  // insert below brings the list back to 1024 at most.
  while (count >= kMessageListLimit) {
    window.ListBoxDelete(kIdMessageList, count - 1);
    --count;
  }
  window.ListBoxInsert(kIdMessageList, 0, line.c_str());
}

void DialogMonitor::WaitWhilePaused() {
  if (target_.unpausedEvent == nullptr) return;
  // The event is set while the job may run, so an unpaused job passes here at once; a paused one
  // polls below until the event is set.
  if (target_.unpausedEvent->Wait(kPauseFirstWaitMs)) return;
  while (!target_.unpausedEvent->Wait(kPauseWaitMs)) {
  }
}

void DialogMonitor::JobFinished() {
  DialogWindow& window = *target_.dialogWindow;
  // Disabled before the abort event is reset, so that a late press cannot leave a stop request for
  // the next job.
  window.EnableItem(kIdAbort, false);
  if (target_.abortEvent != nullptr) target_.abortEvent->Reset();
  for (int id : {kIdClearLog, kIdSaveLog, kIdConvert, kIdBatchConvert, kIdIncludeSubfolders}) {
    window.EnableItem(id, true);
  }
  window.SetItemText(kIdPrompt, target_.idlePrompt);
  // The last touch of the dialog: once busy is reset the dialog may close and
  // take the events and the window with it.
  if (target_.busyEvent != nullptr) target_.busyEvent->Reset();
}

void DialogListingError(const ListingErrorTarget& target, MessageId message) {
  if (message == MessageId::kNone) return;
  target.ownerWindow->MessageBox(DialogText(message).c_str(), target.caption, true);
}

}  // namespace marivent
