#include "output/entry_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"
#include "fixtures/vector_stream.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/native_path.h"
#include "fixtures/output_tree.h"
#include "fixtures/temp_dir.h"
#ifndef _WIN32
#include "fixtures/unprivileged_posix.h"
#endif
#include "stream/memory_stream.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::ReadFileBytes;
using testing::VectorStream;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Tag(const char* tag) { return Bytes(tag, tag + 4); }
Bytes Le32(std::uint32_t v) {
  Bytes b(4);
  StoreLe32(b.data(), v);
  return b;
}
Bytes Be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
Bytes PngChunk(const char* type, std::uint32_t length) {
  return Concat({Be32(length), Tag(type), Bytes(length + 4, 0)});
}

Bytes SmallPng() {
  return Concat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
                 PngChunk("IHDR", 13),
                 PngChunk("IDAT", 3),
                 PngChunk("IEND", 0)});
}
Bytes SmallOgg() {
  Bytes page = Concat({Tag("OggS"), Bytes(22, 0), {1, 5}, Bytes(5, 0x33)});
  return page;
}
Bytes SmallWave() {
  return Concat({Tag("RIFF"), Le32(4 + 24 + 12), Tag("WAVE"), Tag("fmt "), Le32(16), Bytes(16, 0),
                 Tag("data"), Le32(4), Bytes(4, 0x80)});
}
Bytes RandomBytes(std::size_t n) {
  std::mt19937 random(12345);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Keeps the destinations shown, and runs onDestination at each.
struct DestinationMonitor final : JobMonitor {
  std::vector<std::string> destinations;
  std::function<void(const char*)> onDestination;
  void ShowDestination(const char* path) override {
    destinations.push_back(path);
    if (onDestination) onDestination(path);
  }
};

class EntryWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.ok());
    ASSERT_TRUE(errors_);
  }
  std::string Under(const std::string& relative) const { return tree_.Under(relative); }

  // Writes the bytes from position with the window through a memory stream
  // and checks that the stream is back at position afterwards.
  bool Write(const char* name, Bytes bytes, std::uint64_t position = 0,
             std::uint64_t window = kRestOfStream) {
    auto stream = CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
    EXPECT_TRUE(stream->Seek(static_cast<std::int64_t>(position), kSeekBegin));
    // Entry names come with the platform's separator.
    const std::string native = testing::NativePath(name);
    const bool written = WriteEntry(paths_, native.c_str(), *stream, window, monitor_, *errors_);
    std::uint64_t after = 0;
    EXPECT_TRUE(stream->Tell(&after));
    EXPECT_EQ(after, position);
    return written;
  }

  std::string Message() const { return DescribeMessage(errors_->GetMessage()); }

  testing::OutputTree tree_;
  PathManager& paths_ = *tree_.paths;
  std::unique_ptr<ErrorContext> errors_ = CreateErrorContext();
  DestinationMonitor monitor_;
  std::vector<std::string>& destinations_ = monitor_.destinations;
  std::function<void(const char*)>& onDestination_ = monitor_.onDestination;
};

TEST_F(EntryWriterTest, EmptyWindowGivesAnEmptyCountedFile) {
  const Bytes bytes = SmallPng();
  ASSERT_TRUE(Write("empty.dat", bytes, bytes.size()));
  EXPECT_EQ(ReadFileBytes(Under("data_arc/empty.dat")), Bytes());
  EXPECT_EQ(monitor_.counts().filesWritten, 1u);
  EXPECT_EQ(destinations_, std::vector<std::string>{Under("data_arc/empty.dat")});
  EXPECT_FALSE(errors_->HasError());
}

TEST_F(EntryWriterTest, RecognisedContentIsCopiedWholeWithItsExtension) {
  const Bytes trailing = RandomBytes(37);
  const struct {
    const char* name;
    Bytes content;
    const char* file;
  } cases[] = {
      {"a.dat", Concat({SmallPng(), trailing}), "data_arc/a.png"},
      {"b.dat", SmallOgg(), "data_arc/b.ogg"},
      {"c", SmallWave(), "data_arc/c.wav"},
      {"d.txt", trailing, "data_arc/d.txt"},
      {"sub/e", Bytes{'B', 'M', 1, 2}, "data_arc/sub/e"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Write(c.name, c.content)) << c.name << ": " << Message();
    EXPECT_EQ(ReadFileBytes(Under(c.file)), c.content) << c.name;
  }
  EXPECT_EQ(monitor_.counts().filesWritten, 5u);
}

TEST_F(EntryWriterTest, CopiesExactlyTheWindow) {
  const Bytes png = SmallPng();
  // The bytes around the PNG differ from each other, so a copy that starts too early or runs too
  // long shows up at the matching end.
  const Bytes bytes = Concat({Bytes(5, 0xEE), png, Bytes(9, 0xDD)});
  ASSERT_TRUE(Write("w.dat", bytes, 5, png.size()));
  EXPECT_EQ(ReadFileBytes(Under("data_arc/w.png")), png);
  // A window longer than the stream is cut to what is left.
  ASSERT_TRUE(Write("long.bin", bytes, 20, 1u << 30));
  // 74 - 20 = 54 bytes are left. Position 20 lies inside the PNG's first chunk, behind the
  // signature, so the content is not recognised and .bin stays.
  EXPECT_EQ(ReadFileBytes(Under("data_arc/long.bin")), Bytes(bytes.begin() + 20, bytes.end()));
}

TEST_F(EntryWriterTest, CopiesAMultiBlockEntryByteForByte) {
  const Bytes bytes = RandomBytes(2 * 0x80000 + 12345);
  int copyBuffers = 0;
  {
    ScopedMemAllocFailure count([&](std::size_t size) {
      copyBuffers += size == 0x80000;
      return false;
    });
    ASSERT_TRUE(Write("big.bin", Concat({Bytes(3, 0), bytes}), 3)) << Message();
  }
  EXPECT_EQ(copyBuffers, 1);
  EXPECT_EQ(ReadFileBytes(Under("data_arc/big.bin")), bytes);
  EXPECT_EQ(monitor_.counts().filesWritten, 1u);

  // A stream of another kind is read through the copy buffer: the same file.
  VectorStream other(Concat({Bytes(3, 0), bytes}));
  other.position = 3;
  ASSERT_TRUE(WriteEntry(paths_, "other.bin", other, kRestOfStream, monitor_, *errors_))
      << Message();
  EXPECT_EQ(other.position, 3u);
  EXPECT_EQ(ReadFileBytes(Under("data_arc/other.bin")), bytes);
}

TEST_F(EntryWriterTest, BitmapsGoToTheImageWriter) {
  const Bytes bitmap = testing::BitmapBuilder(2, 2, 24)
                           .Fill([](std::uint32_t x, std::uint32_t y) { return x + 7 * y; })
                           .Build();
  ASSERT_TRUE(Write("pic.dat", Concat({bitmap, {9, 9, 9}}))) << Message();
  // Rewritten as BMP (the format without a monitor answer), without the trailing bytes.
  const Bytes written = ReadFileBytes(Under("data_arc/pic.bmp"));
  ASSERT_EQ(written.size(), bitmap.size());
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 2), (Bytes{'B', 'M'}));
  EXPECT_EQ(Bytes(written.begin() + 54, written.end()), Bytes(bitmap.begin() + 54, bitmap.end()));
  EXPECT_EQ(monitor_.counts().filesWritten, 1u);
  EXPECT_FALSE(fs::exists(Under("data_arc/pic.dat")));
}

// The walk tells an entry's content once and hands the answer to the writer:
// a bitmap in memory travels parsed, pointing into the entry's own bytes.
TEST_F(EntryWriterTest, TheContentIsToldOnceAndGoesWithTheEntry) {
  const Bytes bitmap = testing::BitmapBuilder(3, 2, 8)
                           .Fill([](std::uint32_t x, std::uint32_t y) { return x + y; })
                           .Build();
  Bytes bytes = Concat({{1, 2, 3}, bitmap, {9}});
  auto stream = CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
  ASSERT_TRUE(stream->Seek(3, kSeekBegin));
  EntryContent content;
  ASSERT_TRUE(RecognizeEntry(*stream, kRestOfStream, &content, *errors_));
  ASSERT_NE(content.test, nullptr);
  EXPECT_EQ(content.test->kind, ContentKind::kBitmap);
  ASSERT_TRUE(content.bitmap);
  EXPECT_EQ(content.bitmap->file.data(), bytes.data() + 3);
  EXPECT_EQ(content.bitmap->file.size(), bitmap.size());

  std::unique_ptr<PendingWrite> pending;
  ASSERT_TRUE(StartWriteEntry(WriteForm::kConverted, paths_, "pic.dat", *stream, kRestOfStream,
                              &content, monitor_, *errors_, &pending))
      << Message();
  ASSERT_TRUE(pending && pending->bitmap);
  EXPECT_EQ(pending->bitmap->file.data(), bytes.data() + 3);
  ASSERT_TRUE(FinishEntryWrite(*pending, monitor_, *errors_)) << Message();
  pending.reset();
  ASSERT_TRUE(Write("again.dat", bytes, 3)) << Message();
  EXPECT_EQ(ReadFileBytes(Under("data_arc/pic.bmp")), ReadFileBytes(Under("data_arc/again.bmp")));

  // Bytes that are not in memory are told as well, and left to the writer to load.
  VectorStream other(bytes);
  other.position = 3;
  ASSERT_TRUE(RecognizeEntry(other, kRestOfStream, &content, *errors_));
  EXPECT_EQ(content.test->kind, ContentKind::kBitmap);
  EXPECT_FALSE(content.bitmap);
  EXPECT_EQ(other.position, 3u);
  Bytes png = SmallPng();
  auto pngStream = CreateMemoryStream(png.data(), png.size(), kAccessRead);
  ASSERT_TRUE(RecognizeEntry(*pngStream, kRestOfStream, &content, *errors_));
  EXPECT_EQ(content.test->kind, ContentKind::kPng);
  EXPECT_FALSE(content.bitmap);

  other.failGetSize = true;
  EXPECT_FALSE(RecognizeEntry(other, kRestOfStream, &content, *errors_));
  EXPECT_EQ(Message(), "EntrySizeUnreadable");
}

TEST_F(EntryWriterTest, ExistingFilesAreNeverOverwritten) {
  ASSERT_TRUE(Write("same.bin", {1}));
  // The second write succeeds under the name with an underscore in front. The differing contents
  // tell which write went to which file.
  ASSERT_TRUE(Write("same.bin", {2}));
  EXPECT_EQ(ReadFileBytes(Under("data_arc/same.bin")), Bytes{1});
  EXPECT_EQ(ReadFileBytes(Under("data_arc/_same.bin")), Bytes{2});
}

TEST_F(EntryWriterTest, StreamFailuresAndTheirMessages) {
  const Bytes junk = RandomBytes(1000);
  const struct {
    const char* what;
    Bytes content;
    std::function<void(VectorStream&)> fault;
    const char* message;
  } cases[] = {
      {"size unreadable", junk, [](VectorStream& s) { s.failGetSize = true; },
       "EntrySizeUnreadable"},
      {"position unreadable", junk, [](VectorStream& s) { s.failTell = true; },
       "EntrySizeUnreadable"},
      {"position beyond the size", junk, [](VectorStream& s) { s.position = 1001; },
       "EntryOffsetBeyondSize"},
      {"PNG test cannot read", SmallPng(), [](VectorStream& s) { s.readLimit = 12; },
       "PngTestFailed"},
      // The PNG test's return is the first seek, the Ogg test's skip the
      // second; from then on no seek works, so the stream cannot go back.
      {"Ogg test cannot skip", SmallOgg(), [](VectorStream& s) { s.seeksAllowed = 1; },
       "OggTestFailed"},
      {"WAVE test cannot skip", SmallWave(), [](VectorStream& s) { s.seeksAllowed = 2; },
       "WaveTestFailed"},
      // PNG, Ogg and WAVE read 8 + 27 + 12 bytes; the bitmap test's 54 come back short.
      {"bitmap test cannot read", junk, [](VectorStream& s) { s.readLimit = 47 + 20; },
       "BitmapTestFailed"},
      {"copy cannot read", junk, [](VectorStream& s) { s.readLimit = 500; }, "EntryReadFailed"},
  };
  for (const auto& c : cases) {
    errors_->ClearError();
    VectorStream stream(c.content);
    c.fault(stream);
    const std::uint64_t position = stream.position;
    EXPECT_FALSE(WriteEntry(paths_, "f.bin", stream, kRestOfStream, monitor_, *errors_)) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
    if (!stream.seeksAllowed) {
      EXPECT_EQ(stream.position, position) << c.what;
    }
  }
  EXPECT_EQ(monitor_.counts().filesWritten, 0u);
  // The copy had created its file before the read came back short; it is gone.
  EXPECT_FALSE(fs::exists(Under("data_arc/f.bin")));
}

TEST_F(EntryWriterTest, NoCopyBufferMeansNoFile) {
  ScopedMemAllocFailure failure([](std::size_t size) { return size == 524288; });
  EXPECT_FALSE(Write("m.bin", {1, 2, 3}));
  EXPECT_EQ(Message(), "OutOfMemoryFor[PurposeCopyBuffer,524288]");
  EXPECT_FALSE(fs::exists(Under("data_arc")));
}

TEST_F(EntryWriterTest, NoMemoryForTheOutputStream) {
  // Large enough to be streamed to its file: a smaller copy is written whole
  // before it is named, through no stream.
  Bytes data(kSmallEntry, 1);
  auto stream = CreateMemoryStream(data.data(), data.size(), kAccessRead);
  {
    // Everything but the copy buffer, which comes first.
    ScopedMemAllocFailure failure([](std::size_t size) { return size != 524288; });
    EXPECT_FALSE(WriteEntry(paths_, "m.bin", *stream, kRestOfStream, monitor_, *errors_));
  }
  EXPECT_EQ(Message(), "OutputStreamNotBuilt");
  EXPECT_FALSE(fs::exists(Under("data_arc/m.bin")));
}

TEST_F(EntryWriterTest, NoOutputPath) {
  EXPECT_FALSE(Write("folder/", {1}));
  EXPECT_EQ(Message(), "NoOutputName");
  errors_->ClearError();
  ClearArchiveDirs(paths_);
  EXPECT_FALSE(Write("a.bin", {1}));
  EXPECT_EQ(Message(), "NoOutputName");
  EXPECT_TRUE(destinations_.empty());
}

TEST_F(EntryWriterTest, OutputThatCannotBeCreatedNamesItsPath) {
  // Its folder is made, but no file system takes a file name this long.
  const std::string name(300, 'n');
  EXPECT_FALSE(Write(name.c_str(), {1, 2}));
  EXPECT_EQ(Message(), "OutputNotCreated[" + Under("data_arc/" + name) + "]");
  EXPECT_TRUE(destinations_.empty());
  EXPECT_EQ(monitor_.counts().filesWritten, 0u);
}

TEST_F(EntryWriterTest, FullDiskRemovesTheCutFileAndLaterEntriesGoOn) {
  if (!testing::FileSizeLimit::kAvailable) GTEST_SKIP() << "no file size limit on this platform";
  const Bytes bytes = RandomBytes(5000);
  bool written = true;
  bool later = false;
  {
    testing::FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    written = Write("full.bin", bytes);
    errors_->ClearError();
    later = Write("small.bin", {7, 8, 9});
  }
  EXPECT_FALSE(written);
  EXPECT_FALSE(fs::exists(Under("data_arc/full.bin")));
  EXPECT_TRUE(later) << Message();
  EXPECT_EQ(ReadFileBytes(Under("data_arc/small.bin")), (Bytes{7, 8, 9}));
  EXPECT_EQ(monitor_.counts().filesWritten, 1u);
  // The name is free again: a rerun writes it, not an underscored neighbour.
  errors_->ClearError();
  EXPECT_TRUE(Write("full.bin", bytes)) << Message();
  EXPECT_EQ(ReadFileBytes(Under("data_arc/full.bin")), bytes);
}

TEST_F(EntryWriterTest, AWriteErrorReportedAtCloseFailsAndRemovesTheFile) {
#ifdef _WIN32
  const std::uint32_t error = 483;  // ERROR_DEVICE_HARDWARE_ERROR
#else
  const std::uint32_t error = EIO;
#endif
  const Bytes bitmap = testing::BitmapBuilder(2, 2, 24).Build();
  const struct {
    const char* entry;
    Bytes content;
    const char* file;
    std::string message;
  } cases[] = {
      {"late.bin", RandomBytes(3000), "data_arc/late.bin", "OutputWriteFailed"},
      {"late.pic", bitmap, "data_arc/late.bmp",
       "ImageWriteFailed[" + Under("data_arc/late.bmp") + "]"},
  };
  for (const auto& c : cases) {
    errors_->ClearError();
    bool written = true;
    {
      platform::ScopedCloseFailure failure(error);
      written = Write(c.entry, c.content);
    }
    EXPECT_FALSE(written) << c.entry;
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(errors_->GetSystemError(), error) << c.entry;
    EXPECT_FALSE(fs::exists(Under(c.file))) << c.entry;
  }
  EXPECT_EQ(monitor_.counts().filesWritten, 0u);
  // Nothing is left, under a hidden name either.
  EXPECT_TRUE(!fs::exists(Under("data_arc")) || fs::is_empty(Under("data_arc")));
  // The names are free again: a rerun writes them, not underscored neighbours.
  for (const auto& c : cases) {
    errors_->ClearError();
    EXPECT_TRUE(Write(c.entry, c.content)) << Message();
    EXPECT_TRUE(fs::exists(Under(c.file))) << c.entry;
  }
  EXPECT_EQ(monitor_.counts().filesWritten, 2u);
}

// Folder permissions that stop a process, with a child process to drop the
// superuser's rights: POSIX only.
#ifndef _WIN32

// What went wrong, as a line; none when the check holds.
std::string Mismatch(const std::string& what, const std::string& got) {
  return what + ": got \"" + got + "\"\n";
}

TEST_F(EntryWriterTest, UnwritableFolders) {
  // The child cannot reach a private temporary folder.
  fs::permissions(tree_.temp.path(), fs::perms::all);
  const std::string open = Under("open");
  const std::string closed = Under("closed");
  fs::create_directory(open);
  fs::create_directory(closed);
  fs::permissions(open, fs::perms::all);
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);

  const std::optional<std::string> mismatch = testing::AsUnprivilegedUser([&]() -> std::string {
    // No folder can be made below a read-only root: no name at all.
    SetOutputRoot(paths_, closed.c_str());
    errors_->ClearError();
    if (Write("a.bin", {1})) return Mismatch("written below a read-only root", "");
    if (Message() != "NoOutputName") return Mismatch("read-only root", Message());

    // The archive's folder is there but read-only: the file itself cannot be made.
    SetOutputRoot(paths_, open.c_str());
    errors_->ClearError();
    if (::mkdir((open + "/data_arc").c_str(), 0555) != 0) return Mismatch("mkdir", open);
    if (Write("b.bin", {1})) return Mismatch("written into a read-only folder", "");
    const std::string expected = "OutputNotCreated[" + open + "/data_arc/b.bin]";
    if (Message() != expected) return Mismatch("read-only folder", Message());
    if (monitor_.counts().filesWritten != 0)
      return Mismatch("counted", std::to_string(monitor_.counts().filesWritten));
    return "";
  });
  if (!mismatch)
    GTEST_SKIP() << "cannot drop superuser rights here, so folder permissions do not hold";
  EXPECT_EQ(*mismatch, "");
  EXPECT_FALSE(fs::exists(Under("open/data_arc/b.bin")));
}

#endif

}  // namespace
}  // namespace marivent

namespace marivent {
namespace {

// What a write is charged follows what it becomes, not its stored bytes: a
// 64-byte RLE bitmap of 4096 x 4096 expands to 16 MiB of indexes, and a PNG
// of it holds them, two deflate streams and the input of each piece in
// flight. The compressors stay with the threads after the write (kept).
TEST(FinishEntryMemoryTest, CountsWhatTheEntryBecomes) {
  using testing::BitmapBuilder;
  const std::vector<std::uint8_t> rle =
      BitmapBuilder(4096, 4096, 8).Compression(1).Palette({0, 0xFFFFFF}).PixelData({0, 1}).Build();
  const std::vector<std::uint8_t> plain = BitmapBuilder(64, 64, 24).Build();
  const std::vector<std::uint8_t> wide = BitmapBuilder(64, 64, 32).Build();
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bitmap;
    PendingWrite::Kind kind;
    unsigned threads;
    int level;
    std::uint64_t atLeast;
    std::uint64_t below;
    std::uint64_t keptAtLeast;
    std::uint64_t keptBelow;
  };
  const Case cases[] = {
      {"RLE to BMP", &rle, PendingWrite::Kind::kBmp, 1, 9, 16 * kMiB, 17 * kMiB, 0, 1},
      {"RLE to PNG, one thread", &rle, PendingWrite::Kind::kPng, 1, 9, 3 * 16 * kMiB, 80 * kMiB,
       8 * kMiB, 10 * kMiB},
      {"RLE to PNG, eight threads", &rle, PendingWrite::Kind::kPng, 8, 9, 48 * kMiB + 8 * kMiB,
       88 * kMiB, 8 * 8 * kMiB, 8 * 10 * kMiB},
      {"RLE to PNG, eight threads, level 1", &rle, PendingWrite::Kind::kPng, 8, 1,
       48 * kMiB + 8 * kMiB, 88 * kMiB, 8 * 200 * 1024, 8 * 2 * kMiB},
      {"24-bit to BMP", &plain, PendingWrite::Kind::kBmp, 1, 9, 0, 1, 0, 1},
      {"32-bit to BMP", &wide, PendingWrite::Kind::kBmp, 1, 9, 4 * 64 * 64, 4 * 64 * 64 + 1024, 0,
       1},
      {"24-bit to PNG", &plain, PendingWrite::Kind::kPng, 1, 9, 4 * 64 * 64, 16 * kMiB, 8 * kMiB,
       10 * kMiB},
      {"24-bit to PNG, stored", &plain, PendingWrite::Kind::kPng, 4, 0, 4 * 64 * 64, 16 * kMiB, 0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingWrite write;
    write.kind = c.kind;
    write.bitmap = ParseBitmap(*c.bitmap);
    ASSERT_TRUE(write.bitmap);
    write.level = c.level;
    const std::uint64_t memory = FinishEntryMemory(write, c.threads);
    EXPECT_GE(memory, c.atLeast);
    EXPECT_LT(memory, c.below);
    const std::uint64_t kept = KeptEntryMemory(write, c.threads);
    EXPECT_GE(kept, c.keptAtLeast);
    EXPECT_LT(kept, c.keptBelow);
  }
}

}  // namespace
}  // namespace marivent
