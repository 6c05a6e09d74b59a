// The interface is Japanese whatever the system's locale, so Qt's own texts
// (chooser and message box buttons) are too.
#pragma once

class QCoreApplication;

namespace marivent {

// Installs Qt's Japanese translations into app and makes Japanese the default
// locale. False when the translations are not installed.
bool InstallJapaneseTranslations(QCoreApplication& app);

}  // namespace marivent
