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
  DialogCallbacksTest() {
    context_.dialogWindow = &window_;
    context_.idlePrompt = kIdlePrompt;
    context_.abortEvent = &abort_;
    context_.busyEvent = &busy_;
    context_.unpausedEvent = &unpaused_;
  }

  FakeDialogWindow window_;
  platform::Event abort_{false};
  platform::Event busy_{false};
  platform::Event unpaused_{true};
  DialogCallbackContext context_;
};

TEST_F(DialogCallbacksTest, OutputFormatFollowsTheFirstCheckedRadioButton) {
  struct Case {
    bool bmp, png, alpha;
    int expected;
  };
  const Case cases[] = {
      {true, false, false, kFormatBmp},
      {false, true, false, kFormatPng},
      {false, false, true, kFormatPngForAlpha},
      {false, false, false, kFormatPngForAlpha},
  };
  for (const Case& c : cases) {
    window_.CheckButton(kIdFormatBmp, c.bmp);
    window_.CheckButton(kIdFormatPng, c.png);
    window_.CheckButton(kIdFormatPngForAlpha, c.alpha);
    EXPECT_EQ(DialogGetOutputFormat(&context_), c.expected) << c.bmp << c.png << c.alpha;
  }
}

TEST_F(DialogCallbacksTest, CompressionLevelIsTheSelectedIndexOrNine) {
  EXPECT_EQ(DialogGetCompressionLevel(&context_), 9);
  for (const char* item : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
    window_.ComboBoxAdd(kIdCompressionLevel, item);
  }
  for (int level : {0, 4, 9}) {
    ASSERT_TRUE(window_.ComboBoxSelect(kIdCompressionLevel, level));
    EXPECT_EQ(DialogGetCompressionLevel(&context_), level);
  }
}

TEST_F(DialogCallbacksTest, ArchiveProgressShowsCountsAndTruncatedPercent) {
  struct Case {
    std::uint32_t done, total;
    const char* text;
    int position;
  };
  const Case cases[] = {
      {3, 3, "3/3", 100}, {29, 100, "29/100", 28},
      {0, 0, "0/0", 0},   {5, 3, "3/3", 100},  // done beyond the total is limited to it
      {7, 0, "7/0", 0},   {4000000000u, 4000000000u, "4000000000/4000000000", 100},
  };
  for (const Case& c : cases) {
    DialogReportArchiveProgress(&context_, c.done, c.total);
    EXPECT_EQ(window_.text(kIdArchiveCount), c.text);
    EXPECT_EQ(window_.position(kIdArchiveProgress), c.position) << c.text;
  }
}

TEST_F(DialogCallbacksTest, EntryProgressShowsFilesWrittenAndEntryPercent) {
  DialogReportEntryProgress(&context_, 5, 7, 10);
  EXPECT_EQ(window_.text(kIdFilesWritten), "5");
  EXPECT_EQ(window_.position(kIdEntryProgress), 70);
  DialogReportEntryProgress(&context_, 0, 0, 0);
  EXPECT_EQ(window_.text(kIdFilesWritten), "0");
  EXPECT_EQ(window_.position(kIdEntryProgress), 0);
}

TEST_F(DialogCallbacksTest, ReportErrorInsertsOneLineOnTop) {
  DialogReportError(&context_, MessageId::kNotAnArchive, "/in/a.txt");
  DialogReportError(&context_, Message(), "/in/b.arc");
  DialogReportError(&context_, Message(), nullptr);
  DialogReportError(&context_, MessageId::kStoppedByUser, nullptr);
  EXPECT_EQ(window_.lines(),
            (std::vector<std::string>{"ユーザによる中断が発生しました", "(/in/b.arc)",
                                      "対応していないファイルです(/in/a.txt)"}));

  window_.FailListCount();
  DialogReportError(&context_, MessageId::kNotAnArchive, nullptr);
  EXPECT_EQ(window_.lines().size(), 3u);
}

TEST_F(DialogCallbacksTest, MessageListKeepsTheNewest1024Lines) {
  for (int i = 0; i < 1100; ++i) DialogReportError(&context_, Message(), std::to_string(i).c_str());
  const std::vector<std::string> lines = window_.lines();
  ASSERT_EQ(lines.size(), 1024u);
  EXPECT_EQ(lines.front(), "(1099)");
  EXPECT_EQ(lines.back(), "(76)");
}

TEST_F(DialogCallbacksTest, PauseHoldsTheWorkerEvenWhenAbortIsRequested) {
  unpaused_.Reset();
  abort_.Set();
  auto worker = std::async(std::launch::async, [this] {
    DialogWaitWhilePaused(&context_);
    return DialogStopRequested(&context_);
  });
  // Long enough for several rounds of the pause loop.
  EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout);
  unpaused_.Set();
  EXPECT_TRUE(worker.get());

  abort_.Reset();
  EXPECT_FALSE(DialogStopRequested(&context_));
}

TEST_F(DialogCallbacksTest, JobFinishedRestoresIdleAndLeavesPause) {
  for (int id : {kIdClearLog, kIdSaveLog, kIdConvert, kIdBatchConvert, kIdIncludeSubfolders}) {
    window_.EnableItem(id, false);
  }
  window_.SetItemText(kIdPrompt, kBusyPrompt);
  window_.SetItemText(kIdSource, "/in/a.arc");
  window_.CheckButton(kIdPause, true);
  busy_.Set();
  abort_.Set();

  std::unique_ptr<DialogCallbackContext> context = CreateDialogCallbackContext();
  ASSERT_TRUE(context);
  *context = context_;
  DialogJobFinished(context.release());  // frees it

  EXPECT_FALSE(busy_.IsSet());
  EXPECT_FALSE(abort_.IsSet());
  EXPECT_FALSE(window_.enabled(kIdAbort));
  for (int id : {kIdClearLog, kIdSaveLog, kIdConvert, kIdBatchConvert, kIdIncludeSubfolders}) {
    EXPECT_TRUE(window_.enabled(id)) << id;
  }
  EXPECT_EQ(window_.text(kIdPrompt), kIdlePrompt);
  EXPECT_EQ(window_.text(kIdSource), "/in/a.arc");
  EXPECT_TRUE(window_.checked(kIdPause));
}

TEST_F(DialogCallbacksTest, ListingErrorShowsOneOwnedBox) {
  ListingErrorTarget target{&window_, kErrorCaption};
  DialogListingError(&target, MessageId::kListingNoFileFound);
  DialogListingError(&target, MessageId::kNone);
  DialogListingError(nullptr, MessageId::kListingNoFileFound);
  const auto boxes = window_.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ファイルが見つかりません(ディレクトリリスティング)");
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_TRUE(boxes[0].owned);
}

}  // namespace
}  // namespace marivent
