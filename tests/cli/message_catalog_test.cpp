// The command line's wording of the message table: one language, one line.
#include "cli/message_catalog.h"

#include <gtest/gtest.h>

namespace marivent {
namespace {

class CommandLineTextTest : public ::testing::Test {
 protected:
  void TearDown() override { cli::SetJapanese(false); }
};

TEST_F(CommandLineTextTest, OneLanguageAndOneLine) {
  EXPECT_EQ(cli::Text(MessageId::kPatternMatchedNothing, {"*.png"}), "*.png matched no entry");
  cli::SetJapanese(true);
  EXPECT_EQ(cli::Text(MessageId::kPatternMatchedNothing, {"*.png"}),
            "*.png に一致する項目がありません");
  // The dialog's two-line message is one line here.
  EXPECT_EQ(
      cli::Text(MessageId::kListingCannotReadOn),
      "FindNextFileで0が返った後のGetLastErrorがERROR_NO_MORE_FILES以外(ディレクトリリスティング)");
}

}  // namespace
}  // namespace marivent
