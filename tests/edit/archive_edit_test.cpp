/*
 * Opens archives built in memory, edits their entries and checks what Build or Write gives back.
 * OpenBytes turns bytes into an edit, Built turns the edit back into bytes, and ReadArchiveBytes
 * reads those independently of the edit. An edit keeps the original next to the changes, so
 * entries can be restored by index and unchanged ones keep their stored bytes. Operations answer
 * with a list of refusals, where an empty list means success, and Texts reduces such a list to
 * message keys for comparison.
 */
#include "edit/archive_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/archive_reading.h"
#include "core/bytes.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/native_path.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vector_stream.h"
#include "job/job_fixtures.h"
#include "output/bitmap.h"
#include "output/png_encoder.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Gives null after a non-fatal failure, so callers assert the result before they use it. The
// stream and the error context end with this function, while the edit lives on.
std::unique_ptr<ArchiveEdit> OpenBytes(Bytes& bytes) {
  std::unique_ptr<MemoryStream> stream =
      CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  std::unique_ptr<ArchiveEdit> edit = ArchiveEdit::Open(*stream, kRestOfStream, *errors);
  // A null edit does not imply an error: without one, the bytes were simply not recognised as an
  // archive, so the message is fetched only when HasError says there is one.
  EXPECT_TRUE(edit) << (errors->HasError() ? DescribeMessage(errors->GetMessage())
                                           : "not an archive");
  return edit;
}

// A refused build marks the test as failed but still returns whatever is in the buffer, so a
// comparison after it may fail as well.
Bytes Built(const ArchiveEdit& edit) {
  Bytes out;
  const EditResult refused = edit.Build(&out);
  EXPECT_TRUE(refused.empty()) << (refused.empty() ? "" : DescribeMessage(refused[0].message));
  return out;
}

// Each refusal by its message's key.
std::vector<std::string> Texts(const EditResult& result) {
  // Comparing keys keeps the tests independent of the messages' wording and arguments, and the
  // whole list shows that no further refusal came along.
  std::vector<std::string> texts;
  for (const EditRefusal& refusal : result) texts.emplace_back(MessageRow(refusal.message.id).key);
  return texts;
}

Bytes PngOf(const Bytes& bitmap) {
  VectorStream out;
  EXPECT_TRUE(EncodePngOf(out, bitmap, 1));
  return out.data;
}

// A PNG whose IHDR promises width x height pixels and holds none.
Bytes PngPromising(std::uint32_t width, std::uint32_t height) {
  // The signature is followed by the chunk length 13, which covers two 4-byte sizes and five more
  // bytes. Sizes go in big-endian: 30000 is 0x7530 and becomes 00 00 75 30.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t value : {width, height}) {
    for (const int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  // Five bytes complete the 13 of IHDR and four fill the place of its CRC. No image data follows,
  // so a refusal that names the size can come only from the header.
  for (const std::uint8_t b : {8, 6, 0, 0, 0, 0, 0, 0, 0}) png.push_back(b);
  return png;
}

// Twelve pixels of different colours, so a swapped or shifted pixel shows up. A row is 4 x 3 = 12
// bytes and needs no padding. It is built once and shared, hence const; tests that change it take
// a copy.
const Bytes& Rgb24() {
  static const Bytes bitmap = BitmapBuilder(4, 3, 24)
                                  .PelsPerMeter(3780, 3780)
                                  .Fill([](auto x, auto y) { return x * 0x304050u + y * 0x10u; })
                                  .Build();
  return bitmap;
}

TEST(ArchiveEditTest, UntouchedArchivesBuildBackByteForByte) {
  // Neither an entry that fails to decode nor a name without a file part may stop the archive from
  // being opened and rebuilt unchanged.
  Bytes damaged = MakeArchive({{"ok.txt", ToBytes("fine")},
                               {"broken.bin", ToBytes("cannot be decoded"), true},
                               {"only/", ToBytes("no file part")}});
  for (Bytes* original : {&damaged}) {
    std::unique_ptr<ArchiveEdit> edit = OpenBytes(*original);
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->IsChanged());
    EXPECT_EQ(Built(*edit), *original);
  }
  Bytes rich = MakeRichArchive();
  std::unique_ptr<ArchiveEdit> edit = OpenBytes(rich);
  ASSERT_TRUE(edit);
  EXPECT_EQ(Built(*edit), rich);
  // Edits that come back to the original leave nothing changed.
  const Bytes before(edit->GetEntryData(0).begin(), edit->GetEntryData(0).end());
  // The original content was copied first because GetEntryData returns a view, which need not
  // outlive a replacement.
  EXPECT_TRUE(edit->ReplaceWithBytes(0, ToBytes("other")).empty());
  EXPECT_TRUE(edit->IsChanged());
  // The state follows from the content and not from the number of edits: putting the original
  // bytes back makes the entry kOriginal again.
  EXPECT_TRUE(edit->ReplaceWithBytes(0, before).empty());
  EXPECT_EQ(edit->GetEntryState(0), EntryState::kOriginal);
  EXPECT_EQ(Built(*edit), rich);
}

TEST(ArchiveEditTest, OnlyEditedEntriesChangeAndTheRestKeepTheirStoredBytes) {
  Bytes original = MakeArchive({{"a.txt", ToBytes("first")},
                                {"b.txt", ToBytes("second")},
                                {"c.txt", ToBytes("third")},
                                {"d.txt", ToBytes("fourth")}});
  std::unique_ptr<ArchiveEdit> edit = OpenBytes(original);
  ASSERT_TRUE(edit);
  std::size_t added = 0;
  EXPECT_TRUE(edit->ReplaceWithBytes(1, ToBytes("second, edited")).empty());
  edit->DropEntry(2);
  EXPECT_TRUE(edit->AddEntry(NativePath("new/e.txt"), ToBytes("added"), &added).empty());
  // Added entries are numbered after the original ones, here 0 to 3. Dropping entry 2 does not
  // renumber the others.
  EXPECT_EQ(added, 4u);
  std::size_t undone = 0;
  EXPECT_TRUE(edit->AddEntry("undone.txt", ToBytes("x"), &undone).empty());
  edit->RestoreEntry(undone);  // an added entry undone is gone
  EXPECT_EQ(edit->GetEntryState(1), EntryState::kReplaced);
  EXPECT_EQ(edit->GetEntryState(2), EntryState::kDropped);
  EXPECT_EQ(edit->GetEntryState(4), EntryState::kAdded);
  // The index of an undone addition remains usable and reports kDropped, so indexes handed out
  // earlier keep their meaning.
  EXPECT_EQ(edit->GetEntryState(undone), EntryState::kDropped);
  EXPECT_TRUE(Bytes(edit->GetEntryData(1).begin(), edit->GetEntryData(1).end()) ==
              ToBytes("second, edited"));

  Bytes built = Built(*edit);
  std::vector<std::string> entries;
  for (const ReadBackEntry& entry : ReadArchiveBytes(built))
    entries.push_back(GenericPath(entry.name) + "=" +
                      std::string(entry.data.begin(), entry.data.end()));
  // Originals come first in their old order without the dropped one, then the additions.
  // GenericPath evens out the separator that NativePath chose for the platform.
  EXPECT_EQ(entries, (std::vector<std::string>{"a.txt=first", "b.txt=second, edited",
                                               "d.txt=fourth", "new/e.txt=added"}));
  std::unique_ptr<ArchiveEdit> reread = OpenBytes(built);
  ASSERT_TRUE(reread);
  EXPECT_TRUE(reread->GetOriginal().entries[0].stored == edit->GetOriginal().entries[0].stored);
  // With c.txt gone, d.txt is entry 2 of the new archive but still entry 3 of the edit, whose
  // GetOriginal describes the archive as it was opened.
  EXPECT_TRUE(reread->GetOriginal().entries[2].stored == edit->GetOriginal().entries[3].stored);

  // Undoing every edit gives the original back.
  for (std::size_t i = 0; i < edit->GetEntryCount(); ++i) edit->RestoreEntry(i);
  // The loop also restored entries that had no edit, which must do no harm, and the added ones,
  // which must disappear.
  EXPECT_FALSE(edit->IsChanged());
  EXPECT_EQ(Built(*edit), original);
}

TEST(ArchiveEditTest, NestedArchivesAreEditedInPlace) {
  Bytes rich = MakeRichArchive();
  std::unique_ptr<ArchiveEdit> edit = OpenBytes(rich);
  ASSERT_TRUE(edit);
  // The entry count stands for "not found", so the assertion after the loop catches an archive
  // without a nested one before the index is used.
  std::size_t innerIndex = edit->GetEntryCount();
  for (std::size_t i = 0; i < edit->GetEntryCount(); ++i) {
    if (edit->GetNested(i) != nullptr) innerIndex = i;
  }
  ASSERT_LT(innerIndex, edit->GetEntryCount());
  EXPECT_EQ(edit->GetNested(0), nullptr);
  ArchiveEdit* inner = edit->GetNested(innerIndex);
  ArchiveEdit* deeper = inner->GetNested(1);
  ASSERT_NE(deeper, nullptr);
  EXPECT_TRUE(deeper->ReplaceWithBytes(0, ToBytes("edited two levels down")).empty());
  EXPECT_TRUE(edit->IsChanged());
  // A change inside a nested archive shows in the parent's IsChanged but not in the state of the
  // entry holding it. Code that looks for changes by entry state alone would miss it.
  EXPECT_EQ(edit->GetEntryState(innerIndex), EntryState::kOriginal);

  // Each level is read back from the bytes of the one above, which proves that the edit was
  // carried up through both enclosing archives.
  const std::vector<ReadBackEntry> outer = ReadArchiveBytes(Built(*edit));
  const std::vector<ReadBackEntry> innerBack = ReadArchiveBytes(outer[innerIndex].data);
  ASSERT_EQ(innerBack.size(), 2u);
  const std::vector<ReadBackEntry> deeperBack = ReadArchiveBytes(innerBack[1].data);
  ASSERT_EQ(deeperBack.size(), 1u);
  EXPECT_TRUE(deeperBack[0].data == ToBytes("edited two levels down"));

  // An archive emptied of every entry is left out of its parent.
  deeper->DropEntry(0);
  // The inner archive had two entries and keeps one. Only a nested archive vanishes this way; a
  // top-level edit without entries is refused with GivesNoEntry.
  EXPECT_EQ(ReadArchiveBytes(ReadArchiveBytes(Built(*edit))[innerIndex].data).size(), 1u);
  // Undoing the nested archive's entry undoes what is inside it.
  edit->RestoreEntry(innerIndex);
  EXPECT_FALSE(edit->IsChanged());
  EXPECT_EQ(Built(*edit), rich);
}

TEST(ArchiveEditTest, ImagesGoBackInTheirBitmapsForm) {
  Bytes original = MakeArchive({{"pic.bmp", Rgb24()}, {"t.txt", ToBytes("text")}});
  std::unique_ptr<ArchiveEdit> edit = OpenBytes(original);
  ASSERT_TRUE(edit);
  // The same pixels, as PNG: nothing changes.
  EXPECT_TRUE(edit->ReplaceWithImage(0, PngOf(Rgb24()), {}).empty());
  EXPECT_EQ(edit->GetEntryState(0), EntryState::kOriginal);

  Bytes changed = Rgb24();
  // Flipping the bits of the first byte after the headers changes one pixel for certain and leaves
  // the header fields alone.
  changed[kBitmapHeadersSize] ^= 0xFF;
  // The same picture as PNG and as bitmap must end in identical entry bytes, whichever format was
  // handed in.
  for (const Bytes& file : {PngOf(changed), changed}) {
    ASSERT_TRUE(edit->ReplaceWithImage(0, file, {}).empty());
    ASSERT_EQ(edit->GetEntryState(0), EntryState::kReplaced);
    const std::span<const std::uint8_t> data = edit->GetEntryData(0);
    // The 24-bit form and its resolution fields, with the new pixels.
    EXPECT_EQ(LoadLe16(data.data() + kFileHeaderSize + kBiBitCount), 24);
    EXPECT_EQ(LoadLe32(data.data() + kFileHeaderSize + kBiXPelsPerMeter), 3780u);
    EXPECT_TRUE(Bytes(data.begin(), data.end()) == changed);
  }
}

TEST(ArchiveEditTest, ImagesThatDoNotFitAreRefusedFromTheirHeaders) {
  // 64 bytes of RLE promising 30000 x 30000: decoding it would take gigabytes.
  const Bytes rleBomb =
      BitmapBuilder(30000, 30000, 8).Compression(kBiRle8).PixelData({0, 1}).Build();
  const Bytes larger = BitmapBuilder(5, 3, 24).Build();
  const Bytes png = PngOf(Rgb24());
  struct Case {
    const char* what;
    std::size_t index;
    Bytes file;
    ImageReplaceOptions options;
    const char* refusal;
  };
  // The order of checks matters: the pixel limit comes before the size comparison, so the RLE bomb
  // gives EditOverPixelLimit even where resizing is not allowed. The limit of 14 is just below the
  // 5 x 3 = 15 pixels of the larger bitmap. The cut PNG keeps its 8-byte signature, so it is taken
  // for a PNG and then found unreadable.
  const Case cases[] = {
      {"RLE bomb", 0, rleBomb, {}, "EditOverPixelLimit"},
      {"RLE bomb, resize allowed", 0, rleBomb, {.allowResize = true}, "EditOverPixelLimit"},
      {"PNG bomb", 0, PngPromising(30000, 30000), {.allowResize = true}, "EditOverPixelLimit"},
      {"PNG of another size", 0, PngPromising(5, 3), {}, "OtherSize"},
      {"bitmap of another size", 0, larger, {}, "OtherSize"},
      {"below a lower limit",
       0,
       larger,
       {.allowResize = true, .maxPixels = 14},
       "EditOverPixelLimit"},
      {"not an image", 0, ToBytes("plain text, no image"), {}, "NeitherPngNorBitmap"},
      {"a cut PNG", 0, Bytes(png.begin(), png.begin() + 12), {}, "NotReadableAsPng"},
      {"not a bitmap entry", 1, Rgb24(), {}, "OriginalNotBitmap"},
      {"no such entry", 7, Rgb24(), {}, "NoEntryOfIndex"},
  };
  Bytes original = MakeArchive({{"pic.bmp", Rgb24()}, {"t.txt", ToBytes("text")}});
  std::unique_ptr<ArchiveEdit> edit = OpenBytes(original);
  ASSERT_TRUE(edit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Texts(edit->ReplaceWithImage(c.index, c.file, c.options)),
              std::vector<std::string>{c.refusal});
    // The cases share one edit, so a refusal that left something behind would also spoil those
    // after it.
    EXPECT_FALSE(edit->IsChanged());
  }
  const EditResult bomb = edit->ReplaceWithImage(0, rleBomb, {});
  // The message carries the size found and the default limit: 30000 x 30000 is 900000000 pixels,
  // against 268435456, or 16384 x 16384.
  EXPECT_EQ(bomb[0].message.arguments, (std::vector<MessageArgument>{"30000x30000", "268435456"}));
}

TEST(ArchiveEditTest, NamesAndArchivesThatCannotBeStoredAreRefused) {
  std::unique_ptr<ArchiveEdit> edit = ArchiveEdit::CreateEmpty();
  EXPECT_EQ(Texts(edit->AddEntry("12345678901234567890", ToBytes("x"))),
            std::vector<std::string>{"NameTooLong"});
  EXPECT_EQ(Texts(edit->AddEntry("smile\xf0\x9f\x98\x80", ToBytes("x"))),
            std::vector<std::string>{"NameNotCp932"});
  // Refused additions leave no entry behind, which is why the build that follows has nothing to
  // store.
  EXPECT_EQ(edit->GetEntryCount(), 0u);
  Bytes out;
  EXPECT_EQ(Texts(edit->Build(&out)), std::vector<std::string>{"GivesNoEntry"});
}

TEST(ArchiveEditTest, WritingReplacesOnlyWhenAskedAndLeavesNothingOnAStop) {
  TempDir dir;
  std::unique_ptr<ArchiveEdit> edit = ArchiveEdit::CreateEmpty();
  ASSERT_TRUE(edit->AddEntry("a.txt", ToBytes("a")).empty());
  const std::string target = dir.str() + "out.arc";
  // A folder as target gets its own refusal instead of Exists, although replacing was not asked
  // for either.
  EXPECT_EQ(Texts(edit->Write(dir.str(), false)), std::vector<std::string>{"OutputIsFolder"});
  EXPECT_TRUE(edit->Write(target, false).empty());
  EXPECT_EQ(ReadArchive(target).size(), 1u);
  ASSERT_TRUE(edit->AddEntry("b.txt", ToBytes("b")).empty());
  EXPECT_EQ(Texts(edit->Write(target, false)), std::vector<std::string>{"Exists"});
  // The callback returns false to stop the write. Replacing is allowed here, so the old file with
  // its single entry must survive a write that had permission to overwrite it.
  EXPECT_EQ(Texts(edit->Write(target, true, [] { return false; })),
            std::vector<std::string>{"StoppedBeforeComplete"});
  EXPECT_EQ(ReadArchive(target).size(), 1u);
  EXPECT_TRUE(edit->Write(target, true).empty());
  EXPECT_EQ(ReadArchive(target).size(), 2u);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir.path()))
    names.push_back(item.path().filename().string());
  // After a stopped write and two finished ones the target is alone in the folder, so no temporary
  // file was left next to it.
  EXPECT_EQ(names, std::vector<std::string>{"out.arc"});
}

}  // namespace
}  // namespace marivent
