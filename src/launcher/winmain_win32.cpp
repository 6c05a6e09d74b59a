// marivent-browser.exe: the archive browser for Windows users who never open
// a console. The archives (or folders) dropped onto it are opened and the
// page is shown in the system's web browser; a box stays up while it
// serves, whose OK ends it, as the page's Quit does (which closes the box).
// Whatever goes wrong is said in a message box.
#include "core/windows_api_win32.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "browse/browse_server.h"
#include "cli/browse_setup.h"
#include "cli/message_catalog.h"
#include "core/platform.h"
#include "core/wide_text_win32.h"
#include "paths/absolute_path.h"

namespace {

using marivent::Message;
using marivent::MessageId;
namespace cli = marivent::cli;
namespace platform = marivent::platform;

// How long the end waits for requests still being answered; the browser's
// idle connections are not waited for.
constexpr std::uint32_t kEndingWaitMilliseconds = 500;
constexpr int kFailed = 1;

void ShowBox(const std::string& text, UINT icon) {
  const std::wstring caption =
      platform::DisplayText(cli::Text(MessageId::kBrowserTitle, {}).c_str());
  ::MessageBoxW(nullptr, platform::DisplayText(text.c_str()).c_str(), caption.c_str(),
                MB_OK | icon);
}

BOOL CALLBACK CloseMessageBox(HWND window, LPARAM) {
  wchar_t className[16] = {};
  // "#32770" is the class of dialog boxes, the message box among them.
  if (::GetClassNameW(window, className, 16) > 0 && std::wstring(className) == L"#32770") {
    ::PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}

// Shows the box of a running browser until its OK or the page's Quit.
void ShowWhileServing(marivent::browse::BrowseServer& server, const std::string& text) {
  std::atomic<bool> boxClosed{false};
  const DWORD boxThread = ::GetCurrentThreadId();
  // The page's Quit closes the box; asked again until it has closed, in case
  // the Quit came before the box was up.
  std::thread watcher([&] {
    while (!boxClosed.load()) {
      if (server.WaitForQuit(100)) {
        ::EnumThreadWindows(boxThread, CloseMessageBox, 0);
        platform::Sleep(50);
      }
    }
  });
  ShowBox(text, MB_ICONINFORMATION);
  boxClosed = true;
  watcher.join();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  platform::SetUpProcess();
  cli::SelectLanguage();
  const marivent::browse::Language language = cli::IsJapanese()
                                                  ? marivent::browse::Language::kJapanese
                                                  : marivent::browse::Language::kEnglish;
  const std::vector<std::string> arguments = platform::CommandLineArguments(0, nullptr);
  marivent::browse::BrowseServer server(cli::BrowseSetup(0, marivent::WalkLimits{}));

  // Every archive that can be opened is; the others are named in one box.
  std::string failures;
  std::size_t opened = 0;
  for (std::size_t k = 1; k < arguments.size(); ++k) {
    std::string failure;
    if (server.OpenPath(marivent::AbsoluteFromCurrentFolder(arguments[k]), &failure, language)) {
      ++opened;
    } else {
      failures += failure + "\n";
    }
  }
  if (!failures.empty()) ShowBox(failures, MB_ICONERROR);
  if (!failures.empty() && opened == 0) return kFailed;

  marivent::browse::BrowseServer::StartFailure failure;
  if (!server.Start(&failure)) {
    const std::string text = cli::Text(failure.message);
    ShowBox(failure.subject.empty() ? text : failure.subject + ": " + text, MB_ICONERROR);
    return kFailed;
  }
  const std::string address = server.Address();
  std::string text;
  if (!platform::OpenInBrowser(address)) {
    text = cli::Text(MessageId::kCannotStartBrowserFor, {address}) + "\n\n";
  }
  text += cli::Text(MessageId::kBrowserRunning, {address});
  ShowWhileServing(server, text);
  if (!server.StopWithin(kEndingWaitMilliseconds)) ::ExitProcess(0);
  return 0;
}
