// marivent-convert: the converter's dialog.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/main_dialog.h"
#include "gui/qt_dialog_window.h"
#include "gui/translations.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The dialog ends the program itself, once a running job has ended.
  app.setQuitOnLastWindowClosed(false);
  marivent::InstallJapaneseTranslations(app);

  marivent::QtDialogWindow window;
  marivent::MainDialog dialog(window);
  window.SetHandlers([&dialog](int id) { dialog.OnCommand(id); }, [&dialog] { dialog.OnClose(); });
  QObject::connect(&window, &marivent::QtDialogWindow::closedForGood, &app, [] { QCoreApplication::exit(0); });

  dialog.OnInitDialog();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    window.move(screen->availableGeometry().center() - window.rect().center());
  }
  window.show();
  return app.exec();
}
