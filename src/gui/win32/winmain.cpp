// marivent-convert.exe: the converter's dialog on Windows. Sets up COM and the
// common controls, creates the modeless dialog and runs its message loop
// until the dialog has been closed.
#include "app/main_dialog.h"
#include "gui/win32/dialog_window.h"
#include "gui/win32/windows_api.h"

namespace {

constexpr char kErrorCaption[] = "エラー";
constexpr char kComFailed[] = "COMの初期化に失敗しました";
constexpr char kDialogFailed[] = "ダイアログウィンドウの生成に失敗しました。";
constexpr int kSetupFailed = -1;

void ShowError(const char* text) {
  marivent::CreateWin32StandardDialogs()->ShowMessage(nullptr, text, kErrorCaption);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (FAILED(::CoInitialize(nullptr))) {
    ShowError(kComFailed);
    return kSetupFailed;
  }
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);

  int exitCode = 0;
  {
    marivent::Win32DialogWindow window;
    marivent::MainDialog dialog(window);
    const bool created = window.Create(instance, {[&dialog] { dialog.OnInitDialog(); },
                                                  [&dialog](int id) { dialog.OnCommand(id); },
                                                  [&dialog] { dialog.OnClose(); }});
    if (!created) {
      ShowError(kDialogFailed);
      ::CoUninitialize();
      return kSetupFailed;
    }
    MSG message;
    for (;;) {
      if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::WaitMessage();
        continue;
      }
      if (message.message == WM_QUIT) {
        exitCode = static_cast<int>(message.wParam);
        break;
      }
      if (window.handle() == nullptr || !::IsDialogMessageW(window.handle(), &message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
    // The window object destroys a dialog that still exists.
  }
  ::CoUninitialize();
  return exitCode;
}
