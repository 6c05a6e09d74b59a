// The command line's catalog: every message the library can report has its
// English words, and composed messages are translated part by part.
#include "cli/message_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/error_context.h"

namespace marivent {
namespace {

// Kana and kanji start with these bytes in UTF-8.
bool HasJapanese(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xE3 && byte <= 0xE9;
  });
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

class MessageCatalogTest : public ::testing::Test {
 protected:
  void TearDown() override { cli::SetJapanese(false); }
};

// Read from the library's sources, so that a message added without its
// translation is caught here rather than by an English user.
TEST_F(MessageCatalogTest, EveryLibraryMessageHasItsEnglishWords) {
  namespace fs = std::filesystem;
  const std::regex literal(R"re("([^"\\]*(?:\\.[^"\\]*)*)")re");
  int messages = 0;
  for (const char* folder : {"core", "archive", "paths", "output", "job"}) {
    for (const auto& item :
         fs::directory_iterator(fs::path(MARIVENT_SOURCE_DIR) / "src" / folder)) {
      if (item.path().extension() != ".cpp") continue;
      std::ifstream in(item.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (auto match = std::sregex_iterator(source.begin(), source.end(), literal);
           match != std::sregex_iterator(); ++match) {
        std::string message = (*match)[1];
        // Only the job's own Japanese texts; a format's pieces are checked below.
        if (!HasJapanese(message) || message.find('%') != std::string::npos) continue;
        std::string::size_type at;
        while ((at = message.find("\\r\\n")) != std::string::npos) message.replace(at, 4, "\r\n");
        // A text that a detail follows ("...: ", ".../") is reported with one.
        if (message.ends_with(": ") || message.ends_with("/")) message += "/out/a.bin";
        SCOPED_TRACE(item.path().filename().string() + ": " + message);
        EXPECT_TRUE(IsAscii(cli::JobMessage(message.c_str()))) << cli::JobMessage(message.c_str());
        ++messages;
      }
    }
  }
  EXPECT_GT(messages, 50);  // the sources were found and read
}

TEST_F(MessageCatalogTest, ComposedMessagesAndOneLine) {
  auto errors = CreateErrorContext();
  ASSERT_TRUE(errors);
  errors->SetMemoryError("インデックス領域(ARCインデックス読み込み)", 4096);
  EXPECT_EQ(cli::JobMessage(errors->GetErrorMessage()),
            "out of memory (for the index (reading the index), 4096 bytes)");
  EXPECT_EQ(cli::JobMessage("ストリームへの出力エラー(画像出力): /out/表.png"),
            "cannot write the output file (image output): /out/表.png");
  EXPECT_EQ(cli::JobMessage("a message of no catalog"), "a message of no catalog");
  cli::SetJapanese(true);
  EXPECT_EQ(cli::JobMessage(errors->GetErrorMessage()), errors->GetErrorMessage());
  // The dialog's two-line message is one line here.
  EXPECT_EQ(
      cli::JobMessage(
          "FindNextFileで0が返った後のGetLastErrorが\r\nERROR_NO_MORE_FILES以外(ディレクトリリスティング)"),
      "FindNextFileで0が返った後のGetLastErrorがERROR_NO_MORE_FILES以外(ディレクトリリスティング)");
  EXPECT_EQ(cli::Text("%s matched no entry", {"*.png"}), "*.png に一致する項目がありません");
}

}  // namespace
}  // namespace marivent
