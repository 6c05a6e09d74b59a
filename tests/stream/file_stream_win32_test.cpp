#include "stream/file_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "core/platform.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

TEST(FileStreamWin32Test, DrivePathCreatesEachMissingFolder) {
  testing::TempDir dir;
  ASSERT_EQ(dir.str()[1], ':') << dir.str();
  const std::string path = dir.str() + "out\\a\\b\\c.bmp";
  std::unique_ptr<Stream> stream = CreateFileStream();
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessWrite, kCreateAlways));
  EXPECT_STREQ(stream->GetName(), path.c_str());
  EXPECT_EQ(stream->Write("x", 1), 1u);
  stream->Close();
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "out" / "a" / "b" / "c.bmp"),
            std::vector<std::uint8_t>{'x'});
}

TEST(FileStreamWin32Test, UncPathIsAbsoluteAndNeverTestsTheServer) {
  // "\\?\C:\..." has the UNC shape with "?" as the server and "C:" as the
  // share; testing or creating the server as a folder would fail.
  testing::TempDir dir;
  const std::string path = "\\\\?\\" + dir.str() + "dir\\f.txt";
  // True as the second argument makes the missing folders, but not the file itself.
  const std::optional<std::string> resolved = ResolveStreamPath(path.c_str(), true);
  ASSERT_TRUE(resolved) << path;
  EXPECT_EQ(*resolved, path);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dir"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "dir" / "f.txt"));
}

TEST(FileStreamWin32Test, RelativePathResolvesBelowTheExecutableFolder) {
  const std::optional<std::string> executable = platform::ExecutablePath();
  ASSERT_TRUE(executable);
  // The + 1 keeps the trailing backslash, so the relative path can be appended directly.
  const std::string folder = executable->substr(0, executable->rfind('\\') + 1);
  const std::optional<std::string> resolved = ResolveStreamPath("data\\x.arc", false);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, folder + "data\\x.arc");
  EXPECT_EQ(folder[1], ':') << folder;
}

}  // namespace
}  // namespace marivent
