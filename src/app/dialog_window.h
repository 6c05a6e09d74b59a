// What the dialog logic does to its window: operations on controls by id
// (see app/dialog_resource.h), message boxes, messages posted to itself and
// the two choosers. A toolkit implements it; tests use a recording fake.
//
// Threads: the dialog's own thread calls every operation; the job's callbacks
// call the control operations from the worker thread too. An implementation
// runs such a call on the dialog's thread and returns when it has been done,
// so the dialog's thread must never wait for the worker.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marivent {

// Answer of the list box and combo box operations that fail.
constexpr int kControlError = -1;

enum class ChooserAnswer { kChosen, kCancelled, kFailed };

struct FileFilter {
  const char* description;
  const char* pattern;
};

struct FileChooserSettings {
  const char* title;
  std::vector<FileFilter> filters;  // the first is selected
};

class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  virtual void SetTitle(const char* text) = 0;
  virtual void SetItemText(int id, const char* text) = 0;
  virtual void CheckButton(int id, bool checked) = 0;
  virtual bool IsButtonChecked(int id) = 0;
  virtual void EnableItem(int id, bool enabled) = 0;

  virtual void SetProgressRange(int id, int low, int high) = 0;
  virtual void SetProgressPosition(int id, int position) = 0;

  // Each answers kControlError on failure.
  virtual int ListBoxCount(int id) = 0;
  virtual int ListBoxInsert(int id, int index, const char* text) = 0;
  virtual int ListBoxDelete(int id, int index) = 0;
  virtual void ListBoxReset(int id) = 0;
  // Null when the line does not exist.
  virtual std::optional<std::string> ListBoxText(int id, int index) = 0;

  // The new item's index, or kControlError.
  virtual int ComboBoxAdd(int id, const char* text) = 0;
  virtual bool ComboBoxSelect(int id, int index) = 0;
  // The selected index, or kControlError when nothing is selected.
  virtual int ComboBoxSelection(int id) = 0;

  // A modal box with one OK button; owned by this window or by none.
  virtual void MessageBox(const char* text, const char* caption, bool owned) = 0;

  // Queued for the dialog's thread; they run after the current handler returns.
  virtual void PostCommand(int id) = 0;
  virtual void PostClose() = 0;
  // Takes the window away for good; the program's loop ends with code 0.
  virtual void Destroy() = 0;

  // Several files of one folder may be chosen; *paths gets their full paths.
  virtual ChooserAnswer ChooseFiles(const FileChooserSettings& settings,
                                    std::vector<std::string>* paths) = 0;
  // *folder gets the chosen folder's full path.
  virtual ChooserAnswer ChooseFolder(const char* title, std::string* folder) = 0;

  // The user's documents folder as the desktop names it (it may not exist
  // yet); null when there is none.
  virtual std::optional<std::string> DocumentsFolder() = 0;
};

}  // namespace marivent
