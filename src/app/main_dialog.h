// The converter's dialog: initialisation, the six commands (single and batch
// conversion, pause, abort, save and clear the message list) and closing.
// It talks to its window only through DialogWindow.
//
// Threads: every member runs on the dialog's thread. A job, once started,
// belongs to the worker thread; the two sides share only the three events,
// and this side never waits for the worker: it tests busyEvent without
// waiting, and closing during a job re-posts itself until the job has ended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_window.h"
#include "core/platform.h"

namespace marivent {

struct MainDialogOptions {
  // Where output goes; without one, the executable's folder.
  std::optional<std::string> outputRoot;
  // The saved message list; without one, LogPathForExecutable of the program.
  std::optional<std::string> logPath;
};
// When neither is given, OnInitDialog decides both once with OutputPlaceFor.

class MainDialog {
 public:
  explicit MainDialog(DialogWindow& window, MainDialogOptions options = {});
  // The window must be closed (OnClose having destroyed it) before a running
  // job can be let go of; nothing here waits for one.
  ~MainDialog();
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  void OnInitDialog();
  // Ids other than the six commands are ignored.
  void OnCommand(int id);
  // Paths given from outside (the program's arguments, a drop on the window;
  // relative ones against the current folder) are converted as the convert
  // command converts chosen files; a single folder as the batch command
  // converts the chosen folder. A folder among several paths adds its files
  // as the batch command would list them. Ignored while a job runs.
  void ConvertGivenPaths(const std::vector<std::string>& given);
  void OnClose();

  bool IsBusy() const;
  bool IsPaused() const;

 private:
  struct PendingJob;

  // chooser answers as the file chooser does, or kCancelled once it has
  // shown a message of its own.
  void ConvertFiles(const std::function<ChooserAnswer(std::vector<std::string>*)>& chooser);
  void ConvertFolder(const std::function<ChooserAnswer(std::string*)>& chooser);
  ChooserAnswer ListGivenPaths(const std::vector<std::string>& paths,
                               std::vector<std::string>* files);
  void TogglePause();
  void Abort();
  void SaveLog();
  void ClearLog();
  std::unique_ptr<PendingJob> BuildJob();
  // The folder output goes to: the one given, else the executable's.
  std::optional<std::string> OutputRoot() const;
  // Makes the output folder, and tells whether a file can be created in it;
  // when not, one line in the message list names it with the system's reason.
  bool OutputFolderReady(PendingJob& job);
  bool StartJob(std::unique_ptr<PendingJob> job, bool single);
  void ShowError(const char* text, bool owned = true);

  DialogWindow& window_;
  MainDialogOptions options_;
  std::unique_ptr<platform::Event> abortEvent_;
  std::unique_ptr<platform::Event> busyEvent_;
  std::unique_ptr<platform::Event> unpausedEvent_;
};

// The executable's path with the extension of its file name replaced by
// "_log.txt", or "_log.txt" appended when the name has none.
std::string LogPathForExecutable(const std::string& executablePath);

// Where output and the saved log go. Beside the executable (both unset) while
// its folder can be written, as for a portable copy; else, for an installed
// program, the folder "Marivent" in the window's documents folder, made when
// a conversion starts, with the log named as beside the executable. Without a
// documents folder, beside the executable all the same.
MainDialogOptions OutputPlaceFor(const std::string& executablePath, DialogWindow& window);

}  // namespace marivent
