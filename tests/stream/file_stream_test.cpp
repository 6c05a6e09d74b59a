/*
 * Checks the file stream against real files, mostly in a temporary folder made for each test. Open
 * takes a path, access bits and disposition bits, which decide whether folders are made, whether
 * old contents survive and whether the file goes away on Close. One stream object is often opened
 * several times in a row, since each Open first closes the previous file. The tests then look at
 * the disk directly, through std::filesystem or ReadFileBytes, so they do not rely on the stream
 * to confirm its own work.
 */
#include "stream/file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform.h"
#include "fixtures/native_path.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::AbsolutePath;
using testing::NativePath;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// A failing Tell is recorded as a test failure and answers 0, so callers can compare the position
// in one expression.
std::uint64_t Position(Stream& stream) {
  std::uint64_t position = 0;
  EXPECT_TRUE(stream.Tell(&position));
  return position;
}

TEST(FileStreamTest, MissingFileFailsAndLeavesNoName) {
  TempDir dir;
  auto stream = CreateFileStream();
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->Open((dir.str() + "missing.arc").c_str(), kAccessRead, kOpenExisting));
  // The name is set only while a file is open; neither a failed Open nor a closed stream has one.
  EXPECT_EQ(stream->GetName(), nullptr);
  EXPECT_FALSE(stream->Open(nullptr, kAccessRead, kOpenExisting));
  // A failed open leaves a usable stream.
  WriteFileBytes(dir.path() / "there.bin", {1, 2, 3});
  EXPECT_TRUE(stream->Open((dir.str() + "there.bin").c_str(), kAccessRead, kOpenExisting));
}

TEST(FileStreamTest, CreateAlwaysMakesMissingFoldersAndTruncates) {
  TempDir dir;
  const std::string path = dir.str() + NativePath("out/a/b/c.bmp");
  auto stream = CreateFileStream();
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessWrite, kCreateAlways));
  EXPECT_STREQ(stream->GetName(), path.c_str());
  EXPECT_EQ(stream->Write("hello", 5), 5u);
  stream->Close();
  EXPECT_EQ(stream->GetName(), nullptr);
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/a/b"));
  EXPECT_EQ(ReadFileBytes(path).size(), 5u);

  // The second open finds five bytes and writes one. Without truncation the file would read
  // "xello".
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessWrite, kCreateAlways));
  EXPECT_EQ(stream->Write("x", 1), 1u);
  stream->Close();
  EXPECT_EQ(ReadFileBytes(path), std::vector<std::uint8_t>{'x'});
}

TEST(FileStreamTest, DispositionRules) {
  TempDir dir;
  auto stream = CreateFileStream();
  // Access 0 reads; disposition 0 opens an existing file only.
  EXPECT_FALSE(stream->Open((dir.str() + "none.bin").c_str(), 0, 0));
  WriteFileBytes(dir.path() / "f.bin", {7, 8, 9});
  ASSERT_TRUE(stream->Open((dir.str() + "f.bin").c_str(), 0, 0));
  std::uint8_t buffer[3] = {};
  EXPECT_EQ(stream->Read(buffer, 3), 3u);
  EXPECT_EQ(buffer[2], 9);
  // Access 0 grants reading only, so the write answers 0 bytes.
  EXPECT_EQ(stream->Write("x", 1), 0u);

  // Open-existing wins over create: no folders, no file.
  EXPECT_FALSE(
      stream->Open((dir.str() + "new/g.bin").c_str(), kAccessWrite, kOpenExisting | kCreateAlways));
  EXPECT_FALSE(fs::exists(dir.path() / "new"));

  // Open-always keeps an existing file's contents.
  ASSERT_TRUE(stream->Open((dir.str() + "f.bin").c_str(), kAccessRead | kAccessWrite, kOpenAlways));
  // Starts at 0 so that the 3 can only have come from GetSize.
  std::uint64_t size = 0;
  EXPECT_TRUE(stream->GetSize(&size));
  EXPECT_EQ(size, 3u);
  // Create wins over open-always: the file is truncated.
  ASSERT_TRUE(
      stream->Open((dir.str() + "f.bin").c_str(), kAccessWrite, kCreateAlways | kOpenAlways));
  // size still holds 3 from the check above, so a GetSize that answered true without storing a
  // value would be noticed. It also has to work with write access alone.
  EXPECT_TRUE(stream->GetSize(&size));
  EXPECT_EQ(size, 0u);
  // Only the low bits count.
  stream->Close();
  // The truncated file is empty but still exists, which is all that opening an existing file
  // needs. The extra bits 0x100 and 0x10 must not change the outcome.
  ASSERT_TRUE(
      stream->Open((dir.str() + "f.bin").c_str(), 0x100 | kAccessRead, 0x10 | kOpenExisting));
}

TEST(FileStreamTest, DeleteOnCloseLeavesFoldersButNoFile) {
  TempDir dir;
  const std::string path = dir.str() + NativePath("t/u/probe.tmp");
  auto stream = CreateFileStream();
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessWrite, kCreateAlways | kDeleteOnClose));
  EXPECT_TRUE(fs::exists(path));
  stream->Close();
  EXPECT_FALSE(fs::exists(path));
  // Only the file is removed; the folders made for it stay.
  EXPECT_TRUE(fs::is_directory(dir.path() / "t/u"));

  // Opening again closes, and so deletes, the previous file first.
  const std::string other = dir.str() + "other.bin";
  WriteFileBytes(other, {1});
  // This can succeed only because the close above removed the file: creating with delete-on-close
  // refuses a path that exists.
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessWrite, kCreateAlways | kDeleteOnClose));
  ASSERT_TRUE(stream->Open(other.c_str(), kAccessRead, kOpenExisting));
  EXPECT_FALSE(fs::exists(path));
  stream->Close();
  // Delete-on-close belongs to a single Open. The previous one had it and this one did not, so
  // this file stays.
  EXPECT_TRUE(fs::exists(other));

  // Reading an existing file with delete-on-close removes it as well.
  ASSERT_TRUE(stream->Open(other.c_str(), kAccessRead, kOpenExisting | kDeleteOnClose));
  stream->Close();
  EXPECT_FALSE(fs::exists(other));

  // Destroying an open stream closes it too.
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessWrite, kCreateAlways | kDeleteOnClose));
  // No Close comes before this, so the destructor has to do the deleting.
  stream.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST(FileStreamTest, TestFileNeverReplacesAnExistingFile) {
  // Creating with delete-on-close is how free output names are probed: a file
  // that exists by then belongs to someone else and must survive untouched.
  TempDir dir;
  const std::string path = dir.str() + "taken.bmp";
  WriteFileBytes(path, {7, 7, 7});
  auto stream = CreateFileStream();
  EXPECT_FALSE(stream->Open(path.c_str(), kAccessWrite, kCreateAlways | kDeleteOnClose));
  // The refused open must not leave a pending delete behind, or this Close would remove the file
  // it had just declined to replace.
  stream->Close();
  EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{7, 7, 7}));
}

TEST(FileStreamTest, FoldersAreMadeBelowTheDeepestThatExists) {
  TempDir dir;
  fs::create_directories(dir.path() / "have/deep");
  // Each case starts from have/deep or from what earlier cases made. For "have/x/y/f.bin" only x
  // and y are missing. For "gone/../back/f.bin" gone has to be made first, since the system cannot
  // step back out of a folder that does not exist, and it remains afterwards beside back.
  const struct {
    const char* path;
    std::vector<const char*> folders;  // must exist afterwards
  } cases[] = {
      {"have/deep/f.bin", {"have/deep"}},
      {"have/deep/er/still/f.bin", {"have/deep/er/still"}},
      {"have/x/y/f.bin", {"have/x/y"}},
      // A ".." only resolves once the folder before it has been made.
      {"gone/../back/f.bin", {"gone", "back"}},
  };
  for (const auto& c : cases) {
    auto stream = CreateFileStream();
    ASSERT_TRUE(stream->Open((dir.str() + NativePath(c.path)).c_str(), kAccessWrite, kCreateAlways))
        << c.path;
    stream->Close();
    for (const char* folder : c.folders)
      EXPECT_TRUE(fs::is_directory(dir.path() / folder)) << c.path << ": " << folder;
    // Checked through the path as given, ".." included, so it must lead to the same file the
    // stream created.
    EXPECT_TRUE(fs::is_regular_file(dir.str() + NativePath(c.path))) << c.path;
  }
}

TEST(FileStreamTest, FolderComponentThatIsAFileFailsTheOpen) {
  TempDir dir;
  WriteFileBytes(dir.path() / "plain", {1});
  auto stream = CreateFileStream();
  // A folder named plain would be needed, but a file holds that name. The open must fail rather
  // than replace the file.
  EXPECT_FALSE(
      stream->Open((dir.str() + NativePath("plain/x.bin")).c_str(), kAccessWrite, kCreateAlways));
  EXPECT_EQ(stream->GetName(), nullptr);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "plain"));
}

TEST(FileStreamTest, UncreatableFolderFailsAndKeepsEarlierFolders) {
  TempDir dir;
  // A component longer than any file system allows cannot be made, even by root.
  const std::string tooLong(300, 'x');
  auto stream = CreateFileStream();
  EXPECT_FALSE(stream->Open((dir.str() + NativePath("made/" + tooLong + "/f.bin")).c_str(),
                            kAccessWrite, kCreateAlways));
  EXPECT_EQ(stream->GetName(), nullptr);
  // Folders are made from the outside in, and those already made are not removed when a deeper one
  // fails.
  EXPECT_TRUE(fs::is_directory(dir.path() / "made"));
}

TEST(FileStreamTest, RelativePathsResolveBelowTheExecutableFolder) {
  const std::optional<std::string> executable = platform::ExecutablePath();
  ASSERT_TRUE(executable);
  // Cuts after the last separator and keeps it, so a relative path can be appended directly:
  // "/opt/bin/test" gives "/opt/bin/".
  const std::string folder = executable->substr(0, executable->rfind(kPathSeparator) + 1);
  EXPECT_EQ(ResolveStreamPath(NativePath("data/x.arc").c_str(), false),
            folder + NativePath("data/x.arc"));
  EXPECT_EQ(ResolveStreamPath(AbsolutePath("/abs/x.arc").c_str(), false),
            AbsolutePath("/abs/x.arc"));
  EXPECT_FALSE(ResolveStreamPath(nullptr, false));

  // Opening relative to the executable's folder, creating the folder there.
  const std::string relative =
      NativePath("file_stream_test_" + std::to_string(::getpid()) + "/f.bin");
  auto stream = CreateFileStream();
  // The process id in the folder name keeps test processes running at the same time from sharing a
  // folder beside the executable.
  ASSERT_TRUE(stream->Open(relative.c_str(), kAccessWrite, kCreateAlways | kDeleteOnClose));
  // The stream reports the resolved path, not the relative one it was given.
  EXPECT_EQ(stream->GetName(), folder + relative);
  stream->Close();
  // Closing deleted the file but not its folder, which would otherwise stay beside the executable.
  // fs::remove takes away a folder only if it is empty.
  fs::remove(fs::path(folder + relative).parent_path());
}

TEST(FileStreamTest, AccessIsChecked) {
  TempDir dir;
  const std::string path = dir.str() + "f.bin";
  WriteFileBytes(path, {1, 2, 3});
  auto stream = CreateFileStream();
  std::uint8_t buffer[4] = {};
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessWrite, kOpenExisting));
  EXPECT_EQ(stream->Read(buffer, 3), 0u);
  // An empty write answers 0 just as a refused one does, so a caller cannot tell the two apart by
  // the count.
  EXPECT_EQ(stream->Write(buffer, 0), 0u);
  EXPECT_EQ(stream->Write(nullptr, 1), 0u);
  // Opening the same file again replaces the access as well: what was write-only is now read-only.
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessRead, kOpenExisting));
  EXPECT_EQ(stream->Write("abc", 3), 0u);
  EXPECT_EQ(stream->Read(nullptr, 3), 0u);
  EXPECT_TRUE(stream->Flush());  // nothing to flush without write access
  // A short read means the end; a read at the end answers 0.
  EXPECT_EQ(stream->Read(buffer, 4), 3u);
  EXPECT_EQ(stream->Read(buffer, 4), 0u);

  // A closed stream refuses everything.
  stream->Close();
  std::uint64_t value = 0;
  EXPECT_EQ(stream->Read(buffer, 1), 0u);
  EXPECT_FALSE(stream->Tell(&value));
  EXPECT_FALSE(stream->Seek(0, kSeekBegin));
  EXPECT_FALSE(stream->GetSize(&value));
  // Unlike the open read-only stream above, where Flush has nothing to do and succeeds, a closed
  // one answers false.
  EXPECT_FALSE(stream->Flush());
}

TEST(FileStreamTest, SeekRules) {
  TempDir dir;
  const std::string path = dir.str() + "ten.bin";
  WriteFileBytes(path, std::vector<std::uint8_t>(10, 0xAB));
  auto stream = CreateFileStream();
  ASSERT_TRUE(stream->Open(path.c_str(), kAccessRead, kOpenExisting));
  // In a file of 10 bytes, 4 back from the end is 6, and 2 back from there is 4.
  EXPECT_TRUE(stream->Seek(-4, kSeekEnd));
  EXPECT_EQ(Position(*stream), 6u);
  EXPECT_TRUE(stream->Seek(-2, kSeekCurrent));
  EXPECT_EQ(Position(*stream), 4u);
  // 3 is not one of the three origins, and -1 from the beginning lies before the file. Both are
  // refused, and the position must stay at 4.
  EXPECT_FALSE(stream->Seek(0, 3));
  EXPECT_FALSE(stream->Seek(-1, kSeekBegin));
  EXPECT_EQ(Position(*stream), 4u);
  // Beyond the end is allowed; reading there gives nothing.
  EXPECT_TRUE(stream->Seek(100, kSeekBegin));
  EXPECT_EQ(Position(*stream), 100u);
  std::uint8_t byte;
  EXPECT_EQ(stream->Read(&byte, 1), 0u);
}

TEST(FileStreamTest, SizeJustBelowFourGiB) {
  TempDir dir;
  const fs::path path = dir.path() / "big.bin";
  WriteFileBytes(path, {});
  std::error_code error;
  // A sparse file has this length without its blocks being written. The overload with an error
  // code does not throw, so a file system that cannot do it leads to a skip instead of a failure.
  fs::resize_file(path, 0xFFFFFFFFull, error);  // sparse
  if (error) GTEST_SKIP() << "cannot make a 4 GiB sparse file here";
  auto stream = CreateFileStream();
  ASSERT_TRUE(stream->Open(testing::Utf8Path(path).c_str(), kAccessRead, kOpenExisting));
  std::uint64_t size = 0;
  EXPECT_TRUE(stream->GetSize(&size));
  // The largest value 32 bits can hold, one byte short of 4 GiB. Passing through a signed 32-bit
  // number on the way would turn it into -1.
  EXPECT_EQ(size, 0xFFFFFFFFull);
  EXPECT_TRUE(stream->Seek(0, kSeekEnd));
  EXPECT_EQ(Position(*stream), 0xFFFFFFFFull);
}

}  // namespace
}  // namespace marivent
