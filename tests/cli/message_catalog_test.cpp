// The command line's wording of the message table: one language, one line.
#include "cli/message_catalog.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "core/windows_api_win32.h"
#else
#include <cerrno>
#endif

namespace marivent {
namespace {

#ifdef _WIN32
constexpr std::uint32_t kNoSuchFileError = ERROR_FILE_NOT_FOUND;
#else
constexpr std::uint32_t kNoSuchFileError = ENOENT;
#endif

class CommandLineTextTest : public ::testing::Test {
 protected:
  void TearDown() override { cli::SetJapanese(false); }
};

TEST_F(CommandLineTextTest, OneLanguageAndOneLine) {
  EXPECT_EQ(cli::Text(MessageId::kNoEntryOfIndex, {"7"}), "there is no entry 7");
  cli::SetJapanese(true);
  EXPECT_EQ(cli::Text(MessageId::kNoEntryOfIndex, {"7"}), "項目 7 はありません");
  // The dialog's two-line message naming Windows calls is a user's one line here.
  EXPECT_EQ(cli::Text(MessageId::kListingCannotReadOn), "フォルダを最後まで読めません");
}

// Every failure as GNU tools write theirs: the program, the subject, the
// message, the system's reason; each part only when there is one.
TEST_F(CommandLineTextTest, FailureLinesNameTheSubjectThenTheReason) {
  EXPECT_EQ(cli::FailureLine("a.arc/x.bmp", {MessageId::kImageWriteFailed, {"/out/x.png"}}, 0),
            "marivent: a.arc/x.bmp: cannot write the output file /out/x.png");
  EXPECT_EQ(cli::FailureLine("", MessageId::kCannotWriteStdout, 0),
            "marivent: cannot write to standard output");
  const std::string reason = cli::ReasonText(kNoSuchFileError);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(cli::FailureLine("gone.arc", MessageId::kCannotOpenFile, kNoSuchFileError),
            "marivent: gone.arc: cannot open the file: " + reason);
  cli::SetJapanese(true);
  EXPECT_EQ(cli::FailureLine("gone.arc", MessageId::kCannotOpenInput, 0),
            "marivent: gone.arc: ファイルが開けませんでした");
}

// Counts inside sentences come in groups of three digits, in both languages.
TEST_F(CommandLineTextTest, CountsAreGroupedInSentences) {
  const struct {
    std::uint64_t count;
    const char* english;
    const char* japanese;
  } cases[] = {
      {1, "1 entry", "1項目"},
      {999, "999 entries", "999項目"},
      {1000, "1,000 entries", "1,000項目"},
      {1234567, "1,234,567 entries", "1,234,567項目"},
  };
  for (const auto& c : cases) {
    cli::SetJapanese(false);
    EXPECT_EQ(cli::CountText(c.count, MessageId::kCountEntry, MessageId::kCountEntries), c.english);
    cli::SetJapanese(true);
    EXPECT_EQ(cli::CountText(c.count, MessageId::kCountEntry, MessageId::kCountEntries),
              c.japanese);
  }
}

}  // namespace
}  // namespace marivent
