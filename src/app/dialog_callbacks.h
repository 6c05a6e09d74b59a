// The dialog's side of the job monitor: callbacks that turn the worker's
// reports into changes of the dialog's controls and answer its questions from
// those controls and from three events.
//
// Threads: the ten job callbacks run on the worker thread and reach the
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

// One per job, the user data of all ten slots. The events belong to the
// dialog; the context only borrows them. DialogJobFinished frees it.
struct DialogCallbackContext {
  DialogWindow* dialogWindow = nullptr;
  const char* idlePrompt = nullptr;
  platform::Event* abortEvent = nullptr;
  platform::Event* busyEvent = nullptr;
  platform::Event* unpausedEvent = nullptr;
};

// Null when memory runs out.
std::unique_ptr<DialogCallbackContext> CreateDialogCallbackContext();

// Gives every slot of monitor its callback with context as user data.
void SetDialogCallbacks(JobMonitor& monitor, DialogCallbackContext* context);

// Each returns at once on a null context (answering the monitor's default).
bool DialogStopRequested(void* context);
int DialogGetOutputFormat(void* context);
int DialogGetCompressionLevel(void* context);
void DialogShowSource(void* context, const char* path);
void DialogShowDestination(void* context, const char* path);
void DialogReportArchiveProgress(void* context, std::uint32_t done, std::uint32_t total);
void DialogReportEntryProgress(void* context, std::uint32_t filesWritten, std::uint32_t entriesDone,
                               std::uint32_t entriesTotal);
// The message in Japanese, with the file name in parentheses after it.
void DialogReportError(void* context, const Message& message, const char* fileName);
void DialogWaitWhilePaused(void* context);
// Brings the dialog back to idle and frees the context; the job's last call.
void DialogJobFinished(void* context);

// The owner and caption of the listing's message box.
struct ListingErrorTarget {
  DialogWindow* ownerWindow = nullptr;
  const char* caption = nullptr;
};

// A ListingErrorCallback; user is a ListingErrorTarget.
void DialogListingError(void* user, MessageId message);

// Position 0-100 of done out of total (0 when total is 0): done is limited to
// total, and done / total * 100 in double precision is truncated, so 29 of
// 100 gives 28 while the full count always gives 100.
int ProgressPercent(std::uint32_t done, std::uint32_t total);

}  // namespace marivent
