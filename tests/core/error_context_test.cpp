/*
 * Exercises the error record made by CreateErrorContext: a message with its arguments and reason,
 * a system error code beside it, and a stack of names. The first message, reason and code stored
 * hold until ClearError empties them, so a later failure cannot hide the cause. The names are
 * pushed and popped apart from the error. Each test makes its own records, and failing allocations
 * are brought on with ScopedMemAllocFailure.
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
  EXPECT_EQ(errors->GetMessage(), Message());
  errors->SetError(MessageId::kDecodingFailed);
  errors->SetError(MessageId::kNotAnArchive);
  EXPECT_TRUE(errors->HasError());
  EXPECT_EQ(errors->GetMessageId(), MessageId::kDecodingFailed);
  errors->ClearError();
  EXPECT_FALSE(errors->HasError());
  errors->SetError(MessageId::kOutputNotCreated, "/out/a.bmp");
  EXPECT_EQ(errors->GetMessage(), Message(MessageId::kOutputNotCreated, {"/out/a.bmp"}));
}

TEST(ErrorContextTest, SystemErrorStandsBesideTheMessageUntilCleared) {
  auto errors = CreateErrorContext();
  ASSERT_TRUE(errors);
  EXPECT_EQ(errors->GetSystemError(), 0u);
  errors->SetError(MessageId::kOutputWriteFailed);
  errors->SetSystemError(28);
  errors->SetSystemError(5);  // a later failure on the way out does not replace the cause
  EXPECT_EQ(errors->GetSystemError(), 28u);
  errors->ClearError();
  EXPECT_EQ(errors->GetSystemError(), 0u);
  // The same 5 that was ignored while 28 stood is taken now, so clearing opens the code's place
  // again.
  errors->SetSystemError(5);
  EXPECT_EQ(errors->GetSystemError(), 5u);
}

// A reason of the program's own belongs to the message it comes with: the
// first wins, none without a message, and it goes with the message.
TEST(ErrorContextTest, ReasonGoesWithItsMessageUntilCleared) {
  auto errors = CreateErrorContext();
  ASSERT_TRUE(errors);
  errors->SetReason(MessageId::kRunPastRow);
  EXPECT_EQ(errors->GetMessage().reason, MessageId::kNone);
  errors->SetError(MessageId::kImageWriteFailed, "/o/x.bmp");
  errors->SetReason(MessageId::kRunPastLastRow);
  errors->SetReason(MessageId::kRunPastRow);
  EXPECT_EQ(DescribeMessage(errors->GetMessage()), "ImageWriteFailed[/o/x.bmp]:RunPastLastRow");
  errors->ClearError();
  // A whole Message brings its reason along as the third part, so no SetReason call is needed.
  // With no arguments, the described form has no brackets.
  errors->SetError({MessageId::kNotReadableAsPng, {}, MessageId::kImageCutShort});
  EXPECT_EQ(DescribeMessage(errors->GetMessage()), "NotReadableAsPng:ImageCutShort");
  errors->ClearError();
  EXPECT_EQ(errors->GetMessage(), Message());
}

TEST(ErrorContextTest, ArgumentsOfTextAndOfMessagesComeBackAsStored) {
  auto errors = CreateErrorContext();
  // With kNone as the purpose the record falls back to kPurposeData, and the size is kept as the
  // text "12".
  errors->SetMemoryError(MessageId::kNone, 12);
  EXPECT_EQ(errors->GetMessage(),
            Message(MessageId::kOutOfMemoryFor, {MessageId::kPurposeData, "12"}));
  errors->ClearError();
  // A message copied from another record keeps every argument.
  const Message three(MessageId::kTooManyColours, {"16", "4", "16"});
  errors->SetError(three);
  EXPECT_EQ(errors->GetMessage(), three);
  errors->ClearError();
  // Setting kNone is not an error: the record still counts as empty afterwards.
  errors->SetError(MessageId::kNone);
  EXPECT_FALSE(errors->HasError());
}

TEST(ErrorContextTest, LongArgumentGrowsTheBuffer) {
  auto errors = CreateErrorContext(16);
  EXPECT_EQ(errors->GetMessageCapacity(), 16u);
  const std::string text(5000, 'x');
  errors->SetError(MessageId::kImageWriteFailed, text.c_str());
  EXPECT_EQ(errors->GetMessage(), Message(MessageId::kImageWriteFailed, {text}));
  // 5000 characters plus two bytes make 5002, and growing adds 1024 on top, so 6026 in all rather
  // than the bare need.
  EXPECT_EQ(errors->GetMessageCapacity(), 5002u + 1024u);
}

TEST(ErrorContextTest, CapacityUsesLowSixteenBits) {
  EXPECT_EQ(CreateErrorContext(0)->GetMessageCapacity(), 1024u);
  // 65536 is 0x10000, whose low sixteen bits are zero, so it acts like 0 and gives the default of
  // 1024.
  EXPECT_EQ(CreateErrorContext(65536)->GetMessageCapacity(), 1024u);
}

TEST(ErrorContextTest, LostArgumentsStillLeaveTheMessage) {
  auto errors = CreateErrorContext(16);
  // Starts only after the record exists, so that SetError is what meets the failure. The
  // 32-character argument cannot fit in 16 bytes, yet the id must survive.
  ScopedMemAllocFailure failure([](std::size_t) { return true; });
  errors->SetError(MessageId::kImageWriteFailed, "a path longer than sixteen bytes");
  EXPECT_TRUE(errors->HasError());
  EXPECT_EQ(errors->GetMessageId(), MessageId::kImageWriteFailed);
}

TEST(ErrorContextTest, NameStack) {
  auto errors = CreateErrorContext();
  EXPECT_EQ(errors->CurrentName(), nullptr);
  ASSERT_TRUE(errors->PushChildName("a.bmp"));
  // With no name below it, a child still gets its separator in front.
  EXPECT_STREQ(errors->CurrentName(), "/a.bmp");
  EXPECT_TRUE(errors->PopName());
  EXPECT_FALSE(errors->PopName());
  EXPECT_EQ(errors->CurrentName(), nullptr);

  ASSERT_TRUE(errors->PushName("/in/x.arc"));
  ASSERT_TRUE(errors->PushChildName("inner.arc"));
  ASSERT_TRUE(errors->PushChildName("a.bmp"));
  EXPECT_STREQ(errors->CurrentName(), "/in/x.arc/inner.arc/a.bmp");
  errors->ClearNames();
  EXPECT_EQ(errors->GetNameTop(), 0u);
  EXPECT_EQ(errors->CurrentName(), nullptr);
}

TEST(ErrorContextTest, ThreeHundredNamesGrowTheSlotsAndPopInReverse) {
  auto errors = CreateErrorContext();
  EXPECT_EQ(errors->GetNameCapacity(), 256u);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(errors->PushName(std::to_string(i).c_str()));
  // The 256 slots run out at the 257th push and double to 512; the loop below checks that the
  // names stored before the growth survived it.
  EXPECT_EQ(errors->GetNameCapacity(), 512u);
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
    // The inner braces end the failure before the checks, which then find "base" untouched by
    // either kind of push.
    ScopedMemAllocFailure failure([](std::size_t) { return true; });
    EXPECT_FALSE(errors->PushChildName("child"));
    EXPECT_FALSE(errors->PushName("other"));
  }
  EXPECT_STREQ(errors->CurrentName(), "base");
  EXPECT_EQ(errors->GetNameTop(), 1u);
}

}  // namespace
}  // namespace marivent
