/*
 * Shows message boxes and file choosers with Qt's own dialogs, each run modally until the user
 * answers. Chosen paths are returned as file-system bytes, and the caller's output is written only
 * when the answer is kChosen.
 */
#include "gui/standard_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace marivent {
namespace {

std::string FileSystemBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

class QtStandardDialogs : public StandardDialogs {
 public:
  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override {
    // Works on a copy of the text; Windows line ends become plain ones, so "a\r\nb" shows as two
    // lines.
    QMessageBox box(QMessageBox::NoIcon, caption, QString(text).replace("\r\n", "\n"),
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }

  ChooserAnswer ChooseFiles(QWidget* owner, const FileChooserSettings& settings,
                            std::vector<std::string>* paths) override {
    QFileDialog dialog(owner, QString::fromUtf8(settings.title));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList filters;
    for (const FileFilter& filter : settings.filters) {
      // Gives the form Qt parses, such as "Images (*.bmp *.png)". Both parts are filled in by one
      // call, so a "%2" inside a description stays as it is.
      filters << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(filter.description),
                                               QString::fromUtf8(filter.pattern));
    }
    // The list shows the descriptions alone: "All Files(*)" already names its pattern.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    // front needs a non-empty list.
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
    if (dialog.exec() != QDialog::Accepted) return ChooserAnswer::kCancelled;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return ChooserAnswer::kFailed;
    // Cleared this late so that a cancelled or failed choice leaves the caller's list alone.
    paths->clear();
    for (const QString& path : chosen) paths->push_back(FileSystemBytes(path));
    return ChooserAnswer::kChosen;
  }

  ChooserAnswer ChooseFolder(QWidget* owner, const QString& title, std::string* folder) override {
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted) return ChooserAnswer::kCancelled;
    // value gives an empty string for an empty list, where indexing would be out of range.
    const QString chosen = dialog.selectedFiles().value(0);
    // Only a folder of the file system will do.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return ChooserAnswer::kFailed;
    *folder = FileSystemBytes(chosen);
    return ChooserAnswer::kChosen;
  }
};

}  // namespace

std::unique_ptr<StandardDialogs> CreateQtStandardDialogs() {
  return std::make_unique<QtStandardDialogs>();
}

}  // namespace marivent
