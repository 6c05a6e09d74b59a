/*
 * Ties one modeless dialog to the handlers given to Create. Messages enter through DialogProc,
 * which finds the object in the dialog's DWLP_USER slot and lets HandleMessage choose the handler;
 * calls to the controls go the other way, nearly all through Send. Both directions depend on
 * window_: it is set during WM_INITDIALOG, so onInit can already reach the controls, and Destroy
 * nulls it, after which control calls answer as if the control did not exist.
 */
#include "gui/win32/dialog_window.h"

#include "app/dialog_resource.h"
#include "core/platform.h"
#include "core/wide_text_win32.h"

namespace marivent {
namespace {

constexpr int kCommands[] = {kIdConvert, kIdBatchConvert, kIdPause,
                             kIdAbort,   kIdSaveLog,      kIdClearLog};

using platform::DisplayText;

bool IsCommand(int id) {
  for (const int command : kCommands) {
    if (command == id) return true;
  }
  return false;
}

int ControlAnswer(LRESULT answer) { return answer < 0 ? kControlError : static_cast<int>(answer); }

}  // namespace

Win32DialogWindow::Win32DialogWindow(std::unique_ptr<Win32StandardDialogs> dialogs)
    : dialogs_(dialogs ? std::move(dialogs) : CreateWin32StandardDialogs()) {}

Win32DialogWindow::~Win32DialogWindow() {
  if (window_ != nullptr) ::DestroyWindow(window_);
}

bool Win32DialogWindow::Create(HINSTANCE instance, Win32DialogHandlers handlers) {
  // Stored first because WM_INITDIALOG arrives, and onInit runs, inside CreateDialogParamW.
  handlers_ = std::move(handlers);
  const HWND created = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(kDialogResourceId), nullptr,
                                            DialogProc, reinterpret_cast<LPARAM>(this));
  // If onInit calls Destroy, window_ is null by now and the creation counts as failed even when a
  // handle came back.
  return created != nullptr && window_ == created;
}

INT_PTR CALLBACK Win32DialogWindow::DialogProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32DialogWindow*>(lParam);
    ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->window_ = window;
  }
  auto* self = reinterpret_cast<Win32DialogWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
  // Messages that come before WM_INITDIALOG find an empty slot, and those sent while Destroy runs
  // find window_ already null; FALSE leaves both to the default handling.
  if (self == nullptr || self->window_ != window) return FALSE;
  return self->HandleMessage(message, wParam);
}

INT_PTR Win32DialogWindow::HandleMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_INITDIALOG:
      if (handlers_.onDrop) ::DragAcceptFiles(window_, TRUE);
      if (handlers_.onInit) handlers_.onInit();
      return TRUE;
    case WM_DROPFILES:
      TakeDrop(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_CLOSE:
      if (handlers_.onClose) handlers_.onClose();
      return TRUE;
    case WM_COMMAND: {
      // The notification code in the high word is not examined.
      const int id = LOWORD(wParam);
      if (!IsCommand(id)) return FALSE;
      if (handlers_.onCommand) handlers_.onCommand(id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void Win32DialogWindow::TakeDrop(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The queried length leaves out the closing zero, hence the extra character: an 8-character
    // path needs a buffer of 9 and is cut back to 8 below.
    std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    const UINT length = ::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
    if (length == 0) continue;
    path.resize(length);
    paths.push_back(platform::WideToUtf8(path));
  }
  // The drop's memory is freed before the conversion, which may open boxes.
  ::DragFinish(drop);
  if (handlers_.onDrop && !paths.empty()) handlers_.onDrop(paths);
}

LRESULT Win32DialogWindow::Send(int id, UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT missing) {
  // Callers that read a list or combo box result pass the message's own error code as missing, so
  // one check covers both cases. The default 0 makes a missing button read as unchecked,
  // BST_CHECKED being 1.
  const HWND control = window_ == nullptr ? nullptr : ::GetDlgItem(window_, id);
  if (control == nullptr) return missing;
  return ::SendMessageW(control, message, wParam, lParam);
}

void Win32DialogWindow::SetTitle(const char* text) {
  if (window_ != nullptr) ::SetWindowTextW(window_, DisplayText(text).c_str());
}

void Win32DialogWindow::SetItemText(int id, const char* text) {
  const std::wstring wide = DisplayText(text);
  // A pointer to a local string is enough because SendMessageW returns only after the control has
  // handled the message.
  Send(id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32DialogWindow::CheckButton(int id, bool checked) {
  Send(id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32DialogWindow::IsButtonChecked(int id) {
  return Send(id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32DialogWindow::EnableItem(int id, bool enabled) {
  if (window_ == nullptr) return;
  if (const HWND control = ::GetDlgItem(window_, id))
    ::EnableWindow(control, enabled ? TRUE : FALSE);
}

void Win32DialogWindow::SetProgressRange(int id, int low, int high) {
  // Both limits travel as 16-bit words in one LPARAM, so they must lie within 0 to 65535; 70000
  // would arrive as 4464.
  Send(id, PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void Win32DialogWindow::SetProgressPosition(int id, int position) {
  Send(id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int Win32DialogWindow::ListBoxCount(int id) {
  return ControlAnswer(Send(id, LB_GETCOUNT, 0, 0, LB_ERR));
}

// An index of -1 appends the text. LB_INSERTSTRING does not sort the list, so the place asked for
// is kept.
int Win32DialogWindow::ListBoxInsert(int id, int index, const char* text) {
  const std::wstring wide = DisplayText(text);
  // LB_ERR and LB_ERRSPACE are both negative.
  return ControlAnswer(Send(id, LB_INSERTSTRING, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(wide.c_str()), LB_ERR));
}

int Win32DialogWindow::ListBoxDelete(int id, int index) {
  return ControlAnswer(Send(id, LB_DELETESTRING, static_cast<WPARAM>(index), 0, LB_ERR));
}

void Win32DialogWindow::ListBoxReset(int id) { Send(id, LB_RESETCONTENT, 0, 0); }

std::optional<std::string> Win32DialogWindow::ListBoxText(int id, int index) {
  const LRESULT length = Send(id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0, LB_ERR);
  if (length < 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = Send(id, LB_GETTEXT, static_cast<WPARAM>(index),
                              reinterpret_cast<LPARAM>(text.data()), LB_ERR);
  if (copied < 0) return std::nullopt;
  // LB_GETTEXTLEN may report more than the text holds, so the copied length decides.
  text.resize(static_cast<std::size_t>(copied));
  return platform::WideToUtf8(text);
}

int Win32DialogWindow::ComboBoxAdd(int id, const char* text) {
  const std::wstring wide = DisplayText(text);
  // CB_ERR and CB_ERRSPACE are both negative.
  return ControlAnswer(Send(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()), CB_ERR));
}

bool Win32DialogWindow::ComboBoxSelect(int id, int index) {
  return Send(id, CB_SETCURSEL, static_cast<WPARAM>(index), 0, CB_ERR) != CB_ERR;
}

int Win32DialogWindow::ComboBoxSelection(int id) {
  return ControlAnswer(Send(id, CB_GETCURSEL, 0, 0, CB_ERR));
}

void Win32DialogWindow::MessageBox(const char* text, const char* caption, bool owned) {
  dialogs_->ShowMessage(owned ? window_ : nullptr, text == nullptr ? "" : text,
                        caption == nullptr ? "" : caption);
}

void Win32DialogWindow::PostCommand(int id) {
  // Returns before the command runs; the message loop later delivers it to HandleMessage like a
  // button click, subject to the same check against kCommands.
  if (window_ != nullptr) ::PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void Win32DialogWindow::PostClose() {
  if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32DialogWindow::Destroy() {
  if (window_ == nullptr) return;
  const HWND window = window_;
  // Nulled before the window goes, so that DialogProc turns away the messages sent during
  // destruction and a second call returns early. DestroyWindow works only on the window's own
  // thread, and the quit message goes to the calling thread's queue, so this must run on the
  // dialog's thread.
  window_ = nullptr;
  ::DestroyWindow(window);
  ::PostQuitMessage(0);
}

ChooserAnswer Win32DialogWindow::ChooseFiles(const FileChooserSettings& settings,
                                             std::vector<std::string>* paths) {
  return dialogs_->ChooseFiles(window_, settings, paths);
}

ChooserAnswer Win32DialogWindow::ChooseFolder(const char* title, std::string* folder) {
  return dialogs_->ChooseFolder(window_, title == nullptr ? "" : title, folder);
}

std::optional<std::string> Win32DialogWindow::DocumentsFolder() {
  return platform::DocumentsDirectory();
}

}  // namespace marivent
