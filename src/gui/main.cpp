// marivent-convert: the converter's dialog.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_dialog.h"
#include "cli/dialog_command_line.h"
#include "cli/message_catalog.h"
#include "core/platform.h"
#include "gui/qt_dialog_window.h"
#include "gui/translations.h"

namespace {

// The options every Qt program takes (QGuiApplication's and QApplication's),
// which QApplication takes out of the arguments itself.
const std::vector<marivent::ToolkitOption> kQtOptions = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"geometry", true},      {"qwindowicon", true},
    {"qwindowtitle", true},  {"title", true},
    {"session", true},       {"display", true},
    {"style", true},         {"stylesheet", true},
    {"dialogs", true},       {"fontengine", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},
};

// Whether Qt has somewhere to show the window: an X or Wayland display, or a
// platform named by the user (QT_QPA_PLATFORM, -platform, -display).
bool HasDisplay(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--") break;
    while (argument.starts_with('-')) argument.remove_prefix(1);
    if (argument.starts_with("platform") || argument.starts_with("display")) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  marivent::platform::SetUpProcess();
  using marivent::DialogCommandLineOutcome;
  marivent::cli::SelectLanguage();
  marivent::DialogCommandLine line;
  std::string text;
  // Judged before Qt starts, so that --help, --version and a wrong option
  // need no display; Qt's own options are left to it.
  switch (marivent::ParseDialogCommandLine(marivent::platform::CommandLineArguments(argc, argv),
                                           &line, &text, kQtOptions)) {
    case DialogCommandLineOutcome::kRun:
      break;
    case DialogCommandLineOutcome::kHelp:
      std::fputs(text.c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case DialogCommandLineOutcome::kWrong:
      std::fputs(text.c_str(), stderr);
      return marivent::kDialogUsageExitCode;
  }

  // Without a screen Qt would abort the program with its own advice to reinstall it.
  if (!HasDisplay(argc, argv)) {
    const std::string said = marivent::cli::ProgramFailureLine(
        "marivent-convert", "", marivent::cli::Text(marivent::MessageId::kNoDisplay));
    std::fprintf(stderr, "%s\n", said.c_str());
    return 1;
  }

  QApplication app(argc, argv);
  // The dialog ends the program itself, once a running job has ended.
  app.setQuitOnLastWindowClosed(false);
  marivent::InstallJapaneseTranslations(app);

  marivent::QtDialogWindow window;
  marivent::MainDialog dialog(window);
  window.SetHandlers([&dialog](int id) { dialog.OnCommand(id); }, [&dialog] { dialog.OnClose(); });
  window.SetDropHandler(
      [&dialog](const std::vector<std::string>& paths) { dialog.ConvertGivenPaths(paths); });
  QObject::connect(&window, &marivent::QtDialogWindow::closedForGood, &app,
                   [] { QCoreApplication::exit(0); });

  dialog.OnInitDialog();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    window.move(screen->availableGeometry().center() - window.rect().center());
  }
  window.show();
  // Files from the desktop ("Open with") or the command line.
  dialog.ConvertGivenPaths(line.paths);
  return app.exec();
}
