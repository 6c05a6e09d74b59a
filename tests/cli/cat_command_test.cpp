// marivent cat, run as a program on archives made with ArcWriter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "fixtures/native_path.h"
#include "fixtures/png_examine.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

using namespace testing;
using namespace std::string_literals;

// The smallest PNG the content test takes (IHDR, IDAT, IEND; CRCs unchecked).
Bytes MakeTestPng() {
  // The s suffix keeps the zero bytes, at which a plain literal would end when made into a string.
  // IHDR has length 0x0d, so 13 zero bytes of data and 4 of CRC follow it; IDAT and IEND have
  // length 0 and only their CRC. The whole is 8 + 25 + 12 + 12 = 57 bytes.
  return ToBytes("\x89PNG\r\n\x1a\n"s + "\0\0\0\x0dIHDR"s + std::string(13 + 4, '\0') +
                 "\0\0\0\0IDAT"s + std::string(4, '\0') + "\0\0\0\0IEND"s + std::string(4, '\0'));
}

TEST(CatCommandTest, WritesOneEntryToStdout) {
  const Bytes bitmap = MakeTestBitmap();
  TempDir dir;
  WriteFileBytes(dir.path() / "a.arc",
                 MakeArchive({{"notes/read me.txt", ToBytes("plain\r\nbytes\n")},
                              {"title.bmp", bitmap},
                              {"picture.png", MakeTestPng()},
                              {"inner.arc", MakeArchive({{"sub/b.txt", ToBytes("nested")}})}}));
  struct Case {
    std::vector<std::string> args;
    Bytes out;
  };
  // The first two cases ask for the same entry, once through NativePath and once with a plain
  // slash, and must give the same bytes. The last one goes on through inner.arc to an entry of the
  // archive stored inside it.
  const Case cases[] = {
      {{"a.arc", NativePath("notes/read me.txt")}, ToBytes("plain\r\nbytes\n")},
      {{"a.arc", "notes/read me.txt"}, ToBytes("plain\r\nbytes\n")},
      {{"a.arc", "title.bmp"}, bitmap},
      {{"-f", "bmp", "a.arc", "title.bmp"},
       bitmap},  // the test bitmap is already in the BMP writer's form
      {{"-f", "png", "a.arc", "picture.png"}, MakeTestPng()},  // a PNG is one already
      {{"a.arc", NativePath("inner.arc/sub/b.txt")}, ToBytes("nested")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"cat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The expected bytes hold \r\n and PNG data, so stdout is taken in binary and compared byte
    // for byte.
    const ProgramResult result = RunMarivent(args, dir.str(), {.binaryStdout = true});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Bytes(result.out.begin(), result.out.end()), c.out);
  }
}

TEST(CatCommandTest, ConvertsABitmapToPng) {
  TempDir dir;
  WriteFileBytes(dir.path() / "a.arc", MakeArchive({{"title.bmp", MakeTestBitmap()}}));
  const ProgramResult result =
      RunMarivent({"cat", "-f", "png", "a.arc", "title.bmp"}, dir.str(), {.binaryStdout = true});
  // Stops here on failure, since stdout would then hold no PNG to decode.
  ASSERT_EQ(result.status, 0) << result.err;
  // The decoded picture is compared, not the file's bytes, because the same pixels can be
  // compressed in more than one way.
  EXPECT_EQ(TestBitmapMismatch(DecodePng(Bytes(result.out.begin(), result.out.end()))), "");
}

TEST(CatCommandTest, UnknownEntriesArchivesAndFormatsFail) {
  TempDir dir;
  WriteFileBytes(dir.path() / "a.arc",
                 MakeArchive({{"x.txt", ToBytes("x")},
                              {"inner.arc", MakeArchive({{"y", ToBytes("y")}})},
                              {"p.png", MakeTestPng()}}));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // how stderr starts
  };
  // Status 2 goes with a command line that cannot be run, such as a missing entry name or an
  // unknown format; status 1 with a request that fails on the archive or entry it names.
  const Case cases[] = {
      {{"a.arc", "nope"}, 1, "marivent: a.arc/nope: no such entry\n"},
      {{"a.arc", "inner.arc/z"}, 1, "marivent: a.arc/inner.arc/z: no such entry\n"},
      {{"a.arc", "x.txt/more"}, 1, "marivent: a.arc/x.txt/more: no such entry\n"},
      {{"gone.arc", "x.txt"}, 1, "marivent: gone.arc: cannot open the file: "},
      {{"a.arc"}, 2, ""},
      {{"-f", "gif", "a.arc", "x.txt"}, 2, ""},
      // -f that the entry's kind does not take is said, and nothing written.
      {{"-f", "png", "a.arc", "x.txt"},
       1,
       "marivent: a.arc/x.txt: -f png converts bitmaps only; this entry is data (without -f it "
       "is written as stored)\n"},
      {{"-f", "bmp", "a.arc", "p.png"},
       1,
       "marivent: a.arc/p.png: -f bmp converts bitmaps only; this entry is png (without -f it "
       "is written as stored)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"cat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult result = RunMarivent(args, dir.str());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    // rfind from position 0 gives 0 only when stderr begins with the expected text. An empty
    // expected text fits whatever stderr holds, so the two status 2 cases check just the status
    // and the empty stdout.
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
  }
}

}  // namespace
}  // namespace marivent
