// The modal standard dialogs the window opens: message boxes and the two
// choosers. Behind an interface so that tests can answer them without a user.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "app/dialog_window.h"

class QWidget;

namespace marivent {

class StandardDialogs {
 public:
  virtual ~StandardDialogs() = default;

  // owner may be null (a box of its own). One OK button.
  virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption) = 0;
  // Several files of one folder; *paths gets their full paths as file-system bytes.
  virtual ChooserAnswer ChooseFiles(QWidget* owner, const FileChooserSettings& settings,
                                    std::vector<std::string>* paths) = 0;
  virtual ChooserAnswer ChooseFolder(QWidget* owner, const QString& title, std::string* folder) = 0;
};

// QMessageBox and QFileDialog.
std::unique_ptr<StandardDialogs> CreateQtStandardDialogs();

}  // namespace marivent
