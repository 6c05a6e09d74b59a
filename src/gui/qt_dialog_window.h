// The converter's dialog as a Qt Widgets window: the controls of the dialog
// template laid out in dialog units of the dialog font, each found by its id.
//
// Threads: the window lives on the GUI thread. A DialogWindow call from any
// other thread (the job's callbacks) is run on the GUI thread and waited for
// (a blocking queued call), so the GUI thread must never wait for the worker.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QDialog>
#include <QFont>

#include "app/dialog_window.h"
#include "gui/standard_dialogs.h"

namespace marivent {

class QtDialogWindow : public QDialog, public DialogWindow {
  Q_OBJECT

 public:
  // Without dialogs, the Qt standard dialogs are used.
  explicit QtDialogWindow(std::unique_ptr<StandardDialogs> dialogs = nullptr);
  ~QtDialogWindow() override;

  // Where commands (button ids) and close requests go; set before showing.
  void SetHandlers(std::function<void(int id)> onCommand, std::function<void()> onClose);
  // Where the files and folders dropped onto the window go (their paths as
  // file-system bytes); without a handler the window takes no drops.
  void SetDropHandler(std::function<void(const std::vector<std::string>& paths)> onDrop);

  // The control with id, or null.
  QWidget* Control(int id) const;
  // Dialog units to pixels of the dialog font.
  QRect DialogUnitsToPixels(int x, int y, int width, int height) const;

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

 signals:
  // Destroy was called: the program's loop should end.
  void closedForGood();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Drags of local files and folders are taken, anything else refused.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Escape does nothing, as the dialog has no cancel command.
  void reject() override;

 private:
  template <class F>
  auto OnGuiThread(F f);
  template <class T>
  T* ControlAs(int id) const;
  void BuildControls();
  void RunCommand(int id);

  std::unique_ptr<StandardDialogs> dialogs_;
  std::map<int, QWidget*> controls_;
  std::function<void(int)> onCommand_;
  std::function<void()> onClose_;
  std::function<void(const std::vector<std::string>&)> onDrop_;
  QFont dialogFont_;
  int baseUnitX_ = 0;
  int baseUnitY_ = 0;
  bool destroyed_ = false;
};

}  // namespace marivent
