#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "cli/program_runner.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

using testing::RunMarivent;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

Bytes Build(const ArcWriter& writer) {
  std::optional<Bytes> bytes = writer.Build();
  EXPECT_TRUE(bytes);
  return bytes.value_or(Bytes());
}

// The decoded and stored size columns of entry k.
std::string Sizes(const ArcWriter& writer, std::size_t k) {
  return std::to_string(writer.entries()[k].decodedSize) + "\t" + std::to_string(writer.entries()[k].stored.size());
}

// A text and another nested archive.
ArcWriter InnerWriter() {
  ArcWriter innermost;
  innermost.AddEntry("deep.txt", "deep");
  ArcWriter inner;
  inner.AddEntry("a.txt", "aaaa");
  inner.AddEntry("most.arc", Build(innermost));
  return inner;
}

TEST(ListCommandTest, ListsNestedArchivesIndented) {
  ArcWriter outer;
  outer.AddEntry("readme.txt", "hello");
  outer.AddEntry("inner.arc", Build(InnerWriter()));
  outer.AddStoredEntry({.name = "bad.bin", .stored = {0xFF, 'x'}, .decodedSize = 5});
  outer.AddEntry("sub/\x93\xfa\x96\x7b.txt", "nihon");  // 日本
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "outer.arc", Build(outer));

  const auto result = RunMarivent({"list", "outer.arc"}, dir.str());
  EXPECT_EQ(result.out,
            "outer.arc\n"
            "  0\treadme.txt\t5\t6\tdata\n"
            "  1\tinner.arc\t" + Sizes(outer, 1) + "\tarc\n"
            "    0\ta.txt\t" + Sizes(InnerWriter(), 0) + "\tdata\n"
            "    1\tmost.arc\t" + Sizes(InnerWriter(), 1) + "\tarc\n"
            "      0\tdeep.txt\t4\t5\tdata\n"
            "  2\tbad.bin\t5\t2\terror\n"
            "  3\tsub/日本.txt\t5\t6\tdata\n");
  EXPECT_EQ(result.err, "marivent list: outer.arc/bad.bin: lzデコードに失敗(ARCデータ展開)\n");
  EXPECT_EQ(result.status, 1);
}

Bytes Concat(std::initializer_list<std::string_view> parts) {
  Bytes out;
  for (std::string_view part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The smallest forms the content tests accept: a PNG with IHDR, IDAT and
// IEND (CRCs are not checked), one Ogg page, a RIFF-WAVE with fmt and data.
Bytes MinimalPng() {
  using namespace std::string_literals;
  return Concat({"\x89PNG\r\n\x1a\n"s, "\0\0\0\x0dIHDR"s, std::string(13 + 4, '\0'), "\0\0\0\0IDAT"s,
                 std::string(4, '\0'), "\0\0\0\0IEND"s, std::string(4, '\0')});
}
Bytes MinimalOgg() {
  using namespace std::string_literals;
  return Concat({"OggS\0"s, std::string(21, '\0'), "\x01\x03"s, "abc"s});
}
Bytes MinimalWave() {
  using namespace std::string_literals;
  return Concat({"RIFF\x24\0\0\0WAVE"s, "fmt \x10\0\0\0"s, std::string(16, '\0'), "data\0\0\0\0"s});
}

TEST(ListCommandTest, ShowsWhatTheContentIs) {
  ArcWriter writer;
  writer.AddEntry("a.dat", MinimalPng());
  writer.AddEntry("b.dat", MinimalOgg());
  writer.AddEntry("c.dat", MinimalWave());
  writer.AddEntry("d.dat", testing::BitmapBuilder(2, 2, 24).Build());
  writer.AddEntry("e.png", "not a png at all");  // names never decide
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "kinds.arc", Build(writer));
  const auto result = RunMarivent({"list", "kinds.arc"}, dir.str());
  EXPECT_EQ(result.out,
            "kinds.arc\n"
            "  0\ta.dat\t" + Sizes(writer, 0) + "\tpng\n"
            "  1\tb.dat\t" + Sizes(writer, 1) + "\togg\n"
            "  2\tc.dat\t" + Sizes(writer, 2) + "\twav\n"
            "  3\td.dat\t" + Sizes(writer, 3) + "\tbmp\n"
            "  4\te.png\t" + Sizes(writer, 4) + "\tdata\n");
  EXPECT_EQ(result.status, 0);
}

TEST(ListCommandTest, FiltersShowWhatExtractWouldTake) {
  ArcWriter outer;
  outer.AddEntry("readme.txt", "hello");
  outer.AddEntry("inner.arc", Build(InnerWriter()));
  outer.AddStoredEntry({.name = "bad.bin", .stored = {0xFF, 'x'}, .decodedSize = 5});
  outer.AddEntry("bg/a.bmp", testing::BitmapBuilder(2, 2, 24).Build());
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "outer.arc", Build(outer));
  const std::string readme = "  0\treadme.txt\t" + Sizes(outer, 0) + "\tdata\n";
  const std::string inner = "  1\tinner.arc\t" + Sizes(outer, 1) + "\tarc\n";
  const std::string innerA = "    0\ta.txt\t" + Sizes(InnerWriter(), 0) + "\tdata\n";
  const std::string most = "    1\tmost.arc\t" + Sizes(InnerWriter(), 1) + "\tarc\n";
  const std::string deep = "      0\tdeep.txt\t4\t5\tdata\n";
  const std::string bad = "  2\tbad.bin\t5\t2\terror\n";
  const std::string bitmap = "  3\tbg/a.bmp\t" + Sizes(outer, 3) + "\tbmp\n";
  struct Case {
    std::vector<std::string> options;
    std::string listing;
    int status;
  };
  const Case cases[] = {
      // bad.bin is decoded to see whether it holds text files; its failure is not shown.
      {{"--include", "*.txt"}, readme + inner + innerA + most + deep, 0},
      {{"--include", "inner.arc/a.txt"}, inner + innerA, 0},
      {{"--include", "*/deep.txt", "--include", "BG"}, inner + most + deep + bitmap, 0},
      {{"--exclude", "inner.arc", "--exclude", "*.txt"}, bad + bitmap, 1},
      {{"--exclude", "*/most.arc"}, readme + inner + innerA + bad + bitmap, 1},
      {{"--include", "bad.bin"}, bad, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("outer.arc");
    const auto result = RunMarivent(args, dir.str());
    EXPECT_EQ(result.out, "outer.arc\n" + c.listing);
    EXPECT_EQ(result.status, c.status) << result.err;
  }
}

TEST(ListCommandTest, GoesOnAfterFilesThatAreNoArchives) {
  TempDir dir;
  ArcWriter writer;
  writer.AddEntry("x", "x");
  testing::WriteFileBytes(dir.path() / "good.arc", Build(writer));
  testing::WriteFileBytes(dir.path() / "text.txt", {'h', 'i', '\n'});
  const auto result = RunMarivent({"list", "missing.arc", "text.txt", dir.str() + "good.arc"}, dir.str());
  EXPECT_EQ(result.out, dir.str() + "good.arc\n  0\tx\t1\t2\tdata\n");
  EXPECT_EQ(result.err,
            "marivent list: missing.arc: cannot open the file\n"
            "marivent list: text.txt: not an archive\n");
  EXPECT_EQ(result.status, 1);

  const auto good = RunMarivent({"list", "good.arc"}, dir.str());
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(RunMarivent({"list"}, dir.str()).status, 2);
}

}  // namespace
}  // namespace marivent
