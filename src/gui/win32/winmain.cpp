// marivent-convert.exe: the converter's dialog on Windows. Sets up COM and the
// common controls, creates the modeless dialog and runs its message loop
// until the dialog has been closed. Files given as arguments (as when files
// are dropped onto the .exe) are converted at start.
#include <string>

#include "app/main_dialog.h"
#include "cli/dialog_command_line.h"
#include "cli/message_catalog.h"
#include "core/platform.h"
#include "gui/win32/dialog_window.h"
#include "gui/win32/windows_api.h"

namespace {

constexpr char kErrorCaption[] = "エラー";
constexpr char kComFailed[] = "COMの初期化に失敗しました";
constexpr char kDialogFailed[] = "ダイアログウィンドウの生成に失敗しました。";
constexpr char kProgramName[] = "marivent-convert";
constexpr int kSetupFailed = -1;

void ShowError(const char* text) {
  marivent::CreateWin32StandardDialogs()->ShowMessage(nullptr, text, kErrorCaption);
}

// A program of the Windows subsystem has no console of its own: the answer to
// --help goes to the standard handle when it leads somewhere (a pipe, a file,
// the console of the program that started this one), else into a box.
void Answer(const std::string& text, bool error) {
  const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE out = ::GetStdHandle(which);
  bool ownHandle = false;
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    ownHandle = out != INVALID_HANDLE_VALUE;
  }
  DWORD written = 0;
  const bool done =
      out != nullptr && out != INVALID_HANDLE_VALUE &&
      ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  if (ownHandle) ::CloseHandle(out);
  if (!done) marivent::CreateWin32StandardDialogs()->ShowMessage(nullptr, text, kProgramName);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  marivent::platform::SetUpProcess();
  marivent::cli::SelectLanguage();
  marivent::DialogCommandLine line;
  std::string text;
  switch (marivent::ParseDialogCommandLine(marivent::platform::CommandLineArguments(0, nullptr),
                                           &line, &text)) {
    case marivent::DialogCommandLineOutcome::kRun:
      break;
    case marivent::DialogCommandLineOutcome::kHelp:
      Answer(text, false);
      return 0;
    case marivent::DialogCommandLineOutcome::kWrong:
      Answer(text, true);
      return marivent::kDialogUsageExitCode;
  }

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
    const bool created = window.Create(
        instance,
        {[&dialog] { dialog.OnInitDialog(); }, [&dialog](int id) { dialog.OnCommand(id); },
         [&dialog] { dialog.OnClose(); },
         [&dialog](const std::vector<std::string>& paths) { dialog.ConvertGivenPaths(paths); }});
    if (!created) {
      ShowError(kDialogFailed);
      ::CoUninitialize();
      return kSetupFailed;
    }
    dialog.ConvertGivenPaths(line.paths);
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
      if (window.GetHandle() == nullptr || !::IsDialogMessageW(window.GetHandle(), &message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
    // The window object destroys a dialog that still exists.
  }
  ::CoUninitialize();
  return exitCode;
}
