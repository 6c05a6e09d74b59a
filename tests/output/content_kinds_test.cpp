/*
 * Tests the three recognisers, for PNG, Ogg and WAVE content, which walk the structure of a stream
 * and answer whether it is such a file, with stream failure reported apart from a plain no. Small
 * builders assemble contents from chunks or pages, and tables pair them with a window and the
 * expected answer. Check runs a recogniser on content placed at an offset and verifies that the
 * position is restored, while CheckAll does so for a table. The later tests inject stream faults
 * and turn to corpus files, whole, damaged or rearranged.
 */
#include "output/content_kinds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fixtures/vector_stream.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Recognizer = bool (*)(Stream&, std::uint64_t, bool*);
using testing::VectorStream;

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
// Copies four characters and no terminator, so shorter names are padded by the caller, as in "fmt
// " with its trailing space.
void AppendTag(Bytes& to, const char* tag) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<std::uint8_t>(tag[i]));
}
void AppendLe32(Bytes& to, std::uint32_t v) {
  std::uint8_t b[4];
  StoreLe32(b, v);
  to.insert(to.end(), b, b + 4);
}

// --- PNG: signature and chunks with zero CRCs (never checked) ---

Bytes PngChunk(const char* type, std::uint32_t length) {
  // PNG lengths are big-endian and count the data alone, so 13 is stored as 0, 0, 0, 13 and the
  // whole chunk takes 4 + 4 + 13 + 4 = 25 bytes.
  Bytes chunk = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  AppendTag(chunk, type);
  chunk.resize(chunk.size() + length + 4, 0);
  return chunk;
}

Bytes Png(const std::vector<Bytes>& chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& chunk : chunks) Append(png, chunk);
  return png;
}

Bytes MinimalPng() {
  return Png({PngChunk("IHDR", 13), PngChunk("IDAT", 10), PngChunk("IEND", 0)});
}

// --- Ogg: pages with the given body sizes ---

Bytes OggPage(std::uint32_t body, std::uint8_t version = 0) {
  Bytes page;
  AppendTag(page, "OggS");
  page.push_back(version);
  page.resize(26, 0);
  // A body is described by 255s and a closing value below 255: 300 gives 255, 45, and 0 gives a
  // single 0. The count is one byte, so bodies must stay at or below 254 * 255 + 254 = 65024
  // bytes.
  Bytes lacing(body / 255, 255);
  lacing.push_back(static_cast<std::uint8_t>(body % 255));
  page.push_back(static_cast<std::uint8_t>(lacing.size()));
  Append(page, lacing);
  page.resize(page.size() + body, 0x5A);
  return page;
}

// --- RIFF WAVE: sub-chunks with pad bytes; the RIFF size is computed unless given ---

Bytes RiffChunk(const char* id, std::uint32_t size) {
  Bytes chunk;
  AppendTag(chunk, id);
  AppendLe32(chunk, size);
  // The size field leaves out the pad byte that keeps chunks at even offsets: size 7 takes 8 + 7 +
  // 1 = 16 bytes.
  chunk.resize(chunk.size() + size + (size & 1), 0);
  return chunk;
}

Bytes Wave(const std::vector<Bytes>& chunks, std::int64_t riffSize = -1) {
  Bytes body;
  AppendTag(body, "WAVE");
  for (const Bytes& chunk : chunks) Append(body, chunk);
  Bytes wave;
  AppendTag(wave, "RIFF");
  // The computed size counts the form type and the padded chunks but not the 8 bytes before them:
  // 4 + 24 + 16 = 44 for fmt and data of 16 and 8 bytes. A given size changes this field alone,
  // and its 64-bit type lets 0xFFFFFFFF differ from the -1 default.
  AppendLe32(wave, riffSize < 0 ? static_cast<std::uint32_t>(body.size())
                                : static_cast<std::uint32_t>(riffSize));
  Append(wave, body);
  return wave;
}

// The two flags are independent: both are true when the content was recognised but the stream
// could not be returned to its start.
struct Answer {
  bool yes;
  bool failed;
  bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "{yes=" << a.yes << ", failed=" << a.failed << "}";
}
constexpr Answer kYes{true, false};
constexpr Answer kNo{false, false};
constexpr Answer kFailed{false, true};

// Runs a test on content placed after three other bytes, with the stream at
// the content's start, and checks that the stream is put back there.
Answer Check(Recognizer recognize, const Bytes& content, std::uint64_t window = kRestOfStream) {
  Bytes bytes = {0xEE, 0xEE, 0xEE};
  Append(bytes, content);
  VectorStream stream(bytes);
  stream.position = 3;
  // Starts as true so that a recogniser which leaves the flag unwritten does not pass for a
  // successful one.
  bool failed = true;
  const bool yes = recognize(stream, window, &failed);
  EXPECT_EQ(stream.position, 3u);
  return {yes, failed};
}

struct ContentCase {
  const char* what;
  Bytes content;
  std::uint64_t window;
  Answer expected;
};

template <std::size_t N>
void CheckAll(Recognizer recognize, const ContentCase (&cases)[N]) {
  for (const ContentCase& c : cases)
    EXPECT_EQ(Check(recognize, c.content, c.window), c.expected) << c.what;
}

TEST(PngTestTest, ChunkRules) {
  Bytes trailing = MinimalPng();
  Append(trailing, Bytes(100, 0xAB));
  const Bytes minimal = MinimalPng();
  // The window cases turn on the last byte of IEND: its CRC is not checked, yet it must lie
  // inside, so 67 bytes are accepted and 66 are not. An IDAT behind IEND does not count, as the
  // walk ends there. The oversized chunk claims 0x7FFFFFFF bytes where 8 follow.
  const ContentCase cases[] = {
      {"minimal", minimal, kRestOfStream, kYes},
      {"bytes after IEND are not examined", trailing, kRestOfStream, kYes},
      {"unknown chunks are skipped",
       Png({PngChunk("IHDR", 13), PngChunk("tEXt", 7), PngChunk("IDAT", 1), PngChunk("IDAT", 0),
            PngChunk("IEND", 0)}),
       kRestOfStream, kYes},
      {"window ending right after IEND", minimal, minimal.size(), kYes},
      {"window cutting off IEND", minimal, minimal.size() - 1, kNo},
      {"no IEND", Png({PngChunk("IHDR", 13), PngChunk("IDAT", 10)}), kRestOfStream, kNo},
      {"first chunk not IHDR",
       Png({PngChunk("gAMA", 4), PngChunk("IHDR", 13), PngChunk("IDAT", 1), PngChunk("IEND", 0)}),
       kRestOfStream, kNo},
      {"second IHDR",
       Png({PngChunk("IHDR", 13), PngChunk("IHDR", 13), PngChunk("IDAT", 1), PngChunk("IEND", 0)}),
       kRestOfStream, kNo},
      {"no IDAT before IEND", Png({PngChunk("IHDR", 13), PngChunk("IEND", 0), PngChunk("IDAT", 1)}),
       kRestOfStream, kNo},
      {"chunk length beyond the window",
       Png({PngChunk("IHDR", 13),
            {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T', 0, 0, 0, 0, 0, 0, 0, 0}}),
       kRestOfStream, kNo},
      {"signature only", Png({}), kRestOfStream, kNo},
      {"seven bytes", Bytes(minimal.begin(), minimal.begin() + 7), kRestOfStream, kNo},
      {"empty", {}, kRestOfStream, kNo},
  };
  CheckAll(RecognizePngStream, cases);
}

TEST(OggTestTest, PageRules) {
  Bytes twoPages = OggPage(300);
  Append(twoPages, OggPage(0));
  Bytes tail26 = twoPages;
  // A page header has 27 fixed bytes. A tail of 26 cannot hold one and is ignored, whereas 27 are
  // judged as a page and refused, since they lack the OggS tag.
  tail26.resize(tail26.size() + 26, 0x11);
  Bytes tail27 = twoPages;
  tail27.resize(tail27.size() + 27, 0x11);
  Bytes badSecond = OggPage(10);
  Append(badSecond, OggPage(10, 1));
  Bytes cutBody = OggPage(100);
  cutBody.pop_back();
  const ContentCase cases[] = {
      {"two pages", twoPages, kRestOfStream, kYes},
      {"26 stray bytes after the pages", tail26, kRestOfStream, kYes},
      {"27 stray bytes after the pages", tail27, kRestOfStream, kNo},
      {"window ending after the first page", twoPages, OggPage(300).size(), kYes},
      {"bad version on a later page", badSecond, kRestOfStream, kNo},
      {"body cut short", cutBody, kRestOfStream, kNo},
      {"26 bytes", Bytes(twoPages.begin(), twoPages.begin() + 26), kRestOfStream, kNo},
      {"segment table beyond the window",
       [] {
         Bytes b = OggPage(600);
         // A 600-byte body needs three lacing values after the 27 fixed bytes; at 28 bytes, one of
         // them is left.
         b.resize(28);
         return b;
       }(),
       kRestOfStream, kNo},
      {"empty", {}, kRestOfStream, kNo},
  };
  CheckAll(RecognizeOggStream, cases);
}

TEST(WaveTestTest, ChunkRules) {
  const Bytes fmt = RiffChunk("fmt ", 16);
  const Bytes data = RiffChunk("data", 8);
  const Bytes good = Wave({fmt, data});
  Bytes oddFmt = RiffChunk("fmt ", 17);
  Bytes oddNoPad = Wave({RiffChunk("fmt ", 16), RiffChunk("data", 7)});
  oddNoPad.pop_back();  // the pad byte of the last chunk is missing from the file
  // In the explicit RIFF sizes 4 is the form type and 24 the fmt chunk. 4 + 24 + 15 = 43 is odd
  // and rounds up to the 44 bytes present. 4 + 24 + 8 + 6 = 42 leaves 6 bytes for data that
  // declares 8. 0xFFFFFFFF cannot be rounded up to even within 32 bits.
  const ContentCase cases[] = {
      {"fmt then data", good, kRestOfStream, kYes},
      {"other chunks after fmt", Wave({fmt, RiffChunk("LIST", 9), data}), kRestOfStream, kYes},
      {"odd chunk size measured with its pad", Wave({oddFmt, data}), kRestOfStream, kYes},
      {"odd RIFF size measured with its pad", Wave({fmt, RiffChunk("data", 7)}, 4 + 24 + 15),
       kRestOfStream, kYes},
      {"odd size whose pad is missing", oddNoPad, kRestOfStream, kNo},
      {"LIST first", Wave({RiffChunk("LIST", 4), fmt, data}), kRestOfStream, kNo},
      {"data before fmt", Wave({data, fmt}), kRestOfStream, kNo},
      {"two data chunks", Wave({fmt, data, data}), kRestOfStream, kNo},
      {"two fmt chunks", Wave({fmt, fmt, data}), kRestOfStream, kNo},
      {"no data", Wave({fmt}), kRestOfStream, kNo},
      {"RIFF size larger than the window", good, good.size() - 1, kNo},
      {"data larger than the RIFF chunk", Wave({fmt, data}, 4 + 24 + 8 + 6), kRestOfStream, kNo},
      {"RIFF size below 4", Wave({}, 2), kRestOfStream, kNo},
      {"RIFF size that cannot be padded", Wave({fmt, data}, 0xFFFFFFFF), kRestOfStream, kNo},
      {"form type not WAVE",
       [&] {
         Bytes b = good;
         b[8] = 'A';
         return b;
       }(),
       kRestOfStream, kNo},
      {"id not RIFF",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       }(),
       kRestOfStream, kNo},
      {"eleven bytes", Bytes(good.begin(), good.begin() + 11), kRestOfStream, kNo},
  };
  CheckAll(RecognizeWaveStream, cases);
}

TEST(ContentTestsTest, StreamFailuresAreToldApartFromNo) {
  const struct {
    const char* name;
    Recognizer recognize;
    Bytes content;
    // PNG skips the IHDR and IDAT bodies, Ogg the one page body, and WAVE the fmt and data chunks.
    // With just that many seeks allowed, the next one, back to the start, is the first to fail.
    int skips;  // relative seeks of a full pass
  } kinds[] = {
      {"png", RecognizePngStream, MinimalPng(), 2},
      {"ogg", RecognizeOggStream, OggPage(40), 1},
      {"wav", RecognizeWaveStream, Wave({RiffChunk("fmt ", 16), RiffChunk("data", 8)}), 2},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Sets the fault after the stream is filled and starts the flag at false, so a reported
    // failure must come from the recogniser.
    auto run = [&](auto&& fault) {
      VectorStream stream(kind.content);
      fault(stream);
      bool failed = false;
      const bool yes = kind.recognize(stream, kRestOfStream, &failed);
      return Answer{yes, failed};
    };
    EXPECT_EQ(run([](VectorStream&) {}), kYes);
    EXPECT_EQ(run([](VectorStream& s) { s.failGetSize = true; }), kFailed);
    EXPECT_EQ(run([](VectorStream& s) { s.failTell = true; }), kFailed);
    // All three contents are longer than 10 bytes by the stream's size, so running dry there is a
    // failure of the stream and not a no.
    EXPECT_EQ(run([](VectorStream& s) { s.readLimit = 10; }), kFailed);
    EXPECT_EQ(run([](VectorStream& s) { s.seeksAllowed = 0; }), kFailed);
    // A failed return to the start keeps the answer and reports the failure.
    EXPECT_EQ(run([&](VectorStream& s) { s.seeksAllowed = kind.skips; }), (Answer{true, true}));
    EXPECT_EQ(run([&](VectorStream& s) { s.position = kind.content.size() + 1; }), kNo);
    EXPECT_EQ(run([&](VectorStream& s) { s.position = kind.content.size(); }), kNo);
    VectorStream broken(kind.content);
    broken.failGetSize = true;
    // The failure pointer is optional, and a null one must be tolerated even on a path that would
    // report through it.
    EXPECT_FALSE(kind.recognize(broken, kRestOfStream, nullptr));
  }
}

// Every corpus file is claimed by its own test and by no other.
TEST(ContentTestsTest, CorpusFilesAreRecognisedByTheirOwnTestOnly) {
  MARIVENT_REQUIRE_CORPUS();
  // The order has to match the kind numbers in groups, which are compared with the index into this
  // array.
  const Recognizer recognizers[] = {RecognizePngStream, RecognizeOggStream, RecognizeWaveStream};
  const struct {
    const char* folder;
    const char* extension;
    int kind;
  } groups[] = {{"pngsuite", ".png", 0}, {"ogg", ".ogg", 1}, {"wav", ".wav", 2}};
  int files = 0;
  for (const auto& group : groups) {
    for (const auto& item : fs::directory_iterator(testing::CorpusDir() / group.folder)) {
      const std::string name = item.path().filename().string();
      // Names beginning with x are PngSuite's corrupted files, which have a test of their own.
      if (item.path().extension() != group.extension || name[0] == 'x') continue;
      const Bytes content = testing::ReadFileBytes(item.path());
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Check(recognizers[k], content), (Answer{k == group.kind, false}))
            << name << " test " << k;
      }
      ++files;
    }
  }
  // Guards against an empty or mostly missing corpus, with which the loops would pass without
  // checking much.
  EXPECT_GT(files, 150);
}

// The corrupted PngSuite files, judged by structure alone (CRCs are not checked).
TEST(PngTestTest, CorruptedPngSuiteFiles) {
  MARIVENT_REQUIRE_CORPUS();
  const struct {
    const char* file;
    bool png;
    const char* why;
  } cases[] = {
      {"xc1n0g08.png", true, "colour type 1 is invalid, but the chunk structure is sound"},
      {"xc9n2c08.png", true, "colour type 9: chunk data is not looked at"},
      {"xcrn0g04.png", false, "signature bytes 4-7 altered (CR-LF damage)"},
      {"xcsn0g01.png", true, "bad IDAT checksum: CRCs are not checked"},
      {"xd0n2c08.png", true, "bit depth 0: chunk data is not looked at"},
      {"xd3n2c08.png", true, "bit depth 3: chunk data is not looked at"},
      {"xd9n2c08.png", true, "bit depth 99: chunk data is not looked at"},
      {"xdtn0g01.png", false, "no IDAT chunk before IEND"},
      {"xhdn0g08.png", true, "bad IHDR checksum: CRCs are not checked"},
      {"xlfn0g04.png", false, "signature with LF in place of CR-LF"},
      {"xs1n0g01.png", false, "first signature byte altered"},
      {"xs2n0g01.png", false, "second signature byte altered"},
      {"xs4n0g01.png", false, "fourth signature byte altered"},
      {"xs7n0g01.png", false, "seventh signature byte altered"},
  };
  for (const auto& c : cases) {
    const Bytes content = testing::ReadFileBytes(testing::CorpusDir() / "pngsuite" / c.file);
    EXPECT_EQ(Check(RecognizePngStream, content), (Answer{c.png, false}))
        << c.file << ": " << c.why;
  }
}

TEST(OggTestTest, CorpusStreamsWithStrayBytes) {
  MARIVENT_REQUIRE_CORPUS();
  for (const auto& item : fs::directory_iterator(testing::CorpusDir() / "ogg")) {
    const Bytes original = testing::ReadFileBytes(item.path());
    Bytes tail26 = original;
    tail26.resize(tail26.size() + 26, 0);
    Bytes tail27 = original;
    tail27.resize(tail27.size() + 27, 0);
    // Without its final byte the last page reaches past the end of the data, which is refused,
    // unlike extra bytes too few for a header.
    Bytes truncated(original.begin(), original.end() - 1);
    EXPECT_EQ(Check(RecognizeOggStream, tail26), kYes) << item.path();
    EXPECT_EQ(Check(RecognizeOggStream, tail27), kNo) << item.path();
    EXPECT_EQ(Check(RecognizeOggStream, truncated), kNo) << item.path();
  }
}

TEST(WaveTestTest, AlteredCorpusFile) {
  MARIVENT_REQUIRE_CORPUS();
  // fmt (16 bytes) at 12, LIST (90) at 36, data at 134.
  const Bytes original = testing::ReadFileBytes(testing::CorpusDir() / "wav" / "pluck-pcm16.wav");
  // The sections below are cut at fixed offsets, so a file laid out differently has to stop the
  // test here.
  ASSERT_EQ(Bytes(original.begin() + 36, original.begin() + 40), (Bytes{'L', 'I', 'S', 'T'}));
  auto Section = [&](std::size_t from, std::size_t to) {
    return Bytes(original.begin() + from, original.begin() + to);
  };
  // Whole sections change places, so the length and the RIFF size field stay as they were and the
  // order of the chunks is what gets refused.
  Bytes listFirst = Section(0, 12);
  Append(listFirst, Section(36, 134));
  Append(listFirst, Section(12, 36));
  Append(listFirst, Section(134, original.size()));
  Bytes dataFirst = Section(0, 12);
  Append(dataFirst, Section(134, original.size()));
  Append(dataFirst, Section(12, 134));
  EXPECT_EQ(Check(RecognizeWaveStream, original), kYes);
  EXPECT_EQ(Check(RecognizeWaveStream, listFirst), kNo);
  EXPECT_EQ(Check(RecognizeWaveStream, dataFirst), kNo);
  EXPECT_EQ(Check(RecognizeWaveStream, Section(0, original.size() - 1)), kNo);
}

}  // namespace
}  // namespace marivent
