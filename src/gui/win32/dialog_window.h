// The converter's dialog on Windows: the modeless dialog 101 of marivent.rc,
// its controls addressed by id.
//
// Threads: the dialog belongs to the thread that created it, whose message
// loop runs it. Calls from the job's worker thread reach the controls with
// SendMessage, which waits until the dialog's thread has handled them; so
// the dialog's thread must never wait for the worker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_window.h"
#include "gui/win32/standard_dialogs.h"
#include "gui/win32/windows_api.h"

namespace marivent {

constexpr int kDialogResourceId = 101;

struct Win32DialogHandlers {
  std::function<void()> onInit;           // WM_INITDIALOG
  std::function<void(int id)> onCommand;  // one of the dialog's six commands
  std::function<void()> onClose;          // WM_CLOSE
  // WM_DROPFILES: the files and folders dropped onto the dialog; without a
  // handler the dialog takes no drops.
  std::function<void(const std::vector<std::string>& paths)> onDrop;
};

class Win32DialogWindow final : public DialogWindow {
 public:
  // Without dialogs, the system's standard dialogs are used.
  explicit Win32DialogWindow(std::unique_ptr<Win32StandardDialogs> dialogs = nullptr);
  ~Win32DialogWindow() override;
  Win32DialogWindow(const Win32DialogWindow&) = delete;
  Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

  // Creates the dialog from the resource of instance's module; the handlers
  // run on this thread, onInit before this returns. False when it fails.
  bool Create(HINSTANCE instance, Win32DialogHandlers handlers);
  // Null before Create and after Destroy.
  HWND GetHandle() const { return window_; }

  void SetTitle(const char* text) override;
  void SetItemText(int id, const char* text) override;
  void CheckButton(int id, bool checked) override;
  bool IsButtonChecked(int id) override;
  void EnableItem(int id, bool enabled) override;
  void SetProgressRange(int id, int low, int high) override;
  void SetProgressPosition(int id, int position) override;
  int ListBoxCount(int id) override;
  int ListBoxInsert(int id, int index, const char* text) override;
  int ListBoxDelete(int id, int index) override;
  void ListBoxReset(int id) override;
  std::optional<std::string> ListBoxText(int id, int index) override;
  int ComboBoxAdd(int id, const char* text) override;
  bool ComboBoxSelect(int id, int index) override;
  int ComboBoxSelection(int id) override;
  void MessageBox(const char* text, const char* caption, bool owned) override;
  void PostCommand(int id) override;
  void PostClose() override;
  void Destroy() override;
  ChooserAnswer ChooseFiles(const FileChooserSettings& settings,
                            std::vector<std::string>* paths) override;
  ChooserAnswer ChooseFolder(const char* title, std::string* folder) override;
  std::optional<std::string> DocumentsFolder() override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam);
  void TakeDrop(HDROP drop);
  // SendMessageW to control id; missing when there is no such control.
  LRESULT Send(int id, UINT message, WPARAM wParam, LPARAM lParam, LRESULT missing = 0);

  std::unique_ptr<Win32StandardDialogs> dialogs_;
  Win32DialogHandlers handlers_;
  HWND window_ = nullptr;
};

}  // namespace marivent
