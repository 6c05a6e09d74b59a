/*
 * Exercises the error context: a message and a system code that each keep their first value until
 * ClearError, and a separate stack of path names. Each test creates its own context, so nothing
 * carries over between them. Growth is checked through the reported capacities, and failed
 * allocations are simulated with ScopedMemAllocFailure, which acts only within its scope.
 */
#include "core/error_context.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"

namespace marivent {
namespace {

TEST(ErrorContextTest, FirstMessageWinsUntilCleared) {
  auto errors = CreateErrorContext();
  ASSERT_TRUE(errors);
  EXPECT_FALSE(errors->HasError());
  EXPECT_STREQ(errors->GetErrorMessage(), "");
  errors->SetError("first");
  errors->SetError("second");
  EXPECT_TRUE(errors->HasError());
  EXPECT_STREQ(errors->GetErrorMessage(), "first");
  errors->ClearError();
  EXPECT_FALSE(errors->HasError());
  errors->SetError("third");
  EXPECT_STREQ(errors->GetErrorMessage(), "third");
}

TEST(ErrorContextTest, SystemErrorStandsBesideTheMessageUntilCleared) {
  auto errors = CreateErrorContext();
  ASSERT_TRUE(errors);
  EXPECT_EQ(errors->systemError(), 0u);
  errors->SetError("cannot write");
  errors->SetSystemError(28);
  errors->SetSystemError(5);  // a later failure on the way out does not replace the cause
  EXPECT_EQ(errors->systemError(), 28u);
  errors->ClearError();
  EXPECT_EQ(errors->systemError(), 0u);
  errors->SetSystemError(5);
  EXPECT_EQ(errors->systemError(), 5u);
}

// The detail is appended with nothing in between, so a message ending in "/" and an absolute path
// give "//". A null purpose falls back to a default text, and a null message with a null detail
// records no error.
TEST(ErrorContextTest, DetailAndMemoryTexts) {
  auto errors = CreateErrorContext();
  errors->SetErrorWithDetail("出力ファイル作成エラー(ファイル出力)/", "/out/a.bmp");
  EXPECT_STREQ(errors->GetErrorMessage(), "出力ファイル作成エラー(ファイル出力)//out/a.bmp");
  errors->ClearError();
  errors->SetMemoryError(nullptr, 12);
  EXPECT_STREQ(errors->GetErrorMessage(), "メモリの確保に失敗(用途: データ用領域, size:12[Byte])");
  errors->ClearError();
  errors->SetErrorWithDetail(nullptr, nullptr);
  EXPECT_FALSE(errors->HasError());
}

TEST(ErrorContextTest, LongMessageGrowsTheBuffer) {
  auto errors = CreateErrorContext(16);
  EXPECT_EQ(errors->messageCapacity(), 16u);
  const std::string text(5000, 'x');
  errors->SetError(text.c_str());
  EXPECT_EQ(errors->GetErrorMessage(), text);
  // 5000 characters and the terminator need 5001 bytes, and 1024 more are kept as reserve: 6025 in
  // all.
  EXPECT_EQ(errors->messageCapacity(), 5001u + 1024u);
}

TEST(ErrorContextTest, CapacityUsesLowSixteenBits) {
  EXPECT_EQ(CreateErrorContext(0)->messageCapacity(), 1024u);
  // 65536 is 0x10000, whose low sixteen bits are 0, so it gets the same default of 1024 as 0 does.
  EXPECT_EQ(CreateErrorContext(65536)->messageCapacity(), 1024u);
}

TEST(ErrorContextTest, LostTextStillCountsAsError) {
  auto errors = CreateErrorContext(16);
  // Every allocation fails from here on, so the 16-byte buffer cannot grow. The error flag
  // therefore has to be independent of the stored text.
  ScopedMemAllocFailure failure([](std::size_t) { return true; });
  errors->SetError("a message longer than sixteen bytes");
  EXPECT_TRUE(errors->HasError());
  EXPECT_STREQ(errors->GetErrorMessage(), "");
}

TEST(ErrorContextTest, NameStack) {
  auto errors = CreateErrorContext();
  EXPECT_EQ(errors->CurrentName(), nullptr);
  ASSERT_TRUE(errors->PushChildName("a.bmp"));
  // A child name is joined to the current one with "/", and on an empty stack the slash remains in
  // front.
  EXPECT_STREQ(errors->CurrentName(), "/a.bmp");
  EXPECT_TRUE(errors->PopName());
  EXPECT_FALSE(errors->PopName());
  EXPECT_EQ(errors->CurrentName(), nullptr);

  ASSERT_TRUE(errors->PushName("/in/x.arc"));
  ASSERT_TRUE(errors->PushChildName("inner.arc"));
  ASSERT_TRUE(errors->PushChildName("a.bmp"));
  EXPECT_STREQ(errors->CurrentName(), "/in/x.arc/inner.arc/a.bmp");
  errors->ClearNames();
  EXPECT_EQ(errors->nameTop(), 0u);
  EXPECT_EQ(errors->CurrentName(), nullptr);
}

TEST(ErrorContextTest, ThreeHundredNamesGrowTheSlotsAndPopInReverse) {
  auto errors = CreateErrorContext();
  EXPECT_EQ(errors->nameSlotCount(), 256u);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(errors->PushName(std::to_string(i).c_str()));
  EXPECT_EQ(errors->nameSlotCount(), 512u);
  // Popping back through all 300 names shows that those pushed before the slots grew from 256 to
  // 512 survived the move.
  for (int i = 299; i >= 0; --i) {
    EXPECT_EQ(errors->CurrentName(), std::to_string(i));
    errors->PopName();
  }
  EXPECT_EQ(errors->CurrentName(), nullptr);
}

TEST(ErrorContextTest, FailedPushLeavesTheStack) {
  auto errors = CreateErrorContext();
  ASSERT_TRUE(errors->PushName("base"));
  {
    // The inner block restores allocation before the stack is inspected.
    ScopedMemAllocFailure failure([](std::size_t) { return true; });
    EXPECT_FALSE(errors->PushChildName("child"));
    EXPECT_FALSE(errors->PushName("other"));
  }
  EXPECT_STREQ(errors->CurrentName(), "base");
  EXPECT_EQ(errors->nameTop(), 1u);
}

}  // namespace
}  // namespace marivent
