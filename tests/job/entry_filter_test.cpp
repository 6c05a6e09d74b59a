#include "job/entry_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marivent {
namespace {

TEST(WildcardMatchTest, Cases) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"a.txt", "a.txt", true},
      {"a.txt", "a.tx", false},
      {"a.txt", "a.txtx", false},
      {"A.TXT", "a.txt", true},  // ASCII letters fold
      {"*.bmp", "title.bmp", true},
      {"*.bmp", "bg/title.bmp", true},  // "*" crosses "/"
      {"*.bmp", "title.bmp.txt", false},
      {"bg/*", "bg/", true},
      {"bg/*", "bgx/a", false},
      {"?", "表", true},  // one character, not one byte
      {"??", "表", false},
      {"?.txt", "/.txt", true},
      {"画像/*", "画像/表.txt", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"%85%40", "%85%40", true},
      {"%85%40", "%85%41", false},
      // Many stars against a long miss stay quick: no backtracking.
      {"*a*a*a*a*a*a*a*a*a*a*b",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
  }
  // A pattern with a byte that starts no UTF-8 character still matches itself.
  EXPECT_TRUE(WildcardMatch("\xff?",
                            "\xff"
                            "a"));
}

struct FilterCase {
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  // Paths as the walk gives them; an entry below an archive follows its path.
  std::vector<std::string> selected;
  std::vector<std::string> archivesEntered;
};

// The paths of one archive with a nested archive two levels deep.
const std::vector<std::string> kEntryPaths = {"a.txt",           "bg/title.bmp",
                                              "bg/sub/x.bmp",    "画像/表.txt",
                                              "inner.arc/a.bmp", "inner.arc/deeper.arc/y.txt",
                                              "other.arc/z.txt"};
const std::vector<std::string> kArchivePaths = {"inner.arc", "inner.arc/deeper.arc", "other.arc"};

TEST(EntryFilterTest, PatternsSelectEntriesAndTheArchivesThatHoldThem) {
  const FilterCase cases[] = {
      {{}, {}, kEntryPaths, kArchivePaths},
      {{"*.bmp"}, {}, {"bg/title.bmp", "bg/sub/x.bmp", "inner.arc/a.bmp"}, kArchivePaths},
      {{"bg/*.bmp"}, {}, {"bg/title.bmp", "bg/sub/x.bmp"}, {}},
      // A folder's or a nested archive's own name selects everything in it.
      {{"bg"}, {}, {"bg/title.bmp", "bg/sub/x.bmp"}, {}},
      {{"INNER.ARC"},
       {},
       {"inner.arc/a.bmp", "inner.arc/deeper.arc/y.txt"},
       {"inner.arc", "inner.arc/deeper.arc"}},
      {{"inner.arc/deeper.arc/*"},
       {},
       {"inner.arc/deeper.arc/y.txt"},
       {"inner.arc", "inner.arc/deeper.arc"}},
      // Only a pattern that can still match below the archive enters it.
      {{"inner.arc/a.bmp"}, {}, {"inner.arc/a.bmp"}, {"inner.arc"}},
      {{"*/y.txt"}, {}, {"inner.arc/deeper.arc/y.txt"}, kArchivePaths},
      {{"?.txt"}, {}, {"a.txt"}, {}},
      {{"画像/?.txt"}, {}, {"画像/表.txt"}, {}},
      // Excluding an archive leaves all of it out; excluding inside it does not.
      {{},
       {"inner.arc"},
       {"a.txt", "bg/title.bmp", "bg/sub/x.bmp", "画像/表.txt", "other.arc/z.txt"},
       {"other.arc"}},
      {{}, {"*.txt"}, {"bg/title.bmp", "bg/sub/x.bmp", "inner.arc/a.bmp"}, kArchivePaths},
      {{"*.bmp"}, {"bg/sub"}, {"bg/title.bmp", "inner.arc/a.bmp"}, kArchivePaths},
      {{"inner.arc"}, {"*/deeper.arc"}, {"inner.arc/a.bmp"}, {"inner.arc"}},
      {{"*.txt", "*.bmp"}, {"*.arc"}, {"a.txt", "bg/title.bmp", "bg/sub/x.bmp", "画像/表.txt"}, {}},
      {{"nothing"}, {}, {}, {}},
      // A trailing "/" means a folder or a nested archive, never an entry of that name.
      {{"bg/"}, {}, {"bg/title.bmp", "bg/sub/x.bmp"}, {}},
      {{"a.txt/"}, {}, {}, {}},
      {{"inner.arc/"},
       {},
       {"inner.arc/a.bmp", "inner.arc/deeper.arc/y.txt"},
       {"inner.arc", "inner.arc/deeper.arc"}},
      {{},
       {"bg/sub/"},
       {"a.txt", "bg/title.bmp", "画像/表.txt", "inner.arc/a.bmp", "inner.arc/deeper.arc/y.txt",
        "other.arc/z.txt"},
       kArchivePaths},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.includes) + " minus " +
                 ::testing::PrintToString(c.excludes));
    EntryFilter filter;
    for (const std::string& pattern : c.includes) filter.AddInclude(pattern);
    for (const std::string& pattern : c.excludes) filter.AddExclude(pattern);
    EXPECT_EQ(filter.IsEmpty(), c.includes.empty() && c.excludes.empty());
    std::vector<std::string> selected, entered;
    for (const std::string& path : kEntryPaths) {
      if (filter.Selects(path)) selected.push_back(path);
    }
    for (const std::string& path : kArchivePaths) {
      if (filter.MaySelectEntriesOf(path)) entered.push_back(path);
      // The walk relies on this: an archive the filter selects is entered.
      if (filter.Selects(path)) {
        EXPECT_TRUE(filter.MaySelectEntriesOf(path)) << path;
      }
    }
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(entered, c.archivesEntered);
    // Every selected entry below an archive lies in one that is entered.
    for (const std::string& path : selected) {
      const std::size_t arc = path.rfind(".arc/");
      if (arc != std::string::npos) {
        EXPECT_TRUE(filter.MaySelectEntriesOf(path.substr(0, arc + 4))) << path;
      }
    }
  }
}

// Copies share what has matched, so the walks of several jobs add up.
TEST(EntryFilterTest, IncludesThatMatchedNothingAreNamed) {
  EntryFilter filter;
  for (const char* pattern : {"*.bmp", "a.txt/", "inner.arc/a.bmp", "*.png"})
    filter.AddInclude(pattern);
  filter.AddExclude("bg");
  const EntryFilter copy = filter;
  EXPECT_EQ(filter.UnmatchedIncludes(),
            (std::vector<std::string>{"*.bmp", "a.txt/", "inner.arc/a.bmp", "*.png"}));
  copy.Selects("a.txt");
  copy.Selects("bg/title.bmp");  // excluded, but found
  filter.Selects("inner.arc/a.bmp");
  EXPECT_EQ(filter.UnmatchedIncludes(), (std::vector<std::string>{"a.txt/", "*.png"}));
  EXPECT_EQ(copy.UnmatchedIncludes(), filter.UnmatchedIncludes());
}

}  // namespace
}  // namespace marivent
