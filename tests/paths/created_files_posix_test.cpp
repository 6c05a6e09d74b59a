// A run's own file under another spelling of its name is its own only where
// the file system folds case; elsewhere that spelling is an earlier run's
// file, to be skipped or replaced as any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/fat_mount_posix.h"
#include "fixtures/temp_dir.h"
#include "paths/created_files.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::Utf8Path;

// Whether a run that created folder/d/Read.txt takes folder/D/READ.TXT for it.
bool TakenForTheRunsOwn(const fs::path& folder) {
  fs::create_directories(folder / "d");
  testing::WriteFileBytes(folder / "d" / "Read.txt", {'1'});
  if (!fs::exists(folder / "D" / "READ.TXT")) {
    fs::create_directories(folder / "D");
    testing::WriteFileBytes(folder / "D" / "READ.TXT", {'2'});
  }
  CreatedFiles created;
  created.Insert(Utf8Path(folder / "d" / "Read.txt"));
  EXPECT_TRUE(created.Holds(Utf8Path(folder / "d" / "Read.txt")));
  EXPECT_FALSE(created.Holds(Utf8Path(folder / "d" / "other.txt")));
  return created.Holds(Utf8Path(folder / "D" / "READ.TXT"));
}

TEST(CreatedFilesTest, AnotherSpellingIsTheRunsOwnOnlyWhereTheSystemFoldsCase) {
  testing::TempDir dir;
  EXPECT_FALSE(TakenForTheRunsOwn(dir.path()));
  testing::FatMount fat;
  MARIVENT_REQUIRE_FAT(fat);
  EXPECT_TRUE(TakenForTheRunsOwn(fat.Path()));
}

}  // namespace
}  // namespace marivent
