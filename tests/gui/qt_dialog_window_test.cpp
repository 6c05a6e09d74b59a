/*
 * Drives the Qt window and the MainDialog behind it with simulated clicks, drags and keys, then
 * tests the Qt standard dialogs on their own. In the fixture a click leaves the window through its
 * handlers into MainDialog, which writes its answer back to the controls that the tests read with
 * Get. Choosers and message boxes come from a scripted object, so no modal loop blocks those
 * tests. A conversion needs the event loop to turn, so each test that starts one waits for the
 * dialog to be idle before it reads files or labels. The last tests open real modal dialogs and
 * answer them from a timer queued before the blocking call.
 */
#include "gui/qt_dialog_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_resource.h"
#include "app/main_dialog.h"
#include "fixtures/temp_dir.h"
#include "gui/translations.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Answers the choosers from a script and records message boxes.
class ScriptedDialogs : public StandardDialogs {
 public:
  // Of the owner only its presence is kept, since a test needs to know whether the box had one,
  // not which widget it was.
  struct Box {
    bool owned;
    QString text;
    QString caption;
  };

  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override {
    boxes.push_back({owner != nullptr, text, caption});
  }
  ChooserAnswer ChooseFiles(QWidget*, const FileChooserSettings&,
                            std::vector<std::string>* paths) override {
    // An empty files list stands for a chooser that chose nothing: fileAnswer is returned and
    // *paths is left as it was. To script a failure, set fileAnswer and leave files empty.
    if (files.empty()) return fileAnswer;
    *paths = files;
    return ChooserAnswer::kChosen;
  }
  // The folder chooser cannot be scripted to succeed; the test that needs a whole folder converted
  // drops it onto the window instead.
  ChooserAnswer ChooseFolder(QWidget*, const QString&, std::string*) override {
    return ChooserAnswer::kCancelled;
  }

  std::vector<std::string> files;
  ChooserAnswer fileAnswer = ChooserAnswer::kCancelled;
  std::vector<Box> boxes;
};

// One application for the whole run, gone before the exit handlers run.
class QtEnvironment : public ::testing::Environment {
 public:
  // Translations are installed on the application object, so it has to exist first. Widgets can be
  // made only after this has run, which is why the fixture builds its window per test and not
  // statically.
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    InstallJapaneseTranslations(*app_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication takes argc by reference and goes on using argv, so both live here as members.
  // They are declared before app_ and therefore outlive it.
  int argc_ = 1;
  // 18 characters and the closing zero make 19.
  char name_[19] = "marivent_gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// The initializer registers the environment before main runs. GoogleTest takes ownership of the
// object and deletes it, so nothing here may delete it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class QtDialogWindowTest : public ::testing::Test {
 protected:
  // The order matters: the raw pointer is taken before the move empties scripted, and the window
  // exists before the MainDialog that refers to it. The output folder and the log both lie in the
  // temporary folder.
  QtDialogWindowTest() {
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs_ = scripted.get();
    window_ = std::make_unique<QtDialogWindow>(std::move(scripted));
    dialog_ = std::make_unique<MainDialog>(
        *window_, MainDialogOptions{dir_.str() + "out/", dir_.str() + "log.txt"});
    // The handlers capture the fixture and look up dialog_ when they are called, so they must not
    // run once dialog_ is gone.
    window_->SetHandlers([this](int id) { dialog_->OnCommand(id); },
                         [this] { dialog_->OnClose(); });
    dialog_->OnInitDialog();
    window_->show();
  }

  ~QtDialogWindowTest() override {
    // Let a job end before the window goes: its callbacks need the window.
    if (dialog_->IsPaused()) dialog_->OnCommand(kIdPause);
    // GoogleTest's ASSERT macros return from the function and cannot be used in a destructor,
    // hence EXPECT. A job that was still paused here would use up the whole wait, so the pause is
    // lifted first.
    EXPECT_TRUE(WaitUntilIdle());
  }

  // qWaitFor processes events between its checks, which lets the job's callbacks reach the window.
  // It returns as soon as the dialog is idle, or false after 20,000 ms.
  bool WaitUntilIdle() {
    return QTest::qWaitFor([this] { return !dialog_->IsBusy(); }, 20000);
  }

  template <class T>
  T* Get(int id) {
    // The result is null both when the id has no widget and when the widget is of another class
    // than T, so each lookup checks the control's type as well.
    auto* widget = qobject_cast<T*>(window_->Control(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }

  TempDir dir_;
  // Points into the object that window_ owns, so it is valid only as long as the window lives.
  ScriptedDialogs* dialogs_ = nullptr;
  // Members are destroyed in reverse order: dialog_ first, then the window it refers to, and the
  // temporary folder last.
  std::unique_ptr<QtDialogWindow> window_;
  std::unique_ptr<MainDialog> dialog_;
};

TEST_F(QtDialogWindowTest, OpensInTheDefaultState) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("「Marivent」変換ツール"));
  EXPECT_EQ(Get<QLabel>(kIdPrompt)->text(),
            QStringLiteral("変換ボタンを押してファイルを選択して下さい"));
  EXPECT_TRUE(Get<QRadioButton>(kIdFormatBmp)->isChecked());
  EXPECT_EQ(Get<QRadioButton>(kIdFormatBmp)->text(), QStringLiteral("全てBMPで出力"));
  EXPECT_FALSE(Get<QRadioButton>(kIdFormatPng)->isChecked());
  EXPECT_TRUE(Get<QCheckBox>(kIdIncludeSubfolders)->isChecked());
  EXPECT_EQ(Get<QCheckBox>(kIdIncludeSubfolders)->text(), QStringLiteral("下位フォルダを含む"));
  // Ten choices with "9" selected; the count is checked so that a missing or extra level shows up.
  EXPECT_EQ(Get<QComboBox>(kIdCompressionLevel)->currentText(), QStringLiteral("9"));
  EXPECT_EQ(Get<QComboBox>(kIdCompressionLevel)->count(), 10);
  EXPECT_FALSE(Get<QPushButton>(kIdAbort)->isEnabled());
  EXPECT_TRUE(Get<QPushButton>(kIdConvert)->isEnabled());
  for (int id : {kIdEntryProgress, kIdArchiveProgress}) {
    EXPECT_EQ(Get<QProgressBar>(id)->value(), 0);
    EXPECT_EQ(Get<QProgressBar>(id)->maximum(), 100);
  }
  EXPECT_EQ(Get<QLabel>(kIdFilesWritten)->text(), QStringLiteral("0"));
  EXPECT_EQ(Get<QLabel>(kIdArchiveCount)->text(), QStringLiteral("0/0"));

  // Every control lies inside the dialog, with a size of its own.
  for (const ControlTemplate& control : DialogTemplate()) {
    // Controls that share kIdNone cannot be told apart by id, so they are left out.
    if (control.id == kIdNone) continue;
    const QRect geometry = window_->Control(control.id)->geometry();
    EXPECT_TRUE(window_->rect().contains(geometry)) << control.id;
    EXPECT_FALSE(geometry.isEmpty()) << control.id;
  }
}

TEST_F(QtDialogWindowTest, PauseButtonChangesOnlyThroughTheDialog) {
  auto* pause = Get<QPushButton>(kIdPause);
  // Were the button to toggle itself as well, its own change and the dialog's could cancel out.
  // One click must leave it checked and a second one unchecked, in step with IsPaused().
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_TRUE(pause->isChecked());
  EXPECT_TRUE(dialog_->IsPaused());
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_FALSE(pause->isChecked());
  EXPECT_FALSE(dialog_->IsPaused());
}

TEST_F(QtDialogWindowTest, ConvertsTheChosenFilesAndShowsTheReportedLines) {
  const std::filesystem::path in = dir_.path() / "in";
  std::filesystem::create_directories(in);
  WriteFileBytes(in / "data.arc",
                 testing::MakeArchive({{"readme.txt", testing::ToBytes("converted by the dialog")},
                                       {"notes.dat", testing::ToBytes("second entry")}}));
  WriteFileBytes(in / "note.txt", {'n', 'o'});
  // One real archive and one two-byte file that is no archive, so a single run covers both a
  // conversion and a rejection.
  dialogs_->files = {(in / "data.arc").string(), (in / "note.txt").string()};

  QTest::mouseClick(Get<QPushButton>(kIdConvert), Qt::LeftButton);
  ASSERT_TRUE(WaitUntilIdle());

  const std::vector<std::uint8_t> written = ReadFileBytes(dir_.path() / "out/data_arc/readme.txt");
  EXPECT_EQ(std::string(written.begin(), written.end()), "converted by the dialog");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out/data_arc/notes.dat"));
  auto* list = Get<QListWidget>(kIdMessageList);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), QString::fromStdString("対応していないファイルです(" +
                                                          (in / "note.txt").string() + ")"));
  // Both written files come from data.arc. The archive count below is 2/2 because the rejected
  // note.txt counts as handled too.
  EXPECT_EQ(Get<QLabel>(kIdFilesWritten)->text(), QStringLiteral("2"));
  EXPECT_EQ(Get<QLabel>(kIdArchiveCount)->text(), QStringLiteral("2/2"));
  EXPECT_EQ(Get<QProgressBar>(kIdArchiveProgress)->value(), 100);
  EXPECT_EQ(Get<QProgressBar>(kIdEntryProgress)->value(), 100);
  // The two labels keep the last value each was given: the source is the rejected file, handled
  // last, while the destination is still the last file written.
  EXPECT_EQ(Get<QLabel>(kIdSource)->text(), QString::fromStdString((in / "note.txt").string()));
  EXPECT_EQ(Get<QLabel>(kIdDestination)->text(),
            QString::fromStdString(dir_.str() + "out/data_arc/notes.dat"));
  EXPECT_EQ(Get<QLabel>(kIdPrompt)->text(),
            QStringLiteral("変換ボタンを押してファイルを選択して下さい"));
  EXPECT_TRUE(Get<QPushButton>(kIdConvert)->isEnabled());
  EXPECT_FALSE(Get<QPushButton>(kIdAbort)->isEnabled());
  // An unsupported file is reported as a line in the list, not as a message box.
  EXPECT_TRUE(dialogs_->boxes.empty());

  // Without the environment variable this step is skipped; with it, a picture of the finished
  // window is saved to the path it names.
  if (const char* screenshot = std::getenv("MARIVENT_SCREENSHOT")) {
    EXPECT_TRUE(window_->grab().save(QString::fromLocal8Bit(screenshot), "PNG"));
  }
}

// Sends a drag of urls onto the window and then the drop; whether the window
// took the drag.
bool DragAndDrop(QWidget* window, const QList<QUrl>& urls) {
  // Both events merely point at this object, so it has to outlive them.
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = window->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Cleared by hand, so that isAccepted() afterwards tells what the window's own handler decided.
  enter.setAccepted(false);
  QApplication::sendEvent(window, &enter);
  // Qt delivers a drop only to a widget that accepted the drag, so a refused drag ends here
  // without a drop event.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

TEST_F(QtDialogWindowTest, DroppedFilesConvertWhenIdleAndAreIgnoredWhileAJobRuns) {
  window_->SetDropHandler(
      [this](const std::vector<std::string>& paths) { dialog_->ConvertGivenPaths(paths); });
  const std::filesystem::path in = dir_.path() / "in";
  std::filesystem::create_directories(in);
  const std::vector<std::uint8_t> archive =
      testing::MakeArchive({{"readme.txt", testing::ToBytes("dropped")}});
  WriteFileBytes(in / "data.arc", archive);
  WriteFileBytes(in / "more.arc", archive);
  auto url = [](const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
  };

  // A URL that is not a local file is refused as soon as the drag enters.
  EXPECT_FALSE(DragAndDrop(window_.get(), {QUrl(QStringLiteral("https://example.org/data.arc"))}));

  // Held by the pause button, the first drop's job is still running when the
  // second drop comes.
  QTest::mouseClick(Get<QPushButton>(kIdPause), Qt::LeftButton);
  ASSERT_TRUE(DragAndDrop(window_.get(), {url(in / "data.arc")}));
  // The job is given time to start, so the test does not depend on the drop handler running inside
  // the drop event itself.
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->IsBusy(); }, 20000));
  // The window still takes the drag while busy; what is ignored is the conversion. The folder
  // holds more.arc as well, so a second job would give itself away by creating more_arc.
  EXPECT_TRUE(DragAndDrop(window_.get(), {url(in)}));
  // Lets anything the second drop queued run while the first job is still held. Otherwise it might
  // run after the release, when the dialog could be idle again.
  QCoreApplication::processEvents();
  QTest::mouseClick(Get<QPushButton>(kIdPause), Qt::LeftButton);
  ASSERT_TRUE(WaitUntilIdle());

  const std::vector<std::uint8_t> written = ReadFileBytes(dir_.path() / "out/data_arc/readme.txt");
  EXPECT_EQ(std::string(written.begin(), written.end()), "dropped");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out/more_arc"));
  EXPECT_EQ(Get<QLabel>(kIdArchiveCount)->text(), QStringLiteral("1/1"));

  // Idle again: a dropped folder is converted as the batch button converts it.
  ASSERT_TRUE(DragAndDrop(window_.get(), {url(in)}));
  // Waiting for busy comes first: if the job had not started yet, WaitUntilIdle would return at
  // once and the files would be looked for too early.
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->IsBusy(); }, 20000));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out/more_arc/readme.txt"));
  // data.arc is converted a second time into the same folder, where readme.txt already exists, so
  // the new file gets an underscore in front.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out/data_arc/_readme.txt"));
  EXPECT_TRUE(dialogs_->boxes.empty());
}

TEST_F(QtDialogWindowTest, FailedChooserShowsABoxWithoutOwner) {
  dialogs_->fileAnswer = ChooserAnswer::kFailed;
  QTest::mouseClick(Get<QPushButton>(kIdConvert), Qt::LeftButton);
  // An ASSERT, because front() on an empty vector below would be undefined.
  ASSERT_EQ(dialogs_->boxes.size(), 1u);
  EXPECT_FALSE(dialogs_->boxes.front().owned);
  EXPECT_EQ(dialogs_->boxes.front().text,
            QStringLiteral("GetOpenFileNameがエラーを起こしました。"));
  EXPECT_EQ(dialogs_->boxes.front().caption, QStringLiteral("エラー"));
}

TEST_F(QtDialogWindowTest, ClosingWhenIdleEndsTheProgram) {
  QSignalSpy closed(window_.get(), &QtDialogWindow::closedForGood);
  // The close request passes through the window's close handler to MainDialog::OnClose, and the
  // signal must come exactly once.
  window_->close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(QtDialogWindowTest, EscapeDoesNotCloseTheDialog) {
  QSignalSpy closed(window_.get(), &QtDialogWindow::closedForGood);
  // A plain QDialog rejects itself on Escape, which would hide the window; here the key must leave
  // it open and send no signal.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(closed.count(), 0);
}

TEST_F(QtDialogWindowTest, QtTextsAreJapanese) {
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
}

// Runs check on the modal dialog once the code under test has opened it.
template <class Dialog>
void WhenModalOpens(std::function<void(Dialog*)> check) {
  // A zero timer fires once an event loop runs, which here is the loop inside the modal call. So
  // this must be called before the call that blocks. check is copied into the timer because this
  // function has returned by then.
  QTimer::singleShot(0, [check] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no modal dialog";
      QApplication::activeModalWidget()->close();
      return;
    }
    check(dialog);
  });
}

TEST(QtStandardDialogsTest, MessageBoxHasTheCaptionAndOneOkButton) {
  std::unique_ptr<StandardDialogs> dialogs = CreateQtStandardDialogs();
  // Proves that the callback ran; without it, a box that never opened would pass unnoticed.
  bool seen = false;
  WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
    seen = true;
    EXPECT_EQ(box->windowTitle(), QStringLiteral("エラー"));
    // The text is passed with "\r\n" and must be shown with a bare "\n".
    EXPECT_EQ(box->text(), QStringLiteral("一行目\n二行目"));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    box->buttons().front()->click();
  });
  dialogs->ShowMessage(nullptr, QStringLiteral("一行目\r\n二行目"), QStringLiteral("エラー"));
  EXPECT_TRUE(seen);
}

TEST(QtStandardDialogsTest, FileChooserOffersBothFiltersAndSeveralFiles) {
  TempDir dir;
  WriteFileBytes(dir.path() / "data.arc", {'x'});
  WriteFileBytes(dir.path() / "more.arc", {'x'});
  std::unique_ptr<StandardDialogs> dialogs = CreateQtStandardDialogs();
  // Each pair is a description and a pattern. Qt's filter form adds the pattern in brackets, so
  // "All Files(*)" with "*" becomes "All Files(*) (*)".
  const FileChooserSettings settings{"ファイルを選択してください",
                                     {{"Marivent", "*.arc"}, {"All Files(*)", "*"}}};

  WhenModalOpens<QFileDialog>([&](QFileDialog* chooser) {
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("ファイルを選択してください"));
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(chooser->nameFilters(), QStringList({"Marivent (*.arc)", "All Files(*) (*)"}));
    // The list shows each description once, without the pattern after it,
    // and the first one's pattern is what the chooser shows.
    auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    EXPECT_EQ(shown, QStringList({"Marivent", "All Files(*)"}));
    EXPECT_EQ(types->currentIndex(), 0);
    auto* model = chooser->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nameFilters(), QStringList({"*.arc"}));
    chooser->setDirectory(QString::fromStdString(dir.path().string()));
    // Several names go into the one string by quoting each, the form in which the file name field
    // holds a multiple selection.
    chooser->selectFile(QStringLiteral("\"data.arc\" \"more.arc\""));
    static_cast<QDialog*>(chooser)->accept();  // QFileDialog hides it
  });
  std::vector<std::string> paths;
  EXPECT_EQ(dialogs->ChooseFiles(nullptr, settings, &paths), ChooserAnswer::kChosen);
  EXPECT_EQ(paths, (std::vector<std::string>{(dir.path() / "data.arc").string(),
                                             (dir.path() / "more.arc").string()}));

  // The same settings and paths are used again, this time with the chooser rejected, to tell a
  // cancel from a choice.
  WhenModalOpens<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
  EXPECT_EQ(dialogs->ChooseFiles(nullptr, settings, &paths), ChooserAnswer::kCancelled);
}

TEST(QtStandardDialogsTest, FolderChooserAnswersAFolder) {
  TempDir dir;
  std::unique_ptr<StandardDialogs> dialogs = CreateQtStandardDialogs();
  WhenModalOpens<QFileDialog>([&](QFileDialog* chooser) {
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
    chooser->setDirectory(QString::fromStdString(dir.path().string()));
    static_cast<QDialog*>(chooser)->accept();  // QFileDialog hides it
  });
  std::string folder;
  EXPECT_EQ(dialogs->ChooseFolder(nullptr, QStringLiteral("変換したいファイルを含むフォルダの選択"),
                                  &folder),
            ChooserAnswer::kChosen);
  // Compared as paths, so the kind of slash makes no difference on Windows.
  EXPECT_EQ(std::filesystem::path(folder), dir.path());
}

}  // namespace
}  // namespace marivent
