/*
 * Checks how DialogMonitor reads a job's settings from the dialog's controls and shows the job's
 * progress, errors and end in them, and how DialogListingError shows a message box. The fixture
 * joins a monitor to a FakeDialogWindow and three events for abort, busy and pause. Tests set
 * controls or events, call the monitor, then read back what the fake recorded. Only the pause test
 * needs a second thread.
 */
#include "app/dialog_callbacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "app/dialog_resource.h"
#include "fake_dialog_window.h"

namespace marivent {
namespace {

using testing::FakeDialogWindow;

class DialogCallbacksTest : public ::testing::Test {
 protected:
  DialogJobTarget Target() {
    DialogJobTarget target;
    target.dialogWindow = &window_;
    target.idlePrompt = kIdlePrompt;
    target.abortEvent = &abort_;
    target.busyEvent = &busy_;
    target.unpausedEvent = &unpaused_;
    return target;
  }

  FakeDialogWindow window_;
  platform::Event abort_{false};
  platform::Event busy_{false};
  platform::Event unpaused_{true};
  // Declared last, so that the window and the events whose addresses Target hands out are built
  // before the monitor and destroyed after it.
  DialogMonitor monitor_{Target()};
};

TEST_F(DialogCallbacksTest, OutputFormatFollowsTheFirstCheckedRadioButton) {
  struct Case {
    bool bmp, png, alpha;
    OutputFormat expected;
  };
  const Case cases[] = {
      {true, false, false, OutputFormat::kBmp},
      {false, true, false, OutputFormat::kPng},
      {false, false, true, OutputFormat::kPngForAlpha},
      {false, false, false, OutputFormat::kPngForAlpha},
  };
  // One window serves every row, so each row sets all three buttons and thereby clears what the
  // row before had checked.
  for (const Case& c : cases) {
    window_.CheckButton(kIdFormatBmp, c.bmp);
    window_.CheckButton(kIdFormatPng, c.png);
    window_.CheckButton(kIdFormatPngForAlpha, c.alpha);
    EXPECT_EQ(monitor_.GetOutputFormat(), c.expected) << c.bmp << c.png << c.alpha;
  }
}

TEST_F(DialogCallbacksTest, CompressionLevelIsTheSelectedIndexOrNine) {
  // Nothing is selected yet, so the fake answers kControlError and the level falls back to 9.
  EXPECT_EQ(monitor_.GetCompressionLevel(), 9);
  for (const char* item : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
    window_.ComboBoxAdd(kIdCompressionLevel, item);
  }
  // Level 0 shows that the first index is not mistaken for a missing selection.
  for (int level : {0, 4, 9}) {
    ASSERT_TRUE(window_.ComboBoxSelect(kIdCompressionLevel, level));
    EXPECT_EQ(monitor_.GetCompressionLevel(), level);
  }
}

TEST_F(DialogCallbacksTest, ArchiveProgressShowsCountsAndTruncatedPercent) {
  struct Case {
    std::uint32_t done, total;
    const char* text;
    int position;
  };
  // 29 of 100 expects 28: in double arithmetic 29.0 / 100 * 100 comes out just below 29 and is
  // cut, while whole numbers would give 29. With a total of 0 the count stays as given (7/0) and
  // the bar stays at 0.
  const Case cases[] = {
      {3, 3, "3/3", 100}, {29, 100, "29/100", 28},
      {0, 0, "0/0", 0},   {5, 3, "3/3", 100},  // done beyond the total is limited to it
      {7, 0, "7/0", 0},   {4000000000u, 4000000000u, "4000000000/4000000000", 100},
  };
  for (const Case& c : cases) {
    monitor_.ReportArchiveProgress(c.done, c.total);
    EXPECT_EQ(window_.text(kIdArchiveCount), c.text);
    EXPECT_EQ(window_.position(kIdArchiveProgress), c.position) << c.text;
  }
}

TEST_F(DialogCallbacksTest, EntryProgressShowsFilesWrittenAndEntryPercent) {
  monitor_.ReportEntryProgress(5, 7, 10);
  EXPECT_EQ(window_.text(kIdFilesWritten), "5");
  EXPECT_EQ(window_.position(kIdEntryProgress), 70);
  // A total of 0 must give an empty bar rather than a division by zero.
  monitor_.ReportEntryProgress(0, 0, 0);
  EXPECT_EQ(window_.text(kIdFilesWritten), "0");
  EXPECT_EQ(window_.position(kIdEntryProgress), 0);
}

TEST_F(DialogCallbacksTest, ReportErrorInsertsOneLineOnTop) {
  // Four reports give three lines: the third has neither message nor path and adds none. A path
  // without a message stands alone in its parentheses.
  monitor_.ReportError(MessageId::kNotAnArchive, "/in/a.txt", 0);
  monitor_.ReportError(Message(), "/in/b.arc", 0);
  monitor_.ReportError(Message(), nullptr, 0);
  monitor_.ReportError(MessageId::kStoppedByUser, nullptr, 0);
  EXPECT_EQ(window_.lines(),
            (std::vector<std::string>{"ユーザによる中断が発生しました", "(/in/b.arc)",
                                      "対応していないファイルです(/in/a.txt)"}));

  // From here the fake answers kControlError for the line count, and the report must be dropped.
  // lines() reads the list directly, so it still works.
  window_.FailListCount();
  monitor_.ReportError(MessageId::kNotAnArchive, nullptr, 0);
  EXPECT_EQ(window_.lines().size(), 3u);
}

TEST_F(DialogCallbacksTest, MessageListKeepsTheNewest1024Lines) {
  for (int i = 0; i < 1100; ++i) monitor_.ReportError(Message(), std::to_string(i).c_str(), 0);
  const std::vector<std::string> lines = window_.lines();
  ASSERT_EQ(lines.size(), 1024u);
  // Of the numbers 0 to 1099 the newest 1024 stay: 1099 - 1023 = 76 is the oldest kept, and 0 to
  // 75 are gone.
  EXPECT_EQ(lines.front(), "(1099)");
  EXPECT_EQ(lines.back(), "(76)");
}

TEST_F(DialogCallbacksTest, PauseHoldsTheWorkerEvenWhenAbortIsRequested) {
  unpaused_.Reset();
  abort_.Set();
  auto worker = std::async(std::launch::async, [this] {
    monitor_.WaitWhilePaused();
    return monitor_.StopRequested();
  });
  // Long enough for several rounds of the pause loop.
  EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout);
  // Reached even when the check above fails, because that is an EXPECT: returning early would
  // leave the worker paused, and the destructor of a future from std::async waits for its thread.
  unpaused_.Set();
  EXPECT_TRUE(worker.get());

  // The answer follows the event's present state; a stop seen once is not remembered.
  abort_.Reset();
  EXPECT_FALSE(monitor_.StopRequested());
}

TEST_F(DialogCallbacksTest, JobFinishedRestoresIdleAndLeavesPause) {
  // Puts the window and events into the state of a running, paused job, so that each change
  // JobFinished makes can be seen.
  for (int id : {kIdClearLog, kIdSaveLog, kIdConvert, kIdBatchConvert, kIdIncludeSubfolders}) {
    window_.EnableItem(id, false);
  }
  window_.SetItemText(kIdPrompt, kBusyPrompt);
  window_.SetItemText(kIdSource, "/in/a.arc");
  window_.CheckButton(kIdPause, true);
  busy_.Set();
  abort_.Set();

  monitor_.JobFinished();

  EXPECT_FALSE(busy_.IsSet());
  EXPECT_FALSE(abort_.IsSet());
  // The fake takes an untouched control for enabled, so this holds only if JobFinished disabled
  // the button itself.
  EXPECT_FALSE(window_.enabled(kIdAbort));
  for (int id : {kIdClearLog, kIdSaveLog, kIdConvert, kIdBatchConvert, kIdIncludeSubfolders}) {
    EXPECT_TRUE(window_.enabled(id)) << id;
  }
  EXPECT_EQ(window_.text(kIdPrompt), kIdlePrompt);
  // The source text and the pause button must come through unchanged.
  EXPECT_EQ(window_.text(kIdSource), "/in/a.arc");
  EXPECT_TRUE(window_.checked(kIdPause));
}

TEST_F(DialogCallbacksTest, ListingErrorShowsOneOwnedBox) {
  ListingErrorTarget target{&window_, kErrorCaption};
  DialogListingError(target, MessageId::kListingNoFileFound);
  DialogListingError(target, MessageId::kNone);
  const auto boxes = window_.messageBoxes();
  // Two calls, one box: kNone shows nothing. The ASSERT also guards the accesses to boxes[0]
  // below.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ファイルが見つかりません(ディレクトリリスティング)");
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_TRUE(boxes[0].owned);
}

}  // namespace
}  // namespace marivent
