// A file written whole before it is named: it takes only a free name, with
// CreateFileBelow's idea of what is free, and leaves nothing else behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged_posix.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
  return names;
}

TEST(WholeFileTest, TakesOnlyAFreeNameAndIsWrittenOnceForAll) {
  const Bytes bytes = {'w', 'h', 'o', 'l', 'e'};
  const std::string temporary = ".x.bin.0000ABCD.tmp";
  const struct {
    const char* what;
    std::function<void(const fs::path& sub)> occupy;  // puts something at sub/x.bin
    bool taken;                                       // x.bin gets the file
    std::set<std::string> left;                       // in sub afterwards
  } cases[] = {
      {"nothing", [](const fs::path&) {}, true, {"x.bin"}},
      {"a file",
       [](const fs::path& sub) { testing::WriteFileBytes(sub / "x.bin", {1}); },
       false,
       {"x.bin", "y.bin"}},
      {"a folder",
       [](const fs::path& sub) { fs::create_directory(sub / "x.bin"); },
       false,
       {"x.bin", "y.bin"}},
      {"a link to nothing",
       [](const fs::path& sub) { fs::create_symlink(sub / "nowhere", sub / "x.bin"); },
       false,
       {"x.bin", "y.bin"}},
      // A killed run's: its temporary is locked by nobody; both go.
      {"a dead run's placeholder",
       [&](const fs::path& sub) {
         testing::WriteFileBytes(sub / temporary, {1});
         fs::create_symlink(temporary, sub / "x.bin");
       },
       true,
       {"x.bin"}},
      // A link of the placeholder's form to a file that is no temporary.
      {"a link to a file",
       [](const fs::path& sub) {
         testing::WriteFileBytes(sub / "other", {1});
         fs::create_symlink("other", sub / "x.bin");
       },
       false,
       {"other", "x.bin", "y.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path sub = dir.path() / "sub";
    fs::create_directory(sub);
    c.occupy(sub);
    const auto before = fs::symlink_status(sub / "x.bin").type();
    platform::WholeFile whole(bytes.data(), bytes.size());
    const platform::CreateStatus first = platform::CreateWholeBelow(dir.str(), "sub/x.bin", &whole);
    ASSERT_FALSE(whole.unsupported()) << "no file without a name on this file system";
    EXPECT_FALSE(whole.writeFailed());
    if (c.taken) {
      EXPECT_EQ(first, platform::CreateStatus::kCreated);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sub / "x.bin")));
      EXPECT_EQ(testing::ReadFileBytes(sub / "x.bin"), bytes);
    } else {
      EXPECT_EQ(first, platform::CreateStatus::kOccupied);
      EXPECT_EQ(fs::symlink_status(sub / "x.bin").type(), before);
      // The next candidate gets the file written for the first.
      EXPECT_EQ(platform::CreateWholeBelow(dir.str(), "sub/y.bin", &whole),
                platform::CreateStatus::kCreated);
      EXPECT_EQ(testing::ReadFileBytes(sub / "y.bin"), bytes);
    }
    EXPECT_EQ(Names(sub), c.left);
  }
}

// A live run's placeholder (its temporary locked) and a name of the
// temporaries' form are occupied; neither is touched.
TEST(WholeFileTest, ALiveRunsPlaceholderAndATemporarysNameAreOccupied) {
  testing::TempDir dir;
  const std::string temporary = ".x.bin.0000ABCD.tmp";
  testing::WriteFileBytes(dir.path() / temporary, {1});
  const int held = ::open((dir.path() / temporary).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  fs::create_symlink(temporary, dir.path() / "x.bin");
  const Bytes bytes = {1, 2};
  platform::WholeFile whole(bytes.data(), bytes.size());
  EXPECT_EQ(platform::CreateWholeBelow(dir.str(), "x.bin", &whole),
            platform::CreateStatus::kOccupied);
  EXPECT_EQ(platform::CreateWholeBelow(dir.str(), ".y.bin.00000001.tmp", &whole),
            platform::CreateStatus::kOccupied);
  ::close(held);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{temporary, "x.bin"}));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "x.bin"));
}

// The folders on the way are made as CreateFileBelow makes them, and a link
// where a folder belongs is not followed.
TEST(WholeFileTest, FoldersAreMadeAndLinksOnTheWayNotFollowed) {
  testing::TempDir dir;
  testing::TempDir outside;
  fs::create_directory_symlink(outside.path(), dir.path() / "link");
  const Bytes bytes = {3};
  platform::WholeFile whole(bytes.data(), bytes.size());
  platform::FolderCache cache;
  EXPECT_EQ(platform::CreateWholeBelow(dir.str(), "link/a.bin", &whole, &cache),
            platform::CreateStatus::kOccupied);
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(platform::CreateWholeBelow(dir.str(), "a/b/c.bin", &whole, &cache),
            platform::CreateStatus::kCreated);
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "a/b/c.bin"), bytes);
  // A second file through the kept folder, after it was removed and made anew.
  fs::remove_all(dir.path() / "a");
  platform::WholeFile again(bytes.data(), bytes.size());
  EXPECT_EQ(platform::CreateWholeBelow(dir.str(), "a/b/d.bin", &again, &cache),
            platform::CreateStatus::kCreated);
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "a/b/d.bin"), bytes);
}

// A write the system reports failed only at the close: the name it had just
// been given goes again.
TEST(WholeFileTest, ACloseThatFailsLeavesNoName) {
  testing::TempDir dir;
  const Bytes bytes = {4, 5};
  platform::WholeFile whole(bytes.data(), bytes.size());
  platform::CreateStatus status;
  {
    platform::ScopedCloseFailure failure(EIO);
    status = platform::CreateWholeBelow(dir.str(), "x.bin", &whole);
  }
  EXPECT_EQ(status, platform::CreateStatus::kFailed);
  EXPECT_TRUE(whole.writeFailed());
  EXPECT_EQ(platform::LastSystemError(), static_cast<std::uint32_t>(EIO));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Root links the file by its descriptor. Before Linux 6.10 a process
// without that right is refused (ENOENT) and links it through /proc from
// then on; since, it may link a file it opened itself.
TEST(WholeFileTest, AProcessWithoutTheRightToLinkADescriptorStillNamesFiles) {
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const Bytes bytes = {6, 7, 8};
  const std::optional<std::string> outcome = testing::AsUnprivilegedUser([&] {
    std::string answer;
    for (const char* name : {"a.bin", "b.bin"}) {
      platform::WholeFile whole(bytes.data(), bytes.size());
      const platform::CreateStatus status = platform::CreateWholeBelow(dir.str(), name, &whole);
      answer +=
          std::string(name) + (status == platform::CreateStatus::kCreated ? " named;" : " not;");
    }
    return answer;
  });
  ASSERT_TRUE(outcome) << "the rights of user nobody cannot be taken";
  EXPECT_EQ(*outcome, "a.bin named;b.bin named;");
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "a.bin"), bytes);
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "b.bin"), bytes);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.bin", "b.bin"}));
}

}  // namespace
}  // namespace marivent
