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
  // The dialog's two-line message is one line here, without the dialog's tag.
  EXPECT_EQ(cli::Text(MessageId::kListingCannotReadOn),
            "FindNextFileで0が返った後のGetLastErrorがERROR_NO_MORE_FILES以外");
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

}  // namespace
}  // namespace marivent
