// The job monitor: five progress counters and twelve callback slots, the only
// channel between the worker and a front end. An empty slot makes its wrapper
// answer a fixed default, so the worker side runs with no callbacks at all.
//
// The front end fills the slots before the worker starts; afterwards only the
// worker touches the monitor, and every callback runs on the worker thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/messages.h"

namespace marivent {

using StopRequestedCallback = bool (*)(void* user);
using GetOutputFormatCallback = int (*)(void* user);
using GetCompressionLevelCallback = int (*)(void* user);
using ShowSourceCallback = void (*)(void* user, const char* path);
using ShowDestinationCallback = void (*)(void* user, const char* path);
using ReportArchiveProgressCallback = void (*)(void* user, std::uint32_t done, std::uint32_t total);
using ReportEntryProgressCallback = void (*)(void* user, std::uint32_t filesWritten,
                                             std::uint32_t entriesDone, std::uint32_t entriesTotal);
using ReportErrorCallback = void (*)(void* user, const Message& message, const char* fileName);
// The same report with the system's error code behind it (0 for none).
using ReportErrorReasonCallback = void (*)(void* user, const Message& message, const char* fileName,
                                           std::uint32_t systemError);
using WaitWhilePausedCallback = void (*)(void* user);
using JobFinishedCallback = void (*)(void* user);
using StopTakenCallback = void (*)(void* user);

// Output formats answered by GetOutputFormat.
constexpr int kFormatBmp = 0;
constexpr int kFormatPng = 1;
constexpr int kFormatPngForAlpha = 2;
constexpr int kDefaultCompressionLevel = 9;

class JobMonitor {
 public:
  void SetStopRequestedCallback(StopRequestedCallback callback, void* user) {
    stopRequested_ = {callback, user};
  }
  void SetGetOutputFormatCallback(GetOutputFormatCallback callback, void* user) {
    getOutputFormat_ = {callback, user};
  }
  void SetGetCompressionLevelCallback(GetCompressionLevelCallback callback, void* user) {
    getCompressionLevel_ = {callback, user};
  }
  void SetShowSourceCallback(ShowSourceCallback callback, void* user) {
    showSource_ = {callback, user};
  }
  void SetShowDestinationCallback(ShowDestinationCallback callback, void* user) {
    showDestination_ = {callback, user};
  }
  void SetReportArchiveProgressCallback(ReportArchiveProgressCallback callback, void* user) {
    reportArchiveProgress_ = {callback, user};
  }
  void SetReportEntryProgressCallback(ReportEntryProgressCallback callback, void* user) {
    reportEntryProgress_ = {callback, user};
  }
  void SetReportErrorCallback(ReportErrorCallback callback, void* user) {
    reportError_ = {callback, user};
  }
  // A front end that shows the system's reason sets this one instead; when
  // set, it takes every report.
  void SetReportErrorReasonCallback(ReportErrorReasonCallback callback, void* user) {
    reportErrorReason_ = {callback, user};
  }
  void SetWaitWhilePausedCallback(WaitWhilePausedCallback callback, void* user) {
    waitWhilePaused_ = {callback, user};
  }
  void SetJobFinishedCallback(JobFinishedCallback callback, void* user) {
    jobFinished_ = {callback, user};
  }
  void SetStopTakenCallback(StopTakenCallback callback, void* user) {
    stopTaken_ = {callback, user};
  }

  std::uint32_t archivesTotal = 0;
  std::uint32_t archivesDone = 0;
  std::uint32_t entriesTotal = 0;
  std::uint32_t entriesDone = 0;
  std::uint32_t filesWritten = 0;
  // Beside the five: what the naming rule did, for a front end to sum up.
  // Counted once at the end of the job, before JobFinished; never reported
  // through a callback.
  std::uint32_t filesRenamed = 0;    // written under a new name, their own being taken
  std::uint32_t entriesSkipped = 0;  // not written, their file existing already

 private:
  template <class Callback>
  struct Slot {
    Callback callback = nullptr;
    void* user = nullptr;
  };

  friend bool StopRequested(JobMonitor*);
  friend int GetOutputFormat(JobMonitor*);
  friend int GetCompressionLevel(JobMonitor*);
  friend void ShowSource(JobMonitor*, const char*);
  friend void ShowDestination(JobMonitor*, const char*);
  friend void ReportError(JobMonitor*, const Message&, const char*, std::uint32_t);
  friend void WaitWhilePaused(JobMonitor*);
  friend void JobFinished(JobMonitor*);
  friend void StopTaken(JobMonitor*);
  friend void ReportArchiveProgress(JobMonitor&);
  friend void ReportEntryProgress(JobMonitor&);

  Slot<StopRequestedCallback> stopRequested_;
  Slot<GetOutputFormatCallback> getOutputFormat_;
  Slot<GetCompressionLevelCallback> getCompressionLevel_;
  Slot<ShowSourceCallback> showSource_;
  Slot<ShowDestinationCallback> showDestination_;
  Slot<ReportArchiveProgressCallback> reportArchiveProgress_;
  Slot<ReportEntryProgressCallback> reportEntryProgress_;
  Slot<ReportErrorCallback> reportError_;
  Slot<ReportErrorReasonCallback> reportErrorReason_;
  Slot<WaitWhilePausedCallback> waitWhilePaused_;
  Slot<JobFinishedCallback> jobFinished_;
  Slot<StopTakenCallback> stopTaken_;
};

// Null when memory runs out.
std::unique_ptr<JobMonitor> CreateJobMonitor();

// The wrappers and counters accept a null monitor (the writers may run without
// one) and then answer the slot's default and do nothing else.
bool StopRequested(JobMonitor* monitor);       // default false
int GetOutputFormat(JobMonitor* monitor);      // default kFormatBmp
int GetCompressionLevel(JobMonitor* monitor);  // default 9
void ShowSource(JobMonitor* monitor, const char* path);
void ShowDestination(JobMonitor* monitor, const char* path);
// systemError: the system's error code behind the failure, 0 for none.
// message: an id of the message table (core/messages.h) with its arguments.
void ReportError(JobMonitor* monitor, const Message& message, const char* fileName,
                 std::uint32_t systemError = 0);
void WaitWhilePaused(JobMonitor* monitor);
void JobFinished(JobMonitor* monitor);
// An archive's walk stops for a stop request: every entry before this point
// is done and counted, none after it starts. Said before the walk counts the
// entries it leaves as done, so that a front end can tell how far it came;
// with workers, it arrives in that same place of the order.
void StopTaken(JobMonitor* monitor);

// Each updates its counter (wrapping at 2^32) and reports the values after it.
void SetArchivesTotal(JobMonitor* monitor, std::uint32_t n);
void AddArchivesDone(JobMonitor* monitor, std::uint32_t n);
void AddEntriesTotal(JobMonitor* monitor, std::uint32_t n);
void AddEntriesDone(JobMonitor* monitor, std::uint32_t n);
void AddFilesWritten(JobMonitor* monitor, std::uint32_t n);
void AddFilesRenamed(JobMonitor* monitor, std::uint32_t n);
void AddEntriesSkipped(JobMonitor* monitor, std::uint32_t n);

}  // namespace marivent
