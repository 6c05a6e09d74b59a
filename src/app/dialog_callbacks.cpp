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

DialogCallbackContext* From(void* context) { return static_cast<DialogCallbackContext*>(context); }

}  // namespace

std::unique_ptr<DialogCallbackContext> CreateDialogCallbackContext() {
  return std::unique_ptr<DialogCallbackContext>(new (std::nothrow) DialogCallbackContext());
}

void SetDialogCallbacks(JobMonitor& monitor, DialogCallbackContext* context) {
  monitor.SetStopRequestedCallback(DialogStopRequested, context);
  monitor.SetGetOutputFormatCallback(DialogGetOutputFormat, context);
  monitor.SetGetCompressionLevelCallback(DialogGetCompressionLevel, context);
  monitor.SetShowSourceCallback(DialogShowSource, context);
  monitor.SetShowDestinationCallback(DialogShowDestination, context);
  monitor.SetReportArchiveProgressCallback(DialogReportArchiveProgress, context);
  monitor.SetReportEntryProgressCallback(DialogReportEntryProgress, context);
  monitor.SetReportErrorCallback(DialogReportError, context);
  monitor.SetWaitWhilePausedCallback(DialogWaitWhilePaused, context);
  monitor.SetJobFinishedCallback(DialogJobFinished, context);
}

int ProgressPercent(std::uint32_t done, std::uint32_t total) {
  if (total == 0) return 0;
  done = std::min(done, total);
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

bool DialogStopRequested(void* context) {
  DialogCallbackContext* c = From(context);
  if (c == nullptr || c->abortEvent == nullptr) return false;
  return c->abortEvent->Wait(kAbortWaitMs);
}

int DialogGetOutputFormat(void* context) {
  DialogCallbackContext* c = From(context);
  if (c == nullptr) return kFormatBmp;
  if (c->dialogWindow->IsButtonChecked(kIdFormatBmp)) return kFormatBmp;
  if (c->dialogWindow->IsButtonChecked(kIdFormatPng)) return kFormatPng;
  return kFormatPngForAlpha;
}

int DialogGetCompressionLevel(void* context) {
  DialogCallbackContext* c = From(context);
  if (c == nullptr) return kDefaultCompressionLevel;
  // The items are "0" to "9" in order, so the index is the level.
  const int selection = c->dialogWindow->ComboBoxSelection(kIdCompressionLevel);
  return selection == kControlError ? kDefaultCompressionLevel : selection;
}

void DialogShowSource(void* context, const char* path) {
  DialogCallbackContext* c = From(context);
  if (c != nullptr && path != nullptr) c->dialogWindow->SetItemText(kIdSource, path);
}

void DialogShowDestination(void* context, const char* path) {
  DialogCallbackContext* c = From(context);
  if (c != nullptr && path != nullptr) c->dialogWindow->SetItemText(kIdDestination, path);
}

void DialogReportArchiveProgress(void* context, std::uint32_t done, std::uint32_t total) {
  DialogCallbackContext* c = From(context);
  if (c == nullptr) return;
  c->dialogWindow->SetProgressPosition(kIdArchiveProgress, ProgressPercent(done, total));
  if (total != 0) done = std::min(done, total);
  char text[32];
  std::snprintf(text, sizeof text, "%u/%u", done, total);
  c->dialogWindow->SetItemText(kIdArchiveCount, text);
}

void DialogReportEntryProgress(void* context, std::uint32_t filesWritten, std::uint32_t entriesDone,
                               std::uint32_t entriesTotal) {
  DialogCallbackContext* c = From(context);
  if (c == nullptr) return;
  c->dialogWindow->SetProgressPosition(kIdEntryProgress,
                                       ProgressPercent(entriesDone, entriesTotal));
  char text[16];
  std::snprintf(text, sizeof text, "%u", filesWritten);
  c->dialogWindow->SetItemText(kIdFilesWritten, text);
}

void DialogReportError(void* context, const Message& message, const char* fileName) {
  DialogCallbackContext* c = From(context);
  if (c == nullptr) return;
  if (message.id == MessageId::kNone && fileName == nullptr) return;
  std::string line;
  try {
    line = FormatMessage(message, Language::kJapanese);
    if (fileName != nullptr) line.append("(").append(fileName).append(")");
  } catch (const std::bad_alloc&) {
    return;  // a line that cannot be made is lost, not the job
  }

  DialogWindow& window = *c->dialogWindow;
  int count = window.ListBoxCount(kIdMessageList);
  if (count == kControlError) return;
  while (count >= kMessageListLimit) {
    window.ListBoxDelete(kIdMessageList, count - 1);
    --count;
  }
  window.ListBoxInsert(kIdMessageList, 0, line.c_str());
}

void DialogWaitWhilePaused(void* context) {
  DialogCallbackContext* c = From(context);
  if (c == nullptr || c->unpausedEvent == nullptr) return;
  if (c->unpausedEvent->Wait(kPauseFirstWaitMs)) return;
  while (!c->unpausedEvent->Wait(kPauseWaitMs)) {
  }
}

void DialogJobFinished(void* context) {
  std::unique_ptr<DialogCallbackContext> c(From(context));
  if (!c) return;
  DialogWindow& window = *c->dialogWindow;
  window.EnableItem(kIdAbort, false);
  if (c->abortEvent != nullptr) c->abortEvent->Reset();
  for (int id : {kIdClearLog, kIdSaveLog, kIdConvert, kIdBatchConvert, kIdIncludeSubfolders}) {
    window.EnableItem(id, true);
  }
  window.SetItemText(kIdPrompt, c->idlePrompt);
  // The last touch of the dialog: once busy is reset the dialog may close and
  // take the events and the window with it.
  if (c->busyEvent != nullptr) c->busyEvent->Reset();
}

void DialogListingError(void* user, MessageId message) {
  const auto* target = static_cast<const ListingErrorTarget*>(user);
  if (target == nullptr || message == MessageId::kNone) return;
  target->ownerWindow->MessageBox(FormatMessage(message, Language::kJapanese).c_str(),
                                  target->caption, true);
}

}  // namespace marivent
