// Why a refused index was refused: archives made by the writer, then cut,
// crafted or replaced by files that are none.
#include "archive/arc_diagnosis.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/arc_reader.h"
#include "archive/arc_writer.h"
#include "fixtures/vector_stream.h"

namespace marivent {
namespace {

using Verdict = ArcDiagnosis::Verdict;

// craft runs once all three entries are in, so it can overwrite fields by entry number, 0 to 2,
// before the bytes are laid out.
std::vector<std::uint8_t> Build(const std::function<void(ArcWriter&)>& craft) {
  ArcWriter writer;
  EXPECT_TRUE(writer.AddEntry("a.txt", "first entry's text"));
  EXPECT_TRUE(writer.AddEntry("b.txt", "second"));
  EXPECT_TRUE(writer.AddEntry("c.txt", "third and last"));
  craft(writer);
  return *writer.Build();
}

TEST(ArcDiagnosisTest, TellsNoArchiveFromTruncatedAndBadEntries) {
  const std::vector<std::uint8_t> whole = Build([](ArcWriter&) {});
  std::vector<std::uint8_t> cut = whole;
  // Five bytes off the end shorten only the last entry's data, so entry 2 alone is bad and the
  // length needed is still that of the whole archive.
  cut.resize(whole.size() - 5);
  std::vector<std::uint8_t> cutInIndex = whole;
  // Keeps the count, the first 32-byte record and ten bytes of the second: 46 bytes, where a count
  // of three calls for an index that ends at 100.
  cutInIndex.resize(4 + 32 + 10);
  // Read as a little-endian count, "plai" is 0x69616C70, far more records than these 29 bytes
  // could hold.
  const std::string text = "plain text, no archive at all";
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    Verdict verdict;
    std::vector<std::uint32_t> bad;
    std::uint64_t needed;  // checked for truncated archives only
  };
  const Case cases[] = {
      {"empty", {}, Verdict::kNotAnArchive, {}, 0},
      {"text", std::vector<std::uint8_t>(text.begin(), text.end()), Verdict::kNotAnArchive, {}, 0},
      {"no entries", {0, 0, 0, 0, 1, 2, 3}, Verdict::kNotAnArchive, {}, 0},
      {"cut inside the index", cutInIndex, Verdict::kNotAnArchive, {}, 0},
      {"cut in the data", cut, Verdict::kTruncated, {2}, whole.size()},
      {"a name without its end",
       Build([](ArcWriter& w) { w.GetEntries()[1].nameField.emplace().fill(0x20); }),
       Verdict::kBadEntries,
       {1},
       0},
      {"data inside the index",
       Build([](ArcWriter& w) { w.GetEntries()[0].dataOffsetField = 8; }),
       Verdict::kBadEntries,
       {0},
       0},
      {"bytes no entry accounts for",
       Build([](ArcWriter& w) { w.SetTrailingBytes(100); }),
       Verdict::kInconsistent,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::VectorStream stream(c.bytes);
    // Only refusals are explained.
    testing::VectorStream again(c.bytes);
    auto errors = CreateErrorContext();
    // The strict reader must refuse the same bytes first. It gets a stream of its own, so the
    // diagnosis starts at position 0 whatever this call did to its stream.
    EXPECT_EQ(CreateArcReader(again, kRestOfStream, *errors), nullptr);
    const ArcDiagnosis diagnosis = DiagnoseArchive(stream, kRestOfStream);
    EXPECT_EQ(diagnosis.verdict, c.verdict);
    EXPECT_EQ(diagnosis.bad, c.bad);
    EXPECT_EQ(diagnosis.length, c.bytes.size());
    if (c.verdict == Verdict::kTruncated) {
      EXPECT_EQ(diagnosis.needed, c.needed);
    }
  }
}

}  // namespace
}  // namespace marivent
