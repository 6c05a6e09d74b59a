/*
 * Drives MainDialog against a fake window and real temporary files, checking its controls, message
 * list, message boxes and log file. Input enters through OnInitDialog, OnCommand, OnClose and
 * ConvertGivenPaths. A conversion then runs on a worker thread, and the test must pump posted work
 * before it can see the job end or the window close. Most job tests press pause before starting,
 * so the busy state can be inspected before an archive is touched, then release it. The input
 * files are deliberately not archives, so each one that is processed leaves one predictable line
 * in the list, newest first.
 */
#include "app/main_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_resource.h"
#include "core/memory.h"
#include "fake_dialog_window.h"
#include "fixtures/native_path.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

using testing::FakeDialogWindow;
using testing::ReadFileBytes;
using testing::RecordedMessageBox;
using testing::TempDir;
using testing::WriteFileBytes;

// The list shows this text followed by the file's path in parentheses when the archive reader
// refuses the contents.
constexpr char kUnsupported[] = "対応していないファイルです";
// An aborted job adds this line without a path. As the list is newest first, it stands at the
// front when the job ends.
constexpr char kAborted[] = "ユーザによる中断が発生しました";

// Copies the characters one for one and adds no terminator, so the result can be compared with a
// whole file.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Gives each test its own folder, window and initialised dialog. Tests that need other options, or
// failures set up before initialisation, build a local window and dialog instead.
class MainDialogTest : public ::testing::Test {
 protected:
  // The two options are the output root and the log path. Both lie in the temporary folder, so
  // nothing is written beside the test executable.
  MainDialogTest() : dialog_(window_, {dir_.str() + "out/", dir_.str() + "conv_log.txt"}) {}

  void SetUp() override { dialog_.OnInitDialog(); }

  // Pause must be released first, because a held job never ends and the pump below would run into
  // its time limit.
  void TearDown() override {
    // A job still running holds the dialog's events: let it end first.
    if (dialog_.IsPaused()) dialog_.OnCommand(kIdPause);
    EXPECT_TRUE(Pump([this] { return !dialog_.IsBusy(); }));
  }

  // Runs the dialog's posted work until done() holds, and returns false if the time limit passes
  // first. Waiting for IsBusy() to clear without pumping would not let the dialog finish the job.
  bool Pump(const std::function<bool()>& done) { return window_.PumpUntil(dialog_, done); }

  // A file the archive reader refuses.
  std::string NonArchive(const std::string& name) {
    // Native separators matter here, because tests compare this string with the path the dialog
    // writes to its list. The name may contain a folder, such as "sub/b.txt", hence the creation
    // of the parent.
    const std::string path = dir_.str() + testing::NativePath("in/" + name);
    std::filesystem::create_directories(testing::PathFromUtf8(path).parent_path());
    WriteFileBytes(testing::PathFromUtf8(path), Bytes("not an archive"));
    return path;
  }

  // Starts a job that waits before its first archive. The dialog must be idle and not paused,
  // since kIdPause is a toggle and would otherwise release the hold. For two paths it returns once
  // the count reads "0/2". A failed ASSERT leaves only this helper, not the calling test.
  void StartHeldJob(const std::vector<std::string>& paths) {
    dialog_.OnCommand(kIdPause);
    window_.AnswerFiles(paths);
    dialog_.OnCommand(kIdConvert);
    ASSERT_TRUE(dialog_.IsBusy());
    // The worker has begun and reported its archive count.
    ASSERT_TRUE(
        Pump([&] { return window_.text(kIdArchiveCount) == "0/" + std::to_string(paths.size()); }));
  }

  // Toggles pause off and pumps until the job is over. Calling it when pause is not set would hold
  // the job instead, and the pump would time out.
  void ReleaseAndFinish() {
    dialog_.OnCommand(kIdPause);
    ASSERT_TRUE(Pump([this] { return !dialog_.IsBusy(); }));
  }

  // The order of these members matters: the dialog is built from the folder and the window, and is
  // destroyed before both of them.
  TempDir dir_;
  FakeDialogWindow window_;
  MainDialog dialog_;
};

TEST_F(MainDialogTest, StartsInTheDefaultState) {
  EXPECT_EQ(window_.title(), "「Marivent」変換ツール");
  EXPECT_EQ(window_.text(kIdPrompt), "変換ボタンを押してファイルを選択して下さい");
  EXPECT_TRUE(window_.checked(kIdFormatBmp));
  EXPECT_TRUE(window_.checked(kIdIncludeSubfolders));
  EXPECT_FALSE(window_.enabled(kIdAbort));
  EXPECT_EQ(window_.range(kIdEntryProgress), std::make_pair(0, 100));
  EXPECT_EQ(window_.range(kIdArchiveProgress), std::make_pair(0, 100));
  EXPECT_EQ(window_.comboItems(kIdCompressionLevel),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  // The items are added in ascending order, so index 9 is also level "9", the highest.
  EXPECT_EQ(window_.ComboBoxSelection(kIdCompressionLevel), 9);
  EXPECT_TRUE(window_.messageBoxes().empty());
  // Nothing posted means that initialisation did not ask for the dialog to close, which is what it
  // does after a failure.
  EXPECT_TRUE(window_.posted().empty());
  EXPECT_FALSE(dialog_.IsBusy());
  EXPECT_FALSE(dialog_.IsPaused());
}

// Each failed item gives its own message, so failing "3" and "7" gives two, while a failed default
// selection gives one. Either way the dialog closes itself.
TEST(MainDialogInitTest, FailedLevelItemsCloseTheDialog) {
  struct Case {
    std::vector<std::string> failedItems;
    bool failSelect;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{"3", "7"},
       false,
       {"圧縮レベルの項目追加に失敗しました", "圧縮レベルの項目追加に失敗しました"}},
      {{}, true, {"デフォルトの圧縮レベルの設定に失敗しました"}},
  };
  for (const Case& c : cases) {
    FakeDialogWindow window;
    // The failures must be in place before OnInitDialog, which is why the fixture's dialog,
    // already initialised in SetUp, cannot be used.
    for (const std::string& item : c.failedItems) window.FailComboAdd(item);
    if (c.failSelect) window.FailComboSelect();
    MainDialog dialog(window);
    dialog.OnInitDialog();

    std::vector<std::string> messages;
    for (const auto& box : window.messageBoxes()) {
      EXPECT_EQ(box.caption, "エラー");
      EXPECT_TRUE(box.owned);
      messages.push_back(box.text);
    }
    EXPECT_EQ(messages, c.messages);
    // The other items were still added.
    EXPECT_EQ(window.comboItems(kIdCompressionLevel).size(), 10 - c.failedItems.size());
    // Closing is posted, not done inside OnInitDialog, so the window survives until the posted
    // work runs.
    EXPECT_FALSE(window.destroyed());
    EXPECT_TRUE(window.RunPosted(dialog));
    EXPECT_TRUE(window.destroyed());
  }
}

TEST_F(MainDialogTest, ControlsFollowTheStateTable) {
  struct Case {
    const char* name;
    int command;
  };
  // The folder holds only a.txt, so the single and the batch command both produce a job of one
  // archive and can share the expectations below.
  const std::string folder = std::filesystem::path(NonArchive("a.txt")).parent_path().string();
  window_.AnswerFiles({dir_.str() + testing::NativePath("in/a.txt")});
  window_.AnswerFolder(folder);
  // These controls would start a second job or change the list or the file selection, so they are
  // locked during a job. Those in the next table stay usable throughout.
  const int busyDisabled[] = {kIdConvert, kIdBatchConvert, kIdSaveLog, kIdClearLog,
                              kIdIncludeSubfolders};
  const int alwaysEnabled[] = {kIdPause, kIdFormatBmp, kIdFormatPng, kIdFormatPngForAlpha,
                               kIdCompressionLevel};

  for (const Case c : {Case{"single", kIdConvert}, Case{"batch", kIdBatchConvert}}) {
    SCOPED_TRACE(c.name);
    dialog_.OnCommand(kIdPause);  // holds the job before its first archive
    dialog_.OnCommand(c.command);
    ASSERT_TRUE(dialog_.IsBusy());
    for (int id : busyDisabled) EXPECT_FALSE(window_.enabled(id)) << id;
    for (int id : alwaysEnabled) EXPECT_TRUE(window_.enabled(id)) << id;
    EXPECT_TRUE(window_.enabled(kIdAbort));
    EXPECT_EQ(window_.text(kIdPrompt), "変換しています");

    ReleaseAndFinish();
    for (int id : busyDisabled) EXPECT_TRUE(window_.enabled(id)) << id;
    for (int id : alwaysEnabled) EXPECT_TRUE(window_.enabled(id)) << id;
    EXPECT_FALSE(window_.enabled(kIdAbort));
    EXPECT_EQ(window_.text(kIdPrompt), kIdlePrompt);
    EXPECT_EQ(window_.lines().front(),
              std::string(kUnsupported) + "(" + dir_.str() + testing::NativePath("in/a.txt)"));
  }
}

TEST_F(MainDialogTest, BatchDisablesSubfoldersWhileChoosing) {
  // Starts as true so that the test also fails if the chooser is never called.
  bool enabledWhileChoosing = true;
  // The callback runs inside OnCommand, so it sees the controls as they are while the user is
  // choosing. Cancelling must then enable the check box again.
  window_.SetFolderChooser([&](std::string*) {
    enabledWhileChoosing = window_.enabled(kIdIncludeSubfolders);
    return ChooserAnswer::kCancelled;
  });
  dialog_.OnCommand(kIdBatchConvert);
  EXPECT_FALSE(enabledWhileChoosing);
  EXPECT_TRUE(window_.enabled(kIdIncludeSubfolders));
}

// The prompt changes as soon as the job starts, even though the worker is held. The check that
// nothing happens has to wait out its full 300 ms to pass.
TEST_F(MainDialogTest, PausedJobShowsConvertingButWaits) {
  const std::string path = NonArchive("a.txt");
  StartHeldJob({path});
  EXPECT_EQ(window_.text(kIdPrompt), "変換しています");
  // The worker must not reach the archive while the button is down.
  EXPECT_FALSE(window_.PumpUntil(
      dialog_, [&] { return !window_.text(kIdSource).empty(); }, std::chrono::milliseconds(300)));
  ReleaseAndFinish();
  EXPECT_EQ(window_.text(kIdSource), path);
  EXPECT_EQ(window_.lines(),
            std::vector<std::string>{std::string(kUnsupported) + "(" + path + ")"});
  EXPECT_EQ(window_.text(kIdArchiveCount), "1/1");
  // One of one archives done is 100 in the range 0 to 100 set at initialisation.
  EXPECT_EQ(window_.position(kIdArchiveProgress), 100);
}

TEST_F(MainDialogTest, IdleOnlyCommandsDoNothingWhileAJobRuns) {
  window_.SetLines({"old"});
  StartHeldJob({NonArchive("a.txt")});
  // StartHeldJob has already opened the file chooser, so the count is compared with this baseline
  // and not with zero.
  const int chooserCalls = window_.fileChooserCalls();
  for (int id : {kIdConvert, kIdBatchConvert, kIdSaveLog, kIdClearLog}) dialog_.OnCommand(id);
  EXPECT_EQ(window_.fileChooserCalls(), chooserCalls);
  EXPECT_EQ(window_.folderChooserCalls(), 0);
  EXPECT_EQ(window_.lines(), std::vector<std::string>{"old"});
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "conv_log.txt"));
  ReleaseAndFinish();

  // The same command works once the job has ended, which shows that it was the running job that
  // blocked it.
  dialog_.OnCommand(kIdClearLog);
  EXPECT_TRUE(window_.lines().empty());
}

TEST_F(MainDialogTest, AbortWhilePausedStopsOnlyOncePauseIsReleased) {
  StartHeldJob({NonArchive("a.txt"), NonArchive("b.txt")});
  // Abort only records the request while the worker waits on pause. After release the worker sees
  // it before taking an archive, so the count stays "0/2" and no source path is shown.
  dialog_.OnCommand(kIdAbort);
  EXPECT_TRUE(dialog_.IsBusy());
  EXPECT_TRUE(dialog_.IsPaused());
  ReleaseAndFinish();
  EXPECT_EQ(window_.lines(), std::vector<std::string>{kAborted});
  EXPECT_EQ(window_.text(kIdArchiveCount), "0/2");
  EXPECT_TRUE(window_.text(kIdSource).empty());
}

TEST_F(MainDialogTest, ClosingWhilePausedReleasesAbortsAndClosesAfterTheJob) {
  StartHeldJob({NonArchive("a.txt"), NonArchive("b.txt"), NonArchive("c.txt")});
  dialog_.OnClose();
  EXPECT_FALSE(window_.destroyed());
  // Closing releases pause by posting the pause command, so the toggle takes effect only when the
  // posted work is pumped.
  EXPECT_EQ(window_.posted().front(), kIdPause);

  ASSERT_TRUE(Pump([this] { return window_.destroyed(); }));
  EXPECT_FALSE(dialog_.IsBusy());
  EXPECT_FALSE(window_.checked(kIdPause));
  // Released and aborted: at most the archive in hand when the abort came.
  const std::vector<std::string> lines = window_.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), kAborted);
  // Without the abort there would be three lines. One archive may already be in hand when the
  // abort arrives, so one or two lines are both correct.
  EXPECT_LE(lines.size(), 2u);
}

TEST_F(MainDialogTest, ClosingWhileRunningWaitsForTheJobToEnd) {
  const std::vector<std::string> paths = {NonArchive("a.txt"), NonArchive("b.txt"),
                                          NonArchive("c.txt")};
  // Hold the worker inside its first window call about an archive.
  platform::Event reached(false);
  platform::Event release(false);
  // The hook blocks the worker inside its own call, so the job is certain to be running when
  // OnClose comes. The 20 second limit keeps a failed test from hanging for good.
  window_.OnTextSet(kIdSource, [&] {
    reached.Set();
    release.Wait(20000);
  });
  window_.AnswerFiles(paths);
  dialog_.OnCommand(kIdConvert);
  // Waits without pumping until the worker has taken the first archive. This fixes the outcome:
  // that archive is finished, and the abort is seen before the second.
  ASSERT_TRUE(reached.Wait(20000));

  dialog_.OnClose();
  // Several rounds give a premature close the chance to show itself. The window must stay, because
  // the worker is still using it.
  for (int round = 0; round < 5; ++round) window_.RunPosted(dialog_);
  EXPECT_FALSE(window_.destroyed());
  EXPECT_TRUE(dialog_.IsBusy());

  release.Set();
  ASSERT_TRUE(Pump([this] { return window_.destroyed(); }));
  EXPECT_FALSE(dialog_.IsBusy());
  EXPECT_EQ(window_.lines(),
            (std::vector<std::string>{kAborted, std::string(kUnsupported) + "(" + paths[0] + ")"}));
}

TEST_F(MainDialogTest, ThreeChosenFilesRunAsOneJob) {
  const std::vector<std::string> paths = {NonArchive("a.txt"), NonArchive("b.txt"),
                                          NonArchive("c.txt")};
  window_.AnswerFiles(paths);
  dialog_.OnCommand(kIdConvert);
  ASSERT_TRUE(Pump([this] { return !dialog_.IsBusy(); }));
  std::vector<std::string> expected;
  // Inserting at the front reverses the order, so the expected list reads c, b, a, matching a list
  // that shows the newest first.
  for (const std::string& path : paths)
    expected.insert(expected.begin(), std::string(kUnsupported) + "(" + path + ")");
  EXPECT_EQ(window_.lines(), expected);
  EXPECT_EQ(window_.text(kIdArchiveCount), "3/3");
}

TEST_F(MainDialogTest, BatchListsSubfoldersOnlyWhenAsked) {
  const std::string top = NonArchive("a.txt");
  const std::string nested = NonArchive("sub/b.txt");
  window_.AnswerFolder(dir_.str() + "in");
  for (bool subfolders : {false, true}) {
    SCOPED_TRACE(subfolders);
    window_.CheckButton(kIdIncludeSubfolders, subfolders);
    // Lines from the previous round would otherwise remain and be compared again.
    dialog_.OnCommand(kIdClearLog);
    dialog_.OnCommand(kIdBatchConvert);
    ASSERT_TRUE(Pump([this] { return !dialog_.IsBusy(); }));
    std::vector<std::string> lines = window_.lines();
    // Sorting removes any dependence on the order in which the folder is listed. The expected
    // lines are already sorted, since "in/a.txt" comes before "in/sub/b.txt".
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {std::string(kUnsupported) + "(" + top + ")"};
    if (subfolders) expected.push_back(std::string(kUnsupported) + "(" + nested + ")");
    EXPECT_EQ(lines, expected);
  }
}

// A single folder is converted as a batch that obeys the sub-folder box, while several paths are
// taken as chosen files, with a folder among them contributing its contents. Relative paths appear
// in the list as absolute ones.
TEST_F(MainDialogTest, GivenPathsConvertAsChosenFilesOrAsTheBatchOfOneFolder) {
  const std::string top = NonArchive("a.txt");
  const std::string nested = NonArchive("sub/b.txt");
  const std::string other = NonArchive("other/c.txt");
  const std::string missing = dir_.str() + "missing.arc";
  auto unsupported = [](const std::string& path) {
    return std::string(kUnsupported) + "(" + path + ")";
  };
  struct Case {
    const char* name;
    std::vector<std::string> given;  // relative ones against dir_
    bool subfolders;
    std::vector<std::string> lines;  // in any order
  };
  const Case cases[] = {
      {"files of two folders",
       {top, testing::NativePath("in/other/c.txt")},
       true,
       {unsupported(top), unsupported(other)}},
      {"one folder", {"in"}, false, {unsupported(top)}},
      {"one folder with its sub-folders",
       {dir_.str() + testing::NativePath("in/")},
       true,
       {unsupported(top), unsupported(nested), unsupported(other)}},
      {"a folder among files",
       {top, testing::NativePath("in/sub")},
       false,
       {unsupported(top), unsupported(nested)}},
      {"a missing file",
       {missing},
       true,
       {"ファイルが開けませんでした(抽出スレッド最上位)(" + missing + ")"}},
  };
  const std::optional<std::string> startFolder = platform::GetCurrentDirectory();
  ASSERT_TRUE(startFolder);
  // The current folder belongs to the whole process. It is moved so that "in" resolves inside the
  // temporary folder, and put back after the loop for the tests that follow.
  ASSERT_TRUE(platform::SetCurrentDirectory(dir_.str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.CheckButton(kIdIncludeSubfolders, c.subfolders);
    dialog_.OnCommand(kIdClearLog);
    dialog_.ConvertGivenPaths(c.given);
    ASSERT_TRUE(Pump([this] { return !dialog_.IsBusy(); }));

    std::vector<std::string> lines = window_.lines();
    std::vector<std::string> expected = c.lines;
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // One archive per line; one that cannot be opened is not counted as done.
    EXPECT_TRUE(window_.text(kIdArchiveCount).ends_with("/" + std::to_string(c.lines.size())));
    EXPECT_TRUE(window_.messageBoxes().empty());
  }
  ASSERT_TRUE(platform::SetCurrentDirectory(*startFolder));
}

TEST_F(MainDialogTest, GivenPathsAreIgnoredWhileAJobRuns) {
  const std::string first = NonArchive("a.txt");
  StartHeldJob({first});
  // The second file is dropped, not queued: the finished count is "1/1" and only the first path is
  // listed.
  dialog_.ConvertGivenPaths({NonArchive("b.txt")});
  ReleaseAndFinish();
  EXPECT_EQ(window_.lines(),
            std::vector<std::string>{std::string(kUnsupported) + "(" + first + ")"});
  EXPECT_EQ(window_.text(kIdArchiveCount), "1/1");
}

TEST_F(MainDialogTest, GivenEmptyFolderShowsTheListingMessage) {
  std::filesystem::create_directories(dir_.path() / "empty");
  // A lone empty folder takes the batch route, so it ends in the listing message, and the controls
  // must return to idle although no job began.
  dialog_.ConvertGivenPaths({dir_.str() + "empty"});
  const auto boxes = window_.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ファイルが見つかりません(ディレクトリリスティング)");
  EXPECT_FALSE(dialog_.IsBusy());
  EXPECT_TRUE(window_.enabled(kIdIncludeSubfolders));
  EXPECT_EQ(window_.text(kIdPrompt), kIdlePrompt);
}

// An output folder that cannot be made is one line, naming it with the
// system's reason, and no job: here a file stands where a folder of it must go.
TEST(MainDialogOutputFolderTest, AFolderThatCannotBeMadeIsOneLineAndNoJob) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in the way", Bytes("a file, no folder"));
  const std::string root = dir.str() + testing::NativePath("in the way/out/");
  // The input exists and can be read, so the output folder is the only thing that can stop the
  // conversion.
  const std::string input = dir.str() + "a.arc";
  WriteFileBytes(testing::PathFromUtf8(input), Bytes("not an archive"));
  FakeDialogWindow window;
  MainDialog dialog(window, {root, dir.str() + "conv_log.txt"});
  dialog.OnInitDialog();
  window.AnswerFiles({input});
  dialog.OnCommand(kIdConvert);
  window.AnswerFolder(dir.str());
  dialog.OnCommand(kIdBatchConvert);
  // Third of the three ways to start a conversion. Each adds one line, hence the three lines
  // expected below.
  dialog.ConvertGivenPaths({input});
  EXPECT_FALSE(dialog.IsBusy());
  const std::vector<std::string> lines = window.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    const std::string start = "出力先フォルダを作成できません: ";
    const std::string end = "(" + root + ")";
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    // The length must exceed prefix plus suffix, which proves that some reason stands between them
    // without fixing its wording, as that depends on the system.
    ASSERT_GT(line.size(), start.size() + end.size()) << "no reason in " << line;
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
  }
  EXPECT_TRUE(window.messageBoxes().empty());
  // Idle again, and nothing converted.
  EXPECT_TRUE(window.enabled(kIdConvert) && window.enabled(kIdBatchConvert));
  EXPECT_TRUE(window.enabled(kIdIncludeSubfolders));
  EXPECT_FALSE(window.enabled(kIdAbort));
  EXPECT_EQ(window.text(kIdPrompt), kIdlePrompt);
  // A worker reports "0/N" when it begins, so an empty count shows that none was started.
  EXPECT_EQ(window.text(kIdArchiveCount), "") << "a job reported its archives";
}

TEST_F(MainDialogTest, WritableExecutableFolderKeepsOutputBesideIt) {
  std::filesystem::create_directories(dir_.path() / "bin");
  // A documents folder is on offer, so the unset options below show that a writable executable
  // folder takes precedence over it.
  window_.SetDocumentsFolder(dir_.str() + "Documents");
  const MainDialogOptions place =
      OutputPlaceFor(dir_.str() + testing::NativePath("bin/conv.exe"), window_);
  // Unset options leave the dialog with its default places beside the executable.
  EXPECT_EQ(place.outputRoot, std::nullopt);
  EXPECT_EQ(place.logPath, std::nullopt);
  // The test of the folder leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "bin"));
}

// Covers the ways a command can end after its chooser has answered but before a job exists. In
// each case the dialog must be idle again with its controls enabled.
TEST_F(MainDialogTest, ChooserOutcomesWithoutAJob) {
  std::filesystem::create_directories(dir_.path() / "empty");
  struct Case {
    const char* name;
    int command;
    std::function<ChooserAnswer()> answer;  // via the chooser of the command
    std::string folder;
    std::optional<RecordedMessageBox> message;
  };
  const Case cases[] = {
      {"files cancelled", kIdConvert, [] { return ChooserAnswer::kCancelled; }, "", std::nullopt},
      {"files failed", kIdConvert, [] { return ChooserAnswer::kFailed; }, "",
       RecordedMessageBox{"GetOpenFileNameがエラーを起こしました。", "エラー", false}},
      {"folder cancelled", kIdBatchConvert, [] { return ChooserAnswer::kCancelled; }, "",
       std::nullopt},
      {"folder failed", kIdBatchConvert, [] { return ChooserAnswer::kFailed; }, "",
       RecordedMessageBox{
           "選択されたフォルダのパスが得られませんでした\r\n以下の事をご確認下さい\r\n"
           "*ファイルシステム上のフォルダであるか\r\n*フォルダの階層が深すぎないか",
           "エラー", true}},
      {"empty folder", kIdBatchConvert, [] { return ChooserAnswer::kChosen; }, dir_.str() + "empty",
       RecordedMessageBox{"ファイルが見つかりません(ディレクトリリスティング)", "エラー", true}},
  };
  const std::optional<std::string> startFolder = platform::GetCurrentDirectory();
  ASSERT_TRUE(startFolder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case keeps the message box count per case, either none or one.
    FakeDialogWindow window;
    MainDialog dialog(window);
    dialog.OnInitDialog();
    // A chooser may move the current folder; the dialog puts it back.
    window.SetFileChooser([&](const FileChooserSettings& settings, std::vector<std::string>*) {
      EXPECT_STREQ(settings.title, "ファイルを選択してください");
      EXPECT_EQ(settings.filters.size(), 2u);
      // Moves the current folder as a real chooser might. The comparison with startFolder at the
      // end of the loop would fail if the dialog did not restore it.
      EXPECT_EQ(chdir("/"), 0);
      return c.answer();
    });
    window.SetFolderChooser([&](std::string* folder) {
      *folder = c.folder;
      return c.answer();
    });
    dialog.OnCommand(c.command);

    const auto boxes = window.messageBoxes();
    ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(boxes[0].text, c.message->text);
      EXPECT_EQ(boxes[0].caption, c.message->caption);
      EXPECT_EQ(boxes[0].owned, c.message->owned);
    }
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(window.text(kIdPrompt), kIdlePrompt);
    EXPECT_TRUE(window.enabled(kIdIncludeSubfolders));
    EXPECT_TRUE(window.enabled(kIdConvert));
    EXPECT_EQ(platform::GetCurrentDirectory(), startFolder);
  }
}

// Memory runs out at two points, before the chooser opens and after it has answered. Each has its
// own message, and both leave the dialog idle.
TEST_F(MainDialogTest, MemoryFailuresAbandonTheCommand) {
  const std::string path = NonArchive("a.txt");
  {
    // The predicate refuses every request until the scope ends, so the command gives up before it
    // shows the chooser.
    ScopedMemAllocFailure failure([](std::size_t) { return true; });
    dialog_.OnCommand(kIdConvert);
  }
  EXPECT_EQ(window_.fileChooserCalls(), 0);

  // The names cannot be stored once the chooser has answered.
  std::optional<ScopedMemAllocFailure> failure;
  // Failure is switched on inside the callback, just before it returns, so the command gets past
  // its first allocation and fails only when storing the chosen names.
  window_.SetFileChooser([&](const FileChooserSettings&, std::vector<std::string>* paths) {
    *paths = {path};
    failure.emplace([](std::size_t) { return true; });
    return ChooserAnswer::kChosen;
  });
  dialog_.OnCommand(kIdConvert);
  failure.reset();

  std::vector<std::string> messages;
  for (const auto& box : window_.messageBoxes()) messages.push_back(box.text);
  EXPECT_EQ(messages, (std::vector<std::string>{"必要なメモリが確保できませんでした",
                                                "ファイル名設定用メモリの確保に失敗しました"}));
  EXPECT_FALSE(dialog_.IsBusy());
  EXPECT_EQ(window_.text(kIdPrompt), kIdlePrompt);
}

TEST_F(MainDialogTest, SavedLogIsTheListNewestFirstWithCrLf) {
  const std::filesystem::path log = dir_.path() / "conv_log.txt";
  // An existing log is put in place first. The exact comparison below then shows that saving
  // replaces the file and does not append to it.
  WriteFileBytes(log, Bytes("an earlier, longer log that must go\r\n"));
  // The last, empty entry must still be written as a bare line end, which gives the final pair of
  // CR LF.
  window_.SetLines({"対応していないファイルです(/in/新.arc)", "b", ""});
  dialog_.OnCommand(kIdSaveLog);
#ifdef _WIN32
  // On Windows the log is in code page 932.
  EXPECT_EQ(ReadFileBytes(log),
            Bytes("\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x83\x74\x83\x40"
                  "\x83\x43\x83\x8B\x82\xC5\x82\xB7(/in/\x90\x56.arc)\r\nb\r\n\r\n"));
#else
  EXPECT_EQ(ReadFileBytes(log), Bytes("対応していないファイルです(/in/新.arc)\r\nb\r\n\r\n"));
#endif

  dialog_.OnCommand(kIdClearLog);
  // Saving an empty list is not an error: it leaves a file of zero bytes in place of the previous
  // log.
  dialog_.OnCommand(kIdSaveLog);
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_TRUE(ReadFileBytes(log).empty());
  EXPECT_TRUE(window_.messageBoxes().empty());
}

TEST_F(MainDialogTest, UnopenableLogShowsItsMessage) {
  WriteFileBytes(dir_.path() / "file", Bytes("x"));
  FakeDialogWindow window;
  // "file" is a regular file, so a path that goes through it as a folder cannot be opened.
  MainDialog dialog(window, {std::nullopt, dir_.str() + "file/log.txt"});
  dialog.OnInitDialog();
  dialog.OnCommand(kIdSaveLog);
  const auto boxes = window.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ファイルが開けませんでした");
  EXPECT_EQ(boxes[0].caption, "エラー");
}

// Only the last extension of the file name is replaced by "_log.txt", so "a.tar.gz" becomes
// "a.tar_log.txt". A name without one gets the suffix appended, and the dot in the folder "v1.2"
// is not taken for an extension.
TEST(LogPathTest, ReplacesOrAppendsTheExtension) {
  using testing::AbsolutePath;
  EXPECT_EQ(LogPathForExecutable(AbsolutePath("/opt/tool/conv.exe")),
            AbsolutePath("/opt/tool/conv_log.txt"));
  EXPECT_EQ(LogPathForExecutable(AbsolutePath("/opt/tool/marivent-convert")),
            AbsolutePath("/opt/tool/marivent-convert_log.txt"));
  EXPECT_EQ(LogPathForExecutable(AbsolutePath("/opt/v1.2/conv")),
            AbsolutePath("/opt/v1.2/conv_log.txt"));
  EXPECT_EQ(LogPathForExecutable(AbsolutePath("/opt/a.tar.gz")),
            AbsolutePath("/opt/a.tar_log.txt"));
}

}  // namespace
}  // namespace marivent
