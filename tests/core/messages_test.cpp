// The message table: whole, worded in both languages, and composed messages
// (a memory purpose inside the memory message) worded part by part.
#include "core/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/error_context.h"

namespace marivent {
namespace {

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(MessagesTest, EveryRowHasBothTextsAndAKeyOfItsOwn) {
  std::set<std::string> keys;
  for (auto i = 1; i < static_cast<int>(MessageId::kCount); ++i) {
    const MessageText& row = MessageRow(static_cast<MessageId>(i));
    SCOPED_TRACE(row.key);
    EXPECT_EQ(static_cast<int>(row.id), i);
    EXPECT_TRUE(keys.insert(row.key).second);
    EXPECT_STRNE(row.japanese, "");
    EXPECT_STRNE(row.english, "");
    // An English user never meets a Japanese word.
    EXPECT_TRUE(IsAscii(row.english));
  }
  EXPECT_EQ(MessageRow(MessageId::kCount).id, MessageId::kNone);
}

TEST(MessagesTest, ArgumentsFillTheHolesInOrder) {
  const Message limit(MessageId::kFileLimit, {"3"});
  EXPECT_EQ(FormatMessage(limit, Language::kJapanese),
            "出力ファイル数が上限(3個)に達したため、このアーカイブの残りは出力しません");
  EXPECT_EQ(FormatMessage(limit, Language::kEnglish),
            "the file limit (--max-files 3) is reached; the rest of the archive is not written");
  EXPECT_EQ(ArgumentCount(MessageId::kSummary), 5u);
  // A missing argument leaves its hole empty; kNone is the empty text.
  EXPECT_EQ(FormatMessage({MessageId::kOutputNotCreated}, Language::kEnglish),
            "cannot create the output file ");
  EXPECT_EQ(FormatMessage(Message(), Language::kJapanese), "");
}

TEST(MessagesTest, TheErrorRecordKeepsIdAndArguments) {
  auto errors = CreateErrorContext();
  ASSERT_TRUE(errors);
  errors->SetMemoryError(MessageId::kPurposeIndex, 4096);
  const Message memory = errors->GetMessage();
  EXPECT_EQ(DescribeMessage(memory), "OutOfMemoryFor[PurposeIndex,4096]");
  // The dialog's wording, word for word; the purpose is worded in turn.
  EXPECT_EQ(DialogText(memory),
            "メモリの確保に失敗(用途: インデックス領域(ARCインデックス読み込み), size:4096[Byte])");
  // Elsewhere without the dialog's tags of where it was raised.
  EXPECT_EQ(FormatMessage(memory, Language::kJapanese),
            "メモリの確保に失敗(用途: インデックス領域, size:4096[Byte])");
  EXPECT_EQ(FormatMessage(memory, Language::kEnglish), "out of memory (for the index, 4096 bytes)");
  errors->ClearError();
  errors->SetMemoryError(MessageId::kNone, 12);
  EXPECT_EQ(FormatMessage(errors->GetMessage(), Language::kJapanese),
            "メモリの確保に失敗(用途: データ用領域, size:12[Byte])");
}

// The dialog shows where a message was raised, word for word as it always
// did; the other front ends show the message alone, and the tag's place
// keeps what the dialog's text needs around it.
TEST(MessagesTest, OnlyTheDialogShowsWhereAMessageWasRaised) {
  struct Case {
    Message message;
    std::string dialog, japanese, english;
  };
  const Case cases[] = {
      {MessageId::kCannotOpenInput, "ファイルが開けませんでした(抽出スレッド最上位)",
       "ファイルが開けませんでした", "cannot open the file"},
      {{MessageId::kOutputNotCreated, {"/out/a.bmp"}},
       "出力ファイル作成エラー(ファイル出力)//out/a.bmp",
       "出力ファイル作成エラー: /out/a.bmp",
       "cannot create the output file /out/a.bmp"},
      {{MessageId::kImageWriteFailed, {"/out/a.png"}},
       "ストリームへの出力エラー(画像出力): /out/a.png",
       "ストリームへの出力エラー: /out/a.png",
       "cannot write the output file /out/a.png"},
      // A reason of the program's own follows the message; the dialog's line has none.
      {{MessageId::kImageWriteFailed, {"/out/a.png"}, MessageId::kRunPastRow},
       "ストリームへの出力エラー(画像出力): /out/a.png",
       "ストリームへの出力エラー: /out/a.png: 画素データが壊れています: ランが行の終わりを越えています",
       "cannot write the output file /out/a.png: damaged pixel data: a run goes past the end of "
       "its row"},
      // Where the dialog names the system's calls, the others say what failed.
      {MessageId::kListingCannotReadOn,
       "FindNextFileで0が返った後のGetLastErrorが\r\nERROR_NO_MORE_FILES以外(ディレクトリリスティング)",
       "フォルダを最後まで読めません", "cannot read on in a folder"},
      {MessageId::kListingCannotRead,
       "FindFirstFileでINVALID_HANDLE_VALUEが返った後の\r\nGetLastErrorがERROR_FILE_NOT_FOUND以外(ディレクトリリスティング)",
       "フォルダを読めません", "cannot read a folder"},
      // No tag: every front end alike.
      {{MessageId::kFileLimit, {"3"}},
       "出力ファイル数が上限(3個)に達したため、このアーカイブの残りは出力しません",
       "出力ファイル数が上限(3個)に達したため、このアーカイブの残りは出力しません",
       "the file limit (--max-files 3) is reached; the rest of the archive is not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeMessage(c.message));
    EXPECT_EQ(DialogText(c.message), c.dialog);
    EXPECT_EQ(FormatMessage(c.message, Language::kJapanese), c.japanese);
    EXPECT_EQ(FormatMessage(c.message, Language::kEnglish), c.english);
  }
  // No English text carries a tag: the English user never sees the dialog's.
  for (auto i = 1; i < static_cast<int>(MessageId::kCount); ++i) {
    const std::string english = MessageRow(static_cast<MessageId>(i)).english;
    for (const char* tag : {"(job)", "(archive walk)", "(file output)", "(image output)",
                            "(folder listing)", "(decoding an entry)", "(reading the index)"})
      EXPECT_EQ(english.find(tag), std::string::npos) << english;
  }
}

}  // namespace
}  // namespace marivent
