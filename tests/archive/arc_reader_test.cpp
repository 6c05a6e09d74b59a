/*
 * Checks which bytes open as an archive, which are refused silently or with a message, and how
 * single entries are decoded from an open reader. Archives come from ArcWriter, whose override
 * fields plant one wrong value at a time, and reach CreateArcReader through a memory stream or a
 * VectorStream that can be told to fail. Extraction then goes by the number an entry has among
 * those kept. The fixture's error context is shared by all openings within a test, and an error
 * left in it fails the next creation, so tables that expect messages clear it before each case. A
 * stream has to outlive the reader made over it.
 */
#include "archive/arc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/arc_format.h"
#include "archive/arc_writer.h"
#include "archive/lzss.h"
#include "archive/lzss_encode.h"
#include "core/bytes.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vector_stream.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::VectorStream;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The same seed gives the same bytes on every platform, since the output of mt19937 is fixed by
// the standard; sizes and failures can be reproduced.
Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// A failed build is recorded and yields no bytes, so the calling test carries on instead of
// dereferencing an empty optional.
Bytes Build(const ArcWriter& writer) {
  std::optional<Bytes> bytes = writer.Build();
  EXPECT_TRUE(bytes);
  return bytes.value_or(Bytes());
}

// Members are destroyed in reverse order, so stream_ goes before the block_ whose address it was
// given. A reader returned by Open is the test's own and must not be used after the next Open,
// which replaces the stream under it.
class ArcReaderTest : public ::testing::Test {
 protected:
  // A reader over bytes, kept alive by the fixture.
  std::unique_ptr<ArcReader> Open(const Bytes& bytes, std::uint64_t length = kRestOfStream) {
    // The copy comes first because assigning to block_ may move its storage, and the stream is
    // given the address of that storage.
    block_ = bytes;
    stream_ = CreateMemoryStream(block_.data(), block_.size(), kAccessRead);
    return CreateArcReader(*stream_, length, *errors_);
  }

  // Gives the message's name with its arguments, such as "OutOfMemoryFor[PurposeIndex,96]", and an
  // empty string when no error is held; ExtractFailures compares successes against that empty
  // string.
  std::string Message() const { return DescribeMessage(errors_->GetMessage()); }

  std::unique_ptr<ErrorContext> errors_ = CreateErrorContext();
  Bytes block_;
  std::unique_ptr<MemoryStream> stream_;
};

// Returned by value, so each test can spoil its own copy through GetEntries() and the setters
// before building it.
ArcWriter TwoEntries() {
  ArcWriter writer;
  writer.AddEntry("a.txt", "first entry");
  writer.AddEntry("b.txt", "second entry");
  return writer;
}

TEST_F(ArcReaderTest, AcceptsAWriterArchive) {
  auto reader = Open(Build(TwoEntries()));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->GetEntryCount(), 2u);
  EXPECT_EQ(reader->GetEntryName(1), "b.txt");
  // Kept entries are numbered from 0, so the count itself is the first number without a name.
  EXPECT_EQ(reader->GetEntryName(2), std::nullopt);
  EXPECT_EQ(reader->GetEntryRawName(0), "a.txt");
  EXPECT_EQ(reader->GetEntry(0)->decodedSize, 11u);
  // Offsets count from the start of the archive: 4 bytes of count and two 32-byte records put the
  // first data byte at 68.
  EXPECT_EQ(reader->GetEntry(0)->dataOffset, 4u + 2 * 32);
  EXPECT_FALSE(errors_->HasError());
  EXPECT_TRUE(DestroyArcReader(std::move(reader), *errors_));
}

// Data that fails a structural check is no archive: no reader, no message.
TEST_F(ArcReaderTest, StructuralRefusalsRecordNothing) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Sizes 0 to 3 are too short for even the 4-byte count.
  for (std::size_t size = 0; size < 4; ++size) cases.push_back({"tiny file", Bytes(size, 1)});
  {
    ArcWriter w = TwoEntries();
    // Only the count in the header changes; both records and their data are still written.
    w.SetCountField(0);
    cases.push_back({"no entries", Build(w)});
    // 0x08000000 * 32 is 2^32, which is 0 in 32 bits: a product taken in that width would make the
    // index look empty and fitting.
    w.SetCountField(0x08000000);  // times 32 overflows
    cases.push_back({"count overflows", Build(w)});
  }
  {
    Bytes b(100, 0);
    // A thousand records need 4 + 32000 bytes, and the file has 100.
    StoreLe32(b.data(), 1000);
    cases.push_back({"index does not fit", b});
  }
  {
    ArcWriter w = TwoEntries();
    w.GetEntries()[1].nameField =
        std::array<std::uint8_t, 20>{};  // complements to 0xFF: no terminator
    cases.push_back({"name without terminator", Build(w)});
  }
  {
    ArcWriter w = TwoEntries();
    // Offset 67 is the last byte of the index, one short of the first offset allowed, 68.
    w.GetEntries()[0].dataOffsetField = 4 + 32 * 2 - 1;
    cases.push_back({"data offset inside the index", Build(w)});
    w.GetEntries()[0].dataOffsetField = 10000;
    cases.push_back({"data offset past the end", Build(w)});
  }
  {
    ArcWriter w = TwoEntries();
    // Entry 1's data is the last in the file, so a single byte more already lies past the end.
    w.GetEntries()[1].storedSizeField =
        static_cast<std::uint32_t>(w.GetEntries()[1].stored.size() + 1);
    cases.push_back({"data runs past the end", Build(w)});
  }
  {
    // Entry 1's data first; it claims a byte of entry 0's, so no entry runs
    // past the end but together they claim one byte more than there is.
    ArcWriter w = TwoEntries();
    w.SetDataOrder({1, 0});
    w.GetEntries()[1].storedSizeField =
        static_cast<std::uint32_t>(w.GetEntries()[1].stored.size() + 1);
    cases.push_back({"entries claim more than the data area", Build(w)});
  }
  {
    ArcWriter w = TwoEntries();
    // One byte more than the 16 that SixteenUnclaimedBytesAreTolerated lets pass.
    w.SetTrailingBytes(17);
    cases.push_back({"17 bytes unclaimed", Build(w)});
  }
  {
    ArcWriter w;
    // Having no stored bytes is what makes an entry empty, even where it claims 5 decoded ones.
    // With both entries dropped nothing is left to read.
    w.AddStoredEntry({.name = "a", .stored = {}, .decodedSize = 5});
    w.AddStoredEntry({.name = "b", .stored = {}, .decodedSize = 0});
    cases.push_back({"every entry empty", Build(w)});
  }
  {
    // An entry that is dropped still has its offset checked.
    ArcWriter w = TwoEntries();
    w.AddStoredEntry({.name = "c", .stored = {}, .decodedSize = 0, .dataOffsetField = 2});
    cases.push_back({"empty entry with an offset inside the index", Build(w)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Open(c.bytes));
    EXPECT_FALSE(errors_->HasError()) << Message();
    // Starts at 1 so that a Tell that leaves it untouched cannot pass for position 0, where a
    // refusal has to leave the stream.
    std::uint64_t position = 1;
    EXPECT_TRUE(stream_->Tell(&position));
    EXPECT_EQ(position, 0u);
  }
}

// The salvage test holds these texts again in its contents map, and the two must agree.
ArcWriter ThreeEntries() {
  ArcWriter writer;
  writer.AddEntry("a.txt", "first entry's text");
  writer.AddEntry("b.txt", "second");
  writer.AddEntry("c.txt", "third and last");
  return writer;
}

// A salvaging read keeps each entry that lies whole inside the archive and
// overlaps no other, and refuses each other entry on its own; what it keeps
// decodes as a strict read would decode it.
TEST_F(ArcReaderTest, SalvageKeepsWholeEntriesAndRefusesTheRestOneByOne) {
  using Refusals = std::vector<std::pair<std::string, EntryFault>>;
  // Both lists are compared as vectors, so kept and refused entries must come out in the order of
  // the index as well as with the right names.
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> kept;
    Refusals refused;
  };
  const Bytes whole = Build(ThreeEntries());
  std::vector<Case> cases;
  cases.push_back({"intact", whole, {"a.txt", "b.txt", "c.txt"}, {}});
  {
    Bytes cut = whole;
    // Three bytes are fewer than the last entry stores, so the entries before it stay whole.
    cut.resize(whole.size() - 3);
    cases.push_back(
        {"cut in the last entry", cut, {"a.txt", "b.txt"}, {{"c.txt", EntryFault::kPastEnd}}});
    // Leaves exactly the count and the three records, 100 bytes: the index is intact, but each
    // entry's data now starts at or beyond the end.
    cut.resize(4 + 3 * 32);
    cases.push_back({"cut after the index",
                     cut,
                     {},
                     {{"a.txt", EntryFault::kPastEnd},
                      {"b.txt", EntryFault::kPastEnd},
                      {"c.txt", EntryFault::kPastEnd}}});
  }
  {
    ArcWriter w = ThreeEntries();
    std::array<std::uint8_t, 20> field;
    field.fill(static_cast<std::uint8_t>(~'x'));  // stored complemented: twenty "x", no end
    w.GetEntries()[1].nameField = field;
    cases.push_back({"a name without its end",
                     Build(w),
                     {"a.txt", "c.txt"},
                     {{std::string(20, 'x'), EntryFault::kNameUnterminated}}});
  }
  {
    ArcWriter w = ThreeEntries();
    // Offset 8 falls into the first record, which covers bytes 4 to 35.
    w.GetEntries()[0].dataOffsetField = 8;
    cases.push_back({"data inside the index",
                     Build(w),
                     {"b.txt", "c.txt"},
                     {{"a.txt", EntryFault::kDataInIndex}}});
  }
  {
    // b claims a's bytes, and the 100 bytes no entry claims keep the strict
    // reading from letting so small an overlap pass: neither can be trusted.
    ArcWriter w = ThreeEntries();
    // 100 is the end of the index and so the place where a's data begins.
    w.GetEntries()[1].dataOffsetField = 4 + 3 * 32;
    w.SetTrailingBytes(100);
    cases.push_back({"two entries on the same bytes",
                     Build(w),
                     {"c.txt"},
                     {{"a.txt", EntryFault::kOverlaps}, {"b.txt", EntryFault::kOverlaps}}});
  }
  {
    // Offsets and sizes whose sum passes 32 bits.
    ArcWriter w = ThreeEntries();
    // The end of this entry is 0x1000000F0, which 32 bits would cut down to 0xF0; the sum has to
    // be taken in a wider type to be judged rightly.
    w.GetEntries()[2].dataOffsetField = 0xFFFFFFF0u;
    w.GetEntries()[2].storedSizeField = 0x100;
    cases.push_back(
        {"absurd offset", Build(w), {"a.txt", "b.txt"}, {{"c.txt", EntryFault::kPastEnd}}});
  }
  {
    ArcWriter w = ThreeEntries();
    w.SetTrailingBytes(100);
    // With no stored bytes this entry is simply dropped: it shows up neither as kept nor as
    // refused, though its offset 2 would fail a strict reading.
    w.AddStoredEntry({.name = "empty", .stored = {}, .decodedSize = 0, .dataOffsetField = 2});
    cases.push_back(
        {"bytes no entry claims, and an empty entry", Build(w), {"a.txt", "b.txt", "c.txt"}, {}});
  }
  const std::map<std::string, Bytes> contents{{"a.txt", Text("first entry's text")},
                                              {"b.txt", Text("second")},
                                              {"c.txt", Text("third and last")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Open is not used here because both readings have to run over the same stream, and Open reads
    // strictly.
    block_ = c.bytes;
    stream_ = CreateMemoryStream(block_.data(), block_.size(), kAccessRead);
    // A strict reading takes only the intact archive. It must also put the stream back, or the
    // salvage below would start in the wrong place.
    EXPECT_EQ(CreateArcReader(*stream_, kRestOfStream, *errors_) != nullptr, c.bytes == whole);
    auto reader = CreateArcReader(*stream_, kRestOfStream, *errors_, IndexReading::kSalvage);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(errors_->HasError()) << Message();
    std::vector<std::string> kept;
    for (std::uint32_t i = 0; i < reader->GetEntryCount(); ++i) {
      kept.push_back(reader->GetEntryName(i).value_or("?"));
      ExtractedEntry entry;
      ASSERT_TRUE(reader->ExtractEntry(i, &entry, *errors_)) << Message();
      // The name just pushed is the key to the expected text, so a kept entry whose number and
      // data had come apart would be caught here.
      EXPECT_EQ(Bytes(entry.buffer.get(), entry.buffer.get() + entry.size),
                contents.at(kept.back()));
    }
    EXPECT_EQ(kept, c.kept);
    Refusals refused;
    for (std::uint32_t k = 0; k < reader->GetRefusedCount(); ++k)
      refused.emplace_back(*reader->GetRefusedName(k), reader->GetRefused(k)->fault);
    EXPECT_EQ(refused, c.refused);
    // The number after the last refusal gives nothing, as an entry number past the end does.
    EXPECT_FALSE(reader->GetRefused(reader->GetRefusedCount()));
    std::uint64_t position = 1;
    EXPECT_TRUE(stream_->Tell(&position));
    EXPECT_EQ(position, 0u);
  }
}

// What no salvage takes: the header's own check still holds.
TEST_F(ArcReaderTest, SalvageStillRefusesWhatHoldsNoIndex) {
  Bytes indexTooLarge(100, 0);
  StoreLe32(indexTooLarge.data(), 1000);
  Bytes cutInIndex = Build(ThreeEntries());
  cutInIndex.resize(4 + 32 + 10);
  // In turn: too short for a count, a count of zero, 1000 records in 100 bytes, and a count of
  // three with 46 bytes. In none of them is there a whole index to salvage from.
  for (const Bytes& bytes : {Bytes{}, Bytes{0, 0, 0, 0, 1, 2}, indexTooLarge, cutInIndex}) {
    block_ = bytes;
    stream_ = CreateMemoryStream(block_.data(), block_.size(), kAccessRead);
    EXPECT_FALSE(CreateArcReader(*stream_, kRestOfStream, *errors_, IndexReading::kSalvage));
    EXPECT_FALSE(errors_->HasError()) << Message();
  }
}

TEST_F(ArcReaderTest, SixteenUnclaimedBytesAreTolerated) {
  ArcWriter writer = TwoEntries();
  writer.SetTrailingBytes(16);
  EXPECT_TRUE(Open(Build(writer)));
  // The same 16 bytes do not count when the length leaves them out.
  writer.SetTrailingBytes(40);
  // Read to the end of the stream, 40 unclaimed bytes are too many. With a length 40 shorter the
  // archive ends at its last entry and nothing is unclaimed.
  const Bytes bytes = Build(writer);
  EXPECT_FALSE(Open(bytes));
  EXPECT_TRUE(Open(bytes, bytes.size() - 40));
}

TEST_F(ArcReaderTest, EmptyEntriesAreDroppedAndTheRestRenumbered) {
  ArcWriter writer;
  writer.AddEntry("first", "1");
  // Two in a row, and one at the end.
  writer.AddStoredEntry({.name = "dropped", .stored = {}, .decodedSize = 0});
  writer.AddStoredEntry({.name = "dropped too", .stored = {}, .decodedSize = 0});
  // This is record 3 in the file but the second entry kept, hence number 1 and the made-up name
  // "noname00001".
  writer.AddEntry("", "third");
  writer.AddEntry("fourth", "4");
  writer.AddStoredEntry({.name = "last", .stored = {}, .decodedSize = 0});
  auto reader = Open(Build(writer));
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->GetEntryCount(), 3u);
  EXPECT_EQ(reader->GetEntryName(0), "first");
  EXPECT_EQ(reader->GetEntryName(1), "noname00001");  // numbered as kept
  EXPECT_EQ(reader->GetEntryRawName(1), "");
  EXPECT_EQ(reader->GetEntryName(2), "fourth");
  ExtractedEntry entry;
  // Number 1 must lead to the data of record 3, not to that of the dropped record 1.
  ASSERT_TRUE(reader->ExtractEntry(1, &entry, *errors_));
  EXPECT_EQ(Bytes(entry.buffer.get(), entry.buffer.get() + entry.size), Text("third"));
}

TEST_F(ArcReaderTest, ArchiveInsideALargerStream) {
  Bytes bytes = Noise(1000, 1);
  const Bytes archive = Build(TwoEntries());
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  const Bytes after = Noise(500, 2);
  bytes.insert(bytes.end(), after.begin(), after.end());
  block_ = bytes;
  stream_ = CreateMemoryStream(block_.data(), block_.size(), kAccessRead);
  // An archive begins where the stream stands when the reader is created, not at the stream's own
  // start.
  ASSERT_TRUE(stream_->Seek(1000, kSeekBegin));

  // The refusal must leave the stream at 1000, as the next call starts reading from there.
  EXPECT_FALSE(CreateArcReader(*stream_, kRestOfStream, *errors_))
      << "500 bytes of rest are unclaimed";
  auto reader = CreateArcReader(*stream_, archive.size(), *errors_);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->GetArchiveStart(), 1000u);
  std::uint64_t position = 0;
  ASSERT_TRUE(stream_->Tell(&position));
  EXPECT_EQ(position, 1000u);

  ExtractedEntry entry;
  // The index was written for an archive standing alone, so its offsets count from 1000 here;
  // reading them as stream positions would land in the noise.
  ASSERT_TRUE(reader->ExtractEntry(1, &entry, *errors_));
  EXPECT_EQ(Bytes(entry.buffer.get(), entry.buffer.get() + entry.size), Text("second entry"));
  EXPECT_TRUE(DestroyArcReader(std::move(reader), *errors_));
  ASSERT_TRUE(stream_->Tell(&position));
  EXPECT_EQ(position, 1000u);
}

// The parallel job's workers extract entries of one reader side by side.
TEST_F(ArcReaderTest, ExtractsOnSeveralThreadsAtOnce) {
  ArcWriter writer;
  std::vector<Bytes> contents;
  // Sizes run from 1000 to 88109 bytes, and each entry has its own seed, so data taken from the
  // wrong entry cannot go unnoticed.
  for (unsigned i = 0; i < 12; ++i) {
    contents.push_back(Noise(1000 + 7919 * i, i));
    ASSERT_TRUE(writer.AddEntry("e" + std::to_string(i), contents.back()));
  }
  const Bytes archive = Build(writer);
  // Declared before the file stream, so that the stream is destroyed first and no longer holds the
  // file when the directory goes.
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "a.arc", archive);
  std::unique_ptr<Stream> file = CreateFileStream();
  ASSERT_TRUE(file->Open((dir.str() + "a.arc").c_str(), kAccessRead, kOpenExisting));
  block_ = archive;
  std::unique_ptr<MemoryStream> memory =
      CreateMemoryStream(block_.data(), block_.size(), kAccessRead);

  for (Stream* stream : {file.get(), static_cast<Stream*>(memory.get())}) {
    std::unique_ptr<ArcReader> reader = CreateArcReader(*stream, kRestOfStream, *errors_);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->ReadsConcurrently());
    // Sized before any thread starts and not resized while they run: each thread writes only to
    // its own element, so no lock is needed.
    std::vector<std::vector<Bytes>> seen(4);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < seen.size(); ++t) {
      // t is captured by value because the loop goes on changing it; the rest may be captured by
      // reference, since the threads are joined before any of it goes away.
      threads.emplace_back([&, t] {
        // Each thread reports into its own context, so the workers share nothing but the reader
        // and its stream.
        std::unique_ptr<ErrorContext> errors = CreateErrorContext();
        seen[t].resize(contents.size());
        // Each thread in another order, so that reads overlap.
        std::vector<unsigned> order(contents.size());
        std::iota(order.begin(), order.end(), 0u);
        std::shuffle(order.begin(), order.end(), std::mt19937(t));
        // A failed extraction leaves its slot empty. As no entry is shorter than 1000 bytes, the
        // comparison after the join then fails.
        for (const unsigned i : order) {
          ExtractedEntry entry;
          if (reader->ExtractEntry(i, &entry, *errors))
            seen[t][i] = Bytes(entry.buffer.get(), entry.buffer.get() + entry.size);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<Bytes>& entries : seen) EXPECT_TRUE(entries == contents);
    EXPECT_TRUE(DestroyArcReader(std::move(reader), *errors_));
  }
  EXPECT_FALSE(VectorStream(archive).ReadsAtPositions()) << "a stream that cannot is read in turn";
}

TEST_F(ArcReaderTest, StreamFailuresRecordTheirMessages) {
  const Bytes archive = Build(TwoEntries());
  struct Case {
    const char* name;
    void (*fault)(VectorStream&);
    const char* message;
  };
  // The seek limits follow the order of opening: the first seek goes to the index, the second
  // returns after it, the third restores the position at the end. Allowing 0, 1 or 2 seeks thus
  // fails each of them in turn. A read limit of kArcCountSize lets the count through and stops the
  // index.
  const Case cases[] = {
      {"size", [](VectorStream& s) { s.failGetSize = true; }, "StreamSizeUnreadable"},
      {"position beyond the size", [](VectorStream& s) { s.tellShift = 100000; },
       "StreamPositionInvalid"},
      // The first seek fails: its message wins over the later restore failures.
      {"every seek", [](VectorStream& s) { s.seeksAllowed = 0; }, "CannotSeekIndex"},
      {"count read", [](VectorStream& s) { s.readLimit = 0; }, "CannotReadHeader"},
      {"index read", [](VectorStream& s) { s.readLimit = kArcCountSize; }, "CannotReadIndex"},
      {"seek back after the index", [](VectorStream& s) { s.seeksAllowed = 1; },
       "StreamNotRestoredIndex"},
      {"seek back at the end", [](VectorStream& s) { s.seeksAllowed = 2; },
       "StreamNotRestoredOpening"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the message of the case before would fail the creation by itself and be
    // compared again.
    errors_->ClearError();
    VectorStream stream(archive);
    c.fault(stream);
    EXPECT_FALSE(CreateArcReader(stream, kRestOfStream, *errors_));
    EXPECT_EQ(Message(), c.message);
  }
}

TEST_F(ArcReaderTest, DestroyReportsAFailedSeekBack) {
  VectorStream stream(Build(TwoEntries()));
  auto reader = CreateArcReader(stream, kRestOfStream, *errors_);
  ASSERT_TRUE(reader);
  // Set only after opening, which needs seeks of its own, so the one that fails is the seek back
  // on closing.
  stream.seeksAllowed = 0;
  EXPECT_FALSE(DestroyArcReader(std::move(reader), *errors_));
  EXPECT_EQ(Message(), "StreamNotRestoredClosing");
  EXPECT_FALSE(DestroyArcReader(nullptr, *errors_));
}

TEST_F(ArcReaderTest, AnEarlierErrorFailsTheCreation) {
  // The archive is sound, so only the error already held can fail the creation, and it must stay
  // in place rather than be replaced.
  errors_->SetError(MessageId::kNoEntryName);
  EXPECT_FALSE(Open(Build(TwoEntries())));
  EXPECT_EQ(Message(), "NoEntryName");
}

TEST_F(ArcReaderTest, MemoryFailures) {
  const Bytes archive = Build(TwoEntries());
  {
    // The filter picks its victim by exact size, so other allocations go on working. The failure
    // lasts until the end of this block, before the message is read.
    ScopedMemAllocFailure failure([](std::size_t size) { return size == sizeof(ArcReader); });
    EXPECT_FALSE(Open(archive));
  }
  EXPECT_EQ(Message(), "OutOfMemoryFor[PurposeReader," + std::to_string(sizeof(ArcReader)) + "]");
  errors_->ClearError();
  {
    // Three index entries: 96 bytes, no size the reader's record could have.
    ScopedMemAllocFailure failure([](std::size_t size) { return size == 96; });
    EXPECT_FALSE(Open(Build(ThreeEntries())));
  }
  EXPECT_EQ(Message(), "OutOfMemoryFor[PurposeIndex,96]");
  errors_->ClearError();
  {
    // A salvaging read's own bookkeeping: a byte for each of three entries.
    Bytes cut = Build(ThreeEntries());
    cut.pop_back();
    block_ = cut;
    stream_ = CreateMemoryStream(block_.data(), block_.size(), kAccessRead);
    ScopedMemAllocFailure failure([](std::size_t size) { return size == 3; });
    EXPECT_FALSE(CreateArcReader(*stream_, kRestOfStream, *errors_, IndexReading::kSalvage));
  }
  // rfind with position 0 tests for a prefix; the size in the message is left open.
  EXPECT_EQ(Message().rfind("OutOfMemoryFor[PurposeIndex,", 0), 0u) << Message();
}

// --- ExtractEntry ---------------------------------------------------------

TEST_F(ArcReaderTest, ExtractedEntryIsAReadOnlyStreamOverItsBuffer) {
  const Bytes data = Noise(5000, 3);
  ArcWriter writer;
  writer.AddEntry("noise.bin", data);
  // Has no content, yet is expected to stay, unlike the entries in
  // EmptyEntriesAreDroppedAndTheRestRenumbered, which have no stored bytes.
  writer.AddEntry("empty.bin", Bytes());
  auto reader = Open(Build(writer));
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->GetEntryCount(), 2u) << "an empty entry is kept";

  ExtractedEntry entry;
  ASSERT_TRUE(reader->ExtractEntry(0, &entry, *errors_));
  ASSERT_EQ(entry.size, data.size());
  std::uint64_t value = 0;
  EXPECT_TRUE(entry.stream->GetSize(&value));
  EXPECT_EQ(value, data.size());
  EXPECT_TRUE(entry.stream->Tell(&value));
  EXPECT_EQ(value, 0u);
  Bytes read(data.size());
  EXPECT_EQ(entry.stream->Read(read.data(), static_cast<std::uint32_t>(read.size())), data.size());
  EXPECT_EQ(read, data);
  EXPECT_EQ(entry.stream->Write("x", 1), 0u);

  ASSERT_TRUE(reader->ExtractEntry(1, &entry, *errors_));
  EXPECT_EQ(entry.size, 0u);
  EXPECT_TRUE(entry.stream->GetSize(&value));
  EXPECT_EQ(value, 0u);
  EXPECT_FALSE(errors_->HasError());
}

TEST_F(ArcReaderTest, ExtractFailures) {
  const Bytes data = Noise(5000, 4);
  const Bytes encoded = LzssEncode(data);
  // The memory cases below tell the source buffer from the destination by size alone, so the two
  // sizes must differ.
  ASSERT_NE(encoded.size(), data.size());
  ArcWriter writer;
  writer.AddEntry("ok.bin", data);
  {
    // The stored bytes decode to 5000, one fewer than promised here.
    ArcWriterEntry shortData{.name = "short.bin", .stored = encoded, .decodedSize = 5001};
    writer.AddStoredEntry(shortData);
  }
  // The cases below address entries by number: 0 is ok.bin, 1 short.bin, 2 and 3 the ones padded
  // with 16 and 17 bytes, 4 huge.bin. Adding an entry in between would shift them.
  for (const std::size_t padding : {16u, 17u}) {
    ArcWriterEntry padded{.name = "padded.bin", .stored = encoded, .decodedSize = 5000};
    padded.stored.resize(padded.stored.size() + padding, 0xAA);
    writer.AddStoredEntry(padded);
  }
  // A group of 17 stored bytes, one of flags and eight references, gives at most 8 * 18 = 144
  // bytes, so some 5600 stored bytes cannot reach even 50000.
  writer.AddStoredEntry({.name = "huge.bin", .stored = encoded, .decodedSize = 0xFFFFFFFF});
  const Bytes archive = Build(writer);
  auto reader = Open(archive);
  ASSERT_TRUE(reader);

  const std::string decodeFailed = "DecodingFailed";
  const std::string memory = "OutOfMemoryFor[";
  struct Case {
    const char* name;
    std::uint32_t index;
    MemAllocFilter failing;
    std::string message;  // empty for success
  };
  const Case cases[] = {
      {"valid", 0, nullptr, ""},
      {"number equal to the count", 5, nullptr, "NoSuchEntryNumber"},
      {"produces one byte too few", 1, nullptr, decodeFailed},
      {"16 bytes left over", 2, nullptr, ""},
      {"17 bytes left over", 3, nullptr, decodeFailed},
      // Refused before its destination is reserved: no large block is asked for.
      {"more than the stored bytes can give", 4, [](std::size_t size) { return size > (1u << 20); },
       decodeFailed},
      {"source memory", 0, [n = encoded.size()](std::size_t size) { return size == n; },
       memory + "PurposeStoredData," + std::to_string(encoded.size()) + "]"},
      {"destination memory", 0, [](std::size_t size) { return size == 5000; },
       memory + "PurposeDecodedData,5000]"},
      {"memory stream", 0, [](std::size_t size) { return size == sizeof(MemoryStream); },
       "CannotCreateEntryStream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_->ClearError();
    ExtractedEntry entry;
    // A stale value, so that a failure has to reset the size and cannot pass by leaving it alone.
    entry.size = 99;
    bool extracted;
    if (c.failing) {
      // Lives only for this one call; the checks that follow allocate normally again.
      ScopedMemAllocFailure failure(c.failing);
      extracted = reader->ExtractEntry(c.index, &entry, *errors_);
    } else {
      extracted = reader->ExtractEntry(c.index, &entry, *errors_);
    }
    EXPECT_EQ(extracted, c.message.empty());
    EXPECT_EQ(Message(), c.message);
    if (extracted) {
      EXPECT_EQ(Bytes(entry.buffer.get(), entry.buffer.get() + entry.size), data);
    } else {
      EXPECT_FALSE(entry.buffer);
      EXPECT_FALSE(entry.stream);
      EXPECT_EQ(entry.size, 0u);
    }
  }
  EXPECT_FALSE(reader->ExtractEntry(0, nullptr, *errors_));
}

// Stored bytes of many times the reader's piece: decoded whole across the
// pieces' seams, and refused when their last piece cannot be read.
TEST_F(ArcReaderTest, ExtractsStoredBytesLargerThanAPiece) {
  Bytes data = Noise(1500 * 1024, 8);
  for (std::size_t i = 0; i < data.size(); i += 7) data[i] = 0;  // references as well as literals
  ArcWriter writer;
  writer.AddEntry("large.bin", data);
  const Bytes archive = Build(writer);
  ASSERT_GT(archive.size(), 1024u * 1024);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "last bytes unreadable" : "whole");
    errors_->ClearError();
    VectorStream stream(archive);
    auto reader = CreateArcReader(stream, kRestOfStream, *errors_);
    ASSERT_TRUE(reader);
    // Set after opening, so count and index are read without trouble. The limit falls inside the
    // only entry's data, so earlier pieces are already decoded when the read fails, and that
    // partial output must not be handed out.
    if (cut) stream.readLimit = archive.size() - 100;
    ExtractedEntry entry;
    EXPECT_EQ(reader->ExtractEntry(0, &entry, *errors_), !cut);
    if (cut) {
      EXPECT_EQ(Message(), "CannotReadStored");
      EXPECT_FALSE(entry.buffer);
    } else {
      ASSERT_EQ(entry.size, data.size());
      EXPECT_TRUE(Bytes(entry.buffer.get(), entry.buffer.get() + entry.size) == data);
    }
  }
}

TEST_F(ArcReaderTest, ExtractStreamFailures) {
  const Bytes archive = Build(TwoEntries());
  struct Case {
    void (*fault)(VectorStream&);
    const char* message;
  };
  const Case cases[] = {
      {[](VectorStream& s) { s.seeksAllowed = 0; }, "CannotSeekEntry"},
      {[](VectorStream& s) { s.readLimit = 0; }, "CannotReadStored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    errors_->ClearError();
    VectorStream stream(archive);
    auto reader = CreateArcReader(stream, kRestOfStream, *errors_);
    ASSERT_TRUE(reader);
    // The reader is opened on a working stream first, so the failure strikes the entry's own seek
    // or read and not the opening.
    c.fault(stream);
    ExtractedEntry entry;
    EXPECT_FALSE(reader->ExtractEntry(0, &entry, *errors_));
    EXPECT_EQ(Message(), c.message);
  }
}

}  // namespace
}  // namespace marivent
