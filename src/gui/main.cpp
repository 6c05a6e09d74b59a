// marivent-convert: the converter's dialog.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

#include "app/dialog_command_line.h"
#include "app/main_dialog.h"
#include "core/platform.h"
#include "gui/qt_dialog_window.h"
#include "gui/translations.h"

int main(int argc, char** argv) {
  marivent::platform::SetUpProcess();
  using marivent::DialogCommandLineOutcome;
  marivent::DialogCommandLine line;
  std::string text;
  // --help and --version answer before Qt starts, so that they need no
  // display. Anything wrong is judged below, once Qt has taken its own
  // options (-platform and the like) out of the arguments.
  if (marivent::ParseDialogCommandLine(marivent::platform::CommandLineArguments(argc, argv), &line,
                                       &text) == DialogCommandLineOutcome::kHelp) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }

  QApplication app(argc, argv);
  if (marivent::ParseDialogCommandLine(marivent::platform::CommandLineArguments(argc, argv), &line,
                                       &text) != DialogCommandLineOutcome::kRun) {
    std::fputs(text.c_str(), stderr);
    return marivent::kDialogUsageExitCode;
  }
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
