#include "paths/output_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A run killed while it probed its output folder leaves the probe; the next
// run into that folder must neither stop at it nor leave it there.
TEST(OutputFolderTest, AProbeAKilledRunLeftIsRemoved) {
  TempDir dir;
  const fs::path root = dir.path() / "out";
  fs::create_directory(root);
  testing::WriteFileBytes(root / ".marivent-write-test", {});
  std::uint32_t systemError = 0;
  EXPECT_EQ(PrepareOutputFolder(testing::Utf8Path(root), &systemError), OutputFolderStatus::kReady);
  EXPECT_TRUE(fs::is_empty(root));
}

TEST(OutputFolderTest, MakesTheMissingFoldersAndRefusesAFileInTheirPlace) {
  TempDir dir;
  std::uint32_t systemError = 0;
  const fs::path made = dir.path() / "a" / "b";
  EXPECT_EQ(PrepareOutputFolder(testing::Utf8Path(made), &systemError), OutputFolderStatus::kReady);
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_TRUE(fs::is_empty(made));
  testing::WriteFileBytes(dir.path() / "file", {1});
  EXPECT_EQ(PrepareOutputFolder(testing::Utf8Path(dir.path() / "file" / "c"), &systemError),
            OutputFolderStatus::kCannotCreate);
  EXPECT_NE(systemError, 0u);
}

}  // namespace
}  // namespace marivent
