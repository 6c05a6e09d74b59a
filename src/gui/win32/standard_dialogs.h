// The modal standard dialogs the Windows dialog opens: message boxes, the
// open-file dialog and the folder browser. Behind an interface so that tests
// can answer them without a user.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/dialog_window.h"
#include "gui/win32/windows_api.h"

namespace marivent {

class Win32StandardDialogs {
 public:
  virtual ~Win32StandardDialogs() = default;

  // owner may be null (a box of its own). One OK button.
  virtual void ShowMessage(HWND owner, const std::string& text, const std::string& caption) = 0;
  // Several files of one folder; *paths gets their full paths.
  virtual ChooserAnswer ChooseFiles(HWND owner, const FileChooserSettings& settings,
                                    std::vector<std::string>* paths) = 0;
  // *folder gets the chosen folder's full path.
  virtual ChooserAnswer ChooseFolder(HWND owner, const std::string& title, std::string* folder) = 0;
};

// MessageBoxW, GetOpenFileNameW and SHBrowseForFolderW.
std::unique_ptr<Win32StandardDialogs> CreateWin32StandardDialogs();

}  // namespace marivent
