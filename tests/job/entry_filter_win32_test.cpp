/*
 * Checks that EntryFilter takes a backslash and a slash as the same separator, in patterns and in
 * entry paths alike, both for selecting entries and for deciding whether a nested archive can hold
 * a match.
 */
#include "job/entry_filter.h"

#include <gtest/gtest.h>

namespace marivent {
namespace {

TEST(EntryFilterWin32Test, BackslashAndSlashAreOneSeparator) {
  for (const char* pattern : {"bg\\*", "bg/*", "bg"}) {
    EntryFilter filter;
    filter.AddInclude(pattern);
    EXPECT_TRUE(filter.Selects("bg\\title.bmp")) << pattern;
    EXPECT_FALSE(filter.Selects("inner.arc/bg\\x.bmp")) << pattern;  // whole paths only
    EXPECT_FALSE(filter.Selects("fg\\title.bmp")) << pattern;
  }
  EntryFilter nested;
  nested.AddInclude("inner.arc\\deep\\*.txt");
  EXPECT_TRUE(nested.MaySelectEntriesOf("inner.arc"));
  EXPECT_TRUE(nested.Selects("inner.arc/deep\\a.txt"));
  EXPECT_FALSE(nested.Selects("inner.arc/deep\\a.bmp"));
}

}  // namespace
}  // namespace marivent
