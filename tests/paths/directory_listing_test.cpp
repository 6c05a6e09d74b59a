/*
 * Runs ListDirectory over real trees in temporary folders and checks the names it returns, their
 * order and the message it reports on failure. List makes the call and unpacks the returned block
 * into a Listing, Names drops the root from it and evens out the separators, and Sorted removes
 * the file system's own order wherever a test is not about order. Failures are brought about for
 * real: missing or locked folders, paths too long to open, and allocations refused by size. The
 * tests that need pipes, permissions or descriptor-relative calls are built for POSIX alone.
 */
#include "paths/directory_listing.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "fixtures/native_path.h"
#include "fixtures/temp_dir.h"
#ifndef _WIN32
#include "fixtures/unprivileged_posix.h"
#endif

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Compared with the key of the reported message's row, so the tests do not depend on the wording
// of a message.
constexpr char kNoFileFound[] = "ListingNoFileFound";
constexpr char kFindFirstFailed[] = "ListingCannotRead";

// One call's outcome, copied out of the block so that it outlives it. A failed call must leave
// resultEmpty true as well as ok false, which is why the two are kept apart.
struct Listing {
  bool ok = false;
  bool resultEmpty = true;
  std::vector<std::string> texts;  // the root, then the names
  std::vector<std::string> messages;
};

// The callback collects the messages in the order reported, so a test can also see one too many.
// The block is read whenever there is one, whatever the call answered, so a failed call that left
// a result would show.
Listing List(const std::string& root, const char* patterns, int depth) {
  Listing listing;
  MemBlock<char> block;
  listing.ok = ListDirectory(&block, root.c_str(), patterns, depth, [&listing](MessageId message) {
    listing.messages.emplace_back(MessageRow(message).key);
  });
  listing.resultEmpty = !block;
  if (block) {
    // The block holds zero-terminated texts back to back and ends with an empty one: root, "a.arc"
    // and "b.txt" are stored as root\0a.arc\0b.txt\0\0. Each step skips a text and its zero.
    for (const char* text = block.get(); *text != '\0'; text += std::strlen(text) + 1)
      listing.texts.emplace_back(text);
  }
  return listing;
}

// The listed names, with "/" between their folders whatever the platform.
std::vector<std::string> Names(const Listing& listing) {
  // A failed listing has not even the root, and begin() + 1 below would then step past the end.
  if (listing.texts.empty()) return {};
  std::vector<std::string> names;
  for (auto text = listing.texts.begin() + 1; text != listing.texts.end(); ++text) {
    names.push_back(testing::GenericPath(*text));
  }
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// One byte is enough, as only names are checked. The tests count on WriteFileBytes to make missing
// parent folders: "sub" and "deeper" are created nowhere else in the tree below.
void Touch(const fs::path& path) { testing::WriteFileBytes(path, {'x'}); }

// root: a.arc b.txt sub/c.arc sub/deeper/d.arc .hidden/e.arc other/ (empty)
class ListingTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Touch(dir_.path() / "a.arc");
    Touch(dir_.path() / "b.txt");
    Touch(dir_.path() / "sub" / "c.arc");
    Touch(dir_.path() / "sub" / "deeper" / "d.arc");
    Touch(dir_.path() / ".hidden" / "e.arc");
    // Holds no file, so it must add no name at any depth.
    fs::create_directory(dir_.path() / "other");
  }
  TempDir dir_;
};

// Depth 0 is the root's own files, 1 adds the files of its direct sub-folders, and -1 sets no
// limit. The expected names stand in byte order, "." before letters, because Sorted puts the found
// ones so.
TEST_F(ListingTreeTest, DepthChoosesTheLevels) {
  struct Case {
    int depth;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {0, {"a.arc", "b.txt"}},
      {1, {".hidden/e.arc", "a.arc", "b.txt", "sub/c.arc"}},
      {2, {".hidden/e.arc", "a.arc", "b.txt", "sub/c.arc", "sub/deeper/d.arc"}},
      {-1, {".hidden/e.arc", "a.arc", "b.txt", "sub/c.arc", "sub/deeper/d.arc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const Listing listing = List(dir_.str(), "*", c.depth);
    ASSERT_TRUE(listing.ok);
    EXPECT_TRUE(listing.messages.empty());
    EXPECT_EQ(listing.texts.front(), dir_.str());
    EXPECT_EQ(Sorted(Names(listing)), c.names);
  }
}

// The number of "/" in a name is its level, so this tree must give 0, 0, 1, 1, 2. Names within one
// level may come in any order, which is_sorted allows since equal values pass.
TEST_F(ListingTreeTest, BreadthFirstWithTheRootsFilesFirst) {
  const std::vector<std::string> names = Names(List(dir_.str(), "*", -1));
  ASSERT_EQ(names.size(), 5u);
  std::vector<long> levels;
  for (const std::string& name : names) levels.push_back(std::count(name.begin(), name.end(), '/'));
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end())) << ::testing::PrintToString(names);
}

// The string of a TempDir ends with a separator. With it taken off or left on, the listing must
// start with the same root text, so that a name can be appended to it directly.
TEST_F(ListingTreeTest, RootGetsExactlyOneTrailingSeparator) {
  std::string root = dir_.str();
  root.pop_back();
  EXPECT_EQ(List(root, "*", 0).texts.front(), dir_.str());
  EXPECT_EQ(List(dir_.str(), "*", 0).texts.front(), dir_.str());
}

// Items are split at ";". A list with no item in it, whether null, empty or just ";;", means every
// file, while "." and ".." are items that find nothing and do not widen the search.
TEST(ListingPatternTest, PatternListsAndDuplicates) {
  TempDir dir;
  Touch(dir.path() / "a.arc");
  Touch(dir.path() / "B.ARC");
  Touch(dir.path() / "c.txt");
  Touch(dir.path() / "sub" / "d.arc");
  struct Case {
    const char* patterns;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.arc;*.ARC", {"B.ARC", "a.arc"}},  // matched case-insensitively, each once
      {"*.arc", {"B.ARC", "a.arc"}},
      {";;", {"B.ARC", "a.arc", "c.txt"}},
      {"", {"B.ARC", "a.arc", "c.txt"}},
      {nullptr, {"B.ARC", "a.arc", "c.txt"}},
      {".;..;*.txt", {"c.txt"}},
      {"*.txt;sub/*.arc", {"c.txt"}},  // an item with a separator is skipped
      {"c.txt;*.txt", {"c.txt"}},      // a plain name and a wildcard find the same file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns == nullptr ? "(null)" : c.patterns);
    const std::string patterns = testing::NativePath(c.patterns == nullptr ? "" : c.patterns);
    // Null is passed on as null and not as "", so that both ways of giving no pattern are tried.
    const Listing listing = List(dir.str(), c.patterns == nullptr ? nullptr : patterns.c_str(), 0);
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(Sorted(Names(listing)), c.names);
  }
}

// Both patterns match both files, which makes four finds for two names. Duplicates must therefore
// be told by exact spelling: comparing them without case, as the patterns are, would lose one
// file.
TEST(ListingPatternTest, FilesDifferingOnlyInCaseAreBothListed) {
  if (kPathSeparator == '\\')
    GTEST_SKIP() << "Windows file names ignore case: x.arc and X.arc are one file";
  TempDir dir;
  Touch(dir.path() / "x.arc");
  Touch(dir.path() / "X.arc");
  EXPECT_EQ(Sorted(Names(List(dir.str(), "*.arc;*.ARC", 0))),
            (std::vector<std::string>{"X.arc", "x.arc"}));
}

// Not sorted on purpose: "z.txt" comes first because its pattern does, against the order of the
// alphabet.
TEST(ListingPatternTest, MatchesInPatternOrder) {
  TempDir dir;
  Touch(dir.path() / "a.arc");
  Touch(dir.path() / "z.txt");
  EXPECT_EQ(Names(List(dir.str(), "*.txt;*.arc", 0)), (std::vector<std::string>{"z.txt", "a.arc"}));
}

#ifndef _WIN32
// One pipe lies in the root and one in a sub-folder, so both the root's search and the descent
// have to leave it out although "*" matches its name.
TEST(ListingPatternTest, PipesAreNotListed) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "a.arc", {1});
  fs::create_directory(dir.path() / "sub");
  ASSERT_EQ(::mkfifo((dir.str() + "pipe.arc").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir.str() + "sub/pipe").c_str(), 0600), 0);
  testing::WriteFileBytes(dir.path() / "sub" / "b.arc", {2});
  EXPECT_EQ(Sorted(Names(List(dir.str(), "*", -1))),
            (std::vector<std::string>{"a.arc", "sub/b.arc"}));
}
#endif

// A folder that can be read but yields no file fails with another message than one that cannot be
// read. "only-folders" is searched at depth -1 to show that finding sub-folders does not count as
// finding files.
TEST(ListingFailureTest, ArgumentsAndEmptyTrees) {
  TempDir dir;
  fs::create_directory(dir.path() / "only-folders");
  fs::create_directory(dir.path() / "only-folders" / "inner");
  struct Case {
    std::string root;
    int depth;
    const char* message;
  };
  const Case cases[] = {
      {"", 0, "ListingInvalidRoot"},
      {(dir.path() / "only-folders" / "inner").string(), 0, kNoFileFound},
      {(dir.path() / "only-folders").string(), -1, kNoFileFound},
      {(dir.path() / "missing").string(), 0, kFindFirstFailed},
      {(dir.path() / "missing").string(), -1, kFindFirstFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const Listing listing = List(c.root, "*", c.depth);
    EXPECT_FALSE(listing.ok);
    EXPECT_TRUE(listing.resultEmpty);
    EXPECT_EQ(listing.messages, std::vector<std::string>{c.message});
  }

  MemBlock<char> block;
  EXPECT_FALSE(ListDirectory(&block, nullptr, "*", 0));  // no callback: no report
  // Without a block to fill the call fails too, even with a valid root.
  EXPECT_FALSE(ListDirectory(nullptr, dir.str().c_str(), "*", 0, [](MessageId) {}));
}

// Folder permissions and descriptor-relative calls: POSIX only.
#ifndef _WIN32

// Whether it listed, whether the block is empty, then each message: a line.
std::string Outcome(const Listing& listing) {
  // Flattens a listing into text because AsUnprivilegedUser hands back a string. A failure with
  // one message reads "failed empty|ListingCannotRead" and a line end, so two outcomes can be
  // joined and compared at once.
  std::string line = listing.ok ? "listed" : "failed";
  if (listing.resultEmpty) line += " empty";
  for (const std::string& message : listing.messages) line += "|" + message;
  return line + "\n";
}

TEST(ListingFailureTest, UnreadableSubFolderFailsTheWholeListing) {
  TempDir dir;
  Touch(dir.path() / "a.arc");
  Touch(dir.path() / "locked" / "b.arc");
  // The other user must be able to read and search the root, or the failure could come from there
  // and not from "locked", and the listing at depth 0 would fail as well.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "locked", fs::perms::none);
  // Without descending, the locked folder is never searched.
  const std::optional<std::string> outcome = testing::AsUnprivilegedUser(
      [&] { return Outcome(List(dir.str(), "*", -1)) + Outcome(List(dir.str(), "*", 0)); });
  if (!outcome) GTEST_SKIP() << "running as root, and the rights of user nobody cannot be taken";
  EXPECT_EQ(*outcome, "failed empty|" + std::string(kFindFirstFailed) + "\nlisted\n");
}

// A chain of folders below dir whose full path ends up longer than the system
// accepts; removed again by the destructor, which TempDir could not do.
class DeepFolderChain {
 public:
  // Each folder is made and opened relative to its parent's descriptor, so the system is never
  // given more than one 200-character name, however long the full path grows. A failed open gives
  // -1 and ends the loop.
  DeepFolderChain(const fs::path& dir, int levels) : dir_(dir), levels_(levels) {
    int fd = ::open(dir.c_str(), O_DIRECTORY | O_RDONLY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      ::mkdirat(fd, kSegment.c_str(), 0700);
      // The child is opened before the parent is closed, as the parent's descriptor is what its
      // name is resolved against.
      const int next = ::openat(fd, kSegment.c_str(), O_DIRECTORY | O_RDONLY);
      ::close(fd);
      fd = next;
    }
    if (fd >= 0) ::close(fd);
  }
  ~DeepFolderChain() { Remove(::open(dir_.c_str(), O_DIRECTORY | O_RDONLY), levels_); }

 private:
  // Takes over fd and closes it. It goes down to the last level first and removes folders on the
  // way back, since a folder must be empty to be removed. Every level keeps its descriptor open
  // meanwhile: 25 levels hold 26 at once.
  static void Remove(int fd, int levels) {
    if (fd < 0) return;
    if (levels > 0) {
      Remove(::openat(fd, kSegment.c_str(), O_DIRECTORY | O_RDONLY), levels - 1);
      ::unlinkat(fd, kSegment.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
  }
  // Long enough to add up quickly, yet below the 255 bytes that file systems commonly allow for
  // one name.
  inline static const std::string kSegment = std::string(200, 'd');
  fs::path dir_;
  int levels_;
};

// A sub-folder that cannot be searched fails the whole listing. Its path is
// made too long to open, which stops root as well as anybody.
TEST(ListingFailureTest, SubFolderThatCannotBeSearchedFailsTheWholeListing) {
  TempDir dir;
  Touch(dir.path() / "a.arc");
  // 25 levels of 200 characters and a separator make 5025, beyond Linux's PATH_MAX of 4096. The
  // chain is declared after dir so that it is destroyed first and has removed its folders by the
  // time TempDir cleans up.
  DeepFolderChain chain(dir.path(), 25);
  const Listing listing = List(dir.str(), "*", -1);
  EXPECT_FALSE(listing.ok);
  EXPECT_TRUE(listing.resultEmpty);
  EXPECT_EQ(listing.messages, std::vector<std::string>{kFindFirstFailed});
  // At depth 1 the paths are still short, so the same tree lists: it is the depth reached that
  // fails, not the chain being there.
  EXPECT_TRUE(List(dir.str(), "*", 1).ok);
}

#endif

// Entering "loop" would lead back to the root and from there to "sub" again, without end.
// "sub-link" would list the files of "sub" a second time. A link to a file brings neither trouble
// and counts as a file.
TEST(ListingLinkTest, LinkedFoldersAreNotEnteredLinkedFilesAreListed) {
  if (kPathSeparator == '\\') GTEST_SKIP() << "links need extra rights on Windows";
  TempDir dir;
  Touch(dir.path() / "a.arc");
  Touch(dir.path() / "sub" / "b.arc");
  fs::create_directory_symlink(dir.path(), dir.path() / "sub" / "loop");  // a link to a parent
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "sub-link");
  fs::create_symlink(dir.path() / "a.arc", dir.path() / "sub" / "a-link.arc");
  const Listing listing = List(dir.str(), "*", -1);
  ASSERT_TRUE(listing.ok);
  EXPECT_EQ(Sorted(Names(listing)),
            (std::vector<std::string>{"a.arc", "sub/a-link.arc", "sub/b.arc"}));
}

TEST(ListingResultTest, BlockGrowsPastItsFirstStep) {
  TempDir dir;
  // About 3000 × 48 bytes of names: more than the first 64 KiB of the block.
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "file-with-a-rather-long-name-number-%05d.arc", i);
    Touch(dir.path() / "deep" / name);
    // The number is padded to five digits, so the names are built in sorted order and expected
    // needs no sort.
    expected.push_back(std::string("deep/") + name);
  }
  const Listing listing = List(dir.str(), "*", -1);
  ASSERT_TRUE(listing.ok);
  EXPECT_EQ(Sorted(Names(listing)), expected);
}

// The filter sees the size of a request and answers whether it fails. Refusing everything stops at
// the first request: for a root without its separator that is the root's copy, otherwise the
// folder's. The two filters by size let the earlier, differently sized requests through to reach a
// later step.
TEST(ListingResultTest, MemoryFailuresGetTheirMessages) {
  TempDir dir;
  Touch(dir.path() / "a.arc");
  std::string rootWithoutSeparator = dir.str();
  rootWithoutSeparator.pop_back();
  struct Case {
    std::string root;
    MemAllocFilter filter;
    const char* message;
  };
  const Case cases[] = {
      {rootWithoutSeparator, [](std::size_t) { return true; }, "ListingNoRootMemory"},
      {dir.str(), [](std::size_t) { return true; }, "ListingNoFolderMemory"},
      {dir.str(), [](std::size_t size) { return size >= 64 * 1024; }, "ListingNoPathListMemory"},
      // The name "a.arc" and its zero: the only 6-byte request.
      {dir.str(), [](std::size_t size) { return size == 6; }, "ListingNoNameMemory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScopedMemAllocFailure failure(c.filter);
    const Listing listing = List(c.root, "*", -1);
    EXPECT_FALSE(listing.ok);
    EXPECT_TRUE(listing.resultEmpty);
    EXPECT_EQ(listing.messages, std::vector<std::string>{c.message});
  }
}

}  // namespace
}  // namespace marivent
