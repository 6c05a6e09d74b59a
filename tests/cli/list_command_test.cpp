/*
 * Runs "marivent list" on small archives built in a temporary folder and checks its output, its
 * messages on stderr and its exit status. ArcWriter makes each archive, and the same writer's
 * entries give the expected sizes, so the encoder's results need not be written down. Table output
 * goes through ParseTables and is compared as Row values made by RowOf; --json output is parsed
 * and checked by ExpectJsonEntries. InnerWriter and OuterWriter give the nested archive that
 * several tests share, with one entry that fails to decode and so turns the status to 1. The last
 * tests need POSIX devices, pipes and terminals.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <sstream>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "cli/program_runner.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/native_path.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

using testing::RunMarivent;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// A failed build is recorded as a test failure and gives empty bytes, so the caller goes on
// without reading an empty optional.
Bytes Build(const ArcWriter& writer) {
  std::optional<Bytes> bytes = writer.Build();
  EXPECT_TRUE(bytes);
  return bytes.value_or(Bytes());
}

// One row of the table as the columns' positions in the header cut it:
// index, size and stored end where their headings end, kind starts where its
// heading starts, and the name (indented by depth) begins below "name". A
// row out of line does not come apart into the right fields.
struct Row {
  // The first four are trimmed of blanks; name keeps its leading ones, since they show the depth.
  std::string index, size, stored, kind, name;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; a failed
// comparison then prints rows as {0|5|6|data|a.txt} rather than raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.index << "|" << row.size << "|" << row.stored << "|" << row.kind << "|"
       << row.name << "}";
}

// Strips spaces only. Text of nothing but spaces returns early, because substr at npos would
// throw.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The line naming the archive, its rows with nested ones in line, and the closing line of counts.
struct Table {
  std::string title;
  std::vector<Row> rows;
  std::string totals;
};

// The tables of a listing, one per archive, split by the header's columns.
std::vector<Table> ParseTables(const std::string& out) {
  std::vector<Table> tables;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Blank lines separate the tables, so the first line with text after them is a title and the
    // one after it the header.
    if (line.empty()) continue;
    Table table{line, {}, ""};
    std::string header;
    std::getline(lines, header);
    // Right-aligned columns are cut at the end of their heading, left-aligned ones at its start.
    // With a header "index  size  stored  kind  name", index ends at 5 and size at 7 + 4 = 11, so
    // a row's size is the 6 characters from 5.
    const std::size_t indexEnd = header.find("index") + 5;
    const std::size_t sizeEnd = header.find("size") + 4;
    const std::size_t storedEnd = header.find("stored") + 6;
    const std::size_t kindStart = header.find("kind");
    const std::size_t nameStart = header.find("name");
    EXPECT_EQ(header.rfind("index", 0), 0u) << header;
    // Rows run until the totals line, which says "entry" for one and "entries" otherwise, or until
    // a blank line or the end of the output.
    while (std::getline(lines, line) && !line.empty() &&
           line.find(" entries, ") == std::string::npos &&
           line.find(" entry, ") == std::string::npos) {
      // substr throws when it starts past the end of the line, so a row that does not reach the
      // name column is reported and skipped before it is cut.
      if (line.size() < nameStart) {
        ADD_FAILURE() << "short row: " << line;
        continue;
      }
      table.rows.push_back(
          {Trim(line.substr(0, indexEnd)), Trim(line.substr(indexEnd, sizeEnd - indexEnd)),
           Trim(line.substr(sizeEnd, storedEnd - sizeEnd)),
           Trim(line.substr(kindStart, nameStart - kindStart)), line.substr(nameStart)});
      // Numbers end at their heading's end; nothing spills to the left of a column.
      EXPECT_NE(line[indexEnd - 1], ' ') << line;
      EXPECT_NE(line[sizeEnd - 1], ' ') << line;
      EXPECT_NE(line[storedEnd - 1], ' ') << line;
      // A stored size running past its heading would put a digit here, next to the kind.
      EXPECT_EQ(line[kindStart - 1], ' ') << line;
    }
    // The loop above stopped at this line without taking it as a row.
    table.totals = line;
    tables.push_back(std::move(table));
  }
  return tables;
}

// The size after decoding, as the writer has it; for bad.bin that is just the 5 it was given.
std::string Decoded(const ArcWriter& writer, std::size_t k) {
  return std::to_string(writer.GetEntries()[k].decodedSize);
}
// The length of the entry's data as it lies in the archive.
std::string Stored(const ArcWriter& writer, std::size_t k) {
  return std::to_string(writer.GetEntries()[k].stored.size());
}
// k is the entry's place in its own archive, so nested rows count from 0 again. Each level of
// depth puts two spaces before the name: depth 1 gives "  a.txt".
Row RowOf(const ArcWriter& writer, std::size_t k, const std::string& kind, const std::string& name,
          int depth = 0) {
  return {std::to_string(k), Decoded(writer, k), Stored(writer, k), kind,
          std::string(static_cast<std::size_t>(depth) * 2, ' ') + name};
}

// A text and another nested archive.
ArcWriter InnerWriter() {
  // Returns the writer rather than bytes, so that a test can ask it for sizes. Calls must give
  // equal entries: expected rows come from one writer while the archive listed holds the bytes of
  // another.
  ArcWriter innermost;
  innermost.AddEntry("deep.txt", "deep");
  ArcWriter inner;
  inner.AddEntry("a.txt", "aaaa");
  inner.AddEntry("most.arc", Build(innermost));
  return inner;
}

// AddStoredEntry takes the data as it is given: bad.bin claims 5 bytes, but its two stored bytes
// do not decode to them. The last name is in Shift-JIS bytes, which the listing has to show as
// UTF-8.
ArcWriter OuterWriter() {
  ArcWriter outer;
  outer.AddEntry("readme.txt", "hello");
  outer.AddEntry("inner.arc", Build(InnerWriter()));
  outer.AddStoredEntry({.name = "bad.bin", .stored = {0xFF, 'x'}, .decodedSize = 5});
  outer.AddEntry("sub/\x93\xfa\x96\x7b.txt", "nihon");  // 日本
  return outer;
}

TEST(ListCommandTest, AlignedColumnsNestedEntriesAndTotals) {
  const ArcWriter outer = OuterWriter();
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "outer.arc", Build(outer));

  const auto result = RunMarivent({"list", "outer.arc"}, dir.str());
  const std::vector<Table> tables = ParseTables(result.out);
  ASSERT_EQ(tables.size(), 1u) << result.out;
  EXPECT_EQ(tables[0].title, "outer.arc");
  const ArcWriter inner = InnerWriter();
  // A nested archive's rows follow its own row at once, before the next entry of the outer one.
  // The deep.txt row is written out, since its writer is local to InnerWriter: 4 bytes, 5 as
  // stored, two levels down.
  const std::vector<Row> expected = {
      RowOf(outer, 0, "data", "readme.txt"),
      RowOf(outer, 1, "arc", "inner.arc"),
      RowOf(inner, 0, "data", "a.txt", 1),
      RowOf(inner, 1, "arc", "most.arc", 1),
      {"0", "4", "5", "data", "    deep.txt"},
      {"2", "5", "2", "error", "bad.bin"},
      RowOf(outer, 3, "data", testing::NativePath("sub/日本.txt")),
  };
  EXPECT_EQ(tables[0].rows, expected) << result.out;
  // The totals cover the outer archive's own four entries, although seven rows are shown: nested
  // entries are already inside inner.arc's sizes. bad.bin counts with the size it claims.
  std::uint64_t decoded = 0, stored = 0;
  for (const auto& entry : outer.GetEntries()) {
    decoded += entry.decodedSize;
    stored += entry.stored.size();
  }
  EXPECT_EQ(tables[0].totals, "4 entries, " + std::to_string(decoded) + " decoded, " +
                                  std::to_string(stored) + " stored");
  EXPECT_EQ(result.err, "marivent: outer.arc/bad.bin: LZSS decoding failed\n");
  // One entry that cannot be decoded makes the status 1, even though the table is complete.
  EXPECT_EQ(result.status, 1);
}

// Sizes for reading: bytes below 1 KiB, then one decimal of the largest unit
// that keeps the number at 1 or more.
TEST(ListCommandTest, HumanReadableSizes) {
  // The sizes sit at the edges of the rule: 1023 is the last plain number of bytes, 1536 / 1024 is
  // 1.5 KiB, and 3 * 1024 * 1024 is exactly 3.0 MiB.
  ArcWriter writer;
  writer.AddEntry("small", std::string(1023, 's'));
  writer.AddEntry("kib", std::string(1536, 'k'));
  writer.AddEntry("mib", std::string(3 * 1024 * 1024, 'm'));
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "sizes.arc", Build(writer));
  for (const char* option : {"-h", "--human-readable"}) {
    const auto result = RunMarivent({"list", option, "sizes.arc"}, dir.str());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<Table> tables = ParseTables(result.out);
    ASSERT_EQ(tables.size(), 1u) << result.out;
    ASSERT_EQ(tables[0].rows.size(), 3u);
    EXPECT_EQ(tables[0].rows[0].size, "1023");
    EXPECT_EQ(tables[0].rows[1].size, "1.5 KiB");
    EXPECT_EQ(tables[0].rows[2].size, "3.0 MiB");
    // Together 3,148,287 bytes, about 3.002 MiB, shown as 3.0. The comparison stops before the
    // stored total, which depends on the encoder.
    EXPECT_EQ(tables[0].totals.rfind("3 entries, 3.0 MiB decoded, ", 0), 0u) << tables[0].totals;
  }
}

// What --json says of each entry, compared with what the writer stored.
void ExpectJsonEntries(const nlohmann::json& entries, const ArcWriter& writer,
                       const std::vector<std::string>& kinds) {
  // These two assertions return from this helper alone, before the loop could index past either
  // list. kinds must hold one item per entry of the writer.
  ASSERT_TRUE(entries.is_array());
  ASSERT_EQ(entries.size(), writer.GetEntries().size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(entries[k]["index"], k);
    EXPECT_EQ(entries[k]["size"], writer.GetEntries()[k].decodedSize);
    EXPECT_EQ(entries[k]["stored"], writer.GetEntries()[k].stored.size());
    EXPECT_EQ(entries[k]["kind"], kinds[k]);
    // The optional fields follow the kind: an archive carries its own "entries", a failed entry an
    // "error", and other kinds neither.
    EXPECT_EQ(entries[k].contains("entries"), kinds[k] == "arc");
    EXPECT_EQ(entries[k].contains("error"), kinds[k] == "error");
  }
}

TEST(ListCommandTest, JsonDescribesTheArchive) {
  const ArcWriter outer = OuterWriter();
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "outer.arc", Build(outer));
  // The second input is the folder "in", so the document has to hold one object for the archive
  // found inside it.
  testing::WriteFileBytes(dir.path() / "in/second.arc", Build(InnerWriter()));
  const auto result = RunMarivent({"list", "--json", "outer.arc", "in"}, dir.str());
  EXPECT_EQ(result.status, 1);  // bad.bin
  const nlohmann::json document = nlohmann::json::parse(result.out);
  ASSERT_TRUE(document.is_array());
  ASSERT_EQ(document.size(), 2u);
  EXPECT_EQ(document[0]["path"], "outer.arc");
  const nlohmann::json& entries = document[0]["entries"];
  ExpectJsonEntries(entries, outer, {"data", "arc", "error", "data"});
  EXPECT_EQ(entries[0]["name"], "readme.txt");
  EXPECT_EQ(entries[2]["error"], "LZSS decoding failed");
  EXPECT_EQ(entries[3]["name"], testing::NativePath("sub/日本.txt"));
  // Nested archives are nested objects here, not indented rows, so the same helper checks the
  // inner level against its own writer.
  ExpectJsonEntries(entries[1]["entries"], InnerWriter(), {"data", "arc"});
  EXPECT_EQ(entries[1]["entries"][1]["entries"][0]["name"], "deep.txt");
  // A folder's archives by their paths below the folder as given.
  EXPECT_EQ(document[1]["path"], testing::NativePath("in/second.arc"));
  ExpectJsonEntries(document[1]["entries"], InnerWriter(), {"data", "arc"});
}

TEST(ListCommandTest, JsonNamesEveryInputThatIsNoArchive) {
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "a.arc", Build(InnerWriter()));
  testing::WriteFileBytes(dir.path() / "notes.txt", {'h', 'i'});
  // A missing file before the others: after an archive it would name entries.
  const auto result = RunMarivent({"list", "--json", "gone.arc", "notes.txt", "a.arc"}, dir.str());
  EXPECT_EQ(result.status, 1);
  const nlohmann::json document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document.size(), 3u) << result.out;
  EXPECT_EQ(document[0]["path"], "gone.arc");
  // Only the start is compared, as the rest is the system's own wording of the failure.
  EXPECT_EQ(document[0]["error"].get<std::string>().rfind("cannot open the file: ", 0), 0u);
  EXPECT_FALSE(document[0].contains("entries"));
  // Comparing the whole object also shows that it has no further fields, "entries" among them.
  EXPECT_EQ(document[1], nlohmann::json({{"path", "notes.txt"}, {"error", "not an archive"}}));
  EXPECT_TRUE(document[2].contains("entries"));
  // The same failures on stderr, one line each.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
}

// With --salvage, what the read refused is in the document too, each entry
// with its place in the index, its fields and its fault, for a script to use.
TEST(ListCommandTest, JsonSalvageNamesTheRefusedEntries) {
  ArcWriter writer;
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    ASSERT_TRUE(writer.AddEntry(name, std::string("contents of ") + name));
  TempDir dir;
  // whole.arc has to be written before the offset below is changed, because the same writer then
  // makes the damaged archive.
  testing::WriteFileBytes(dir.path() / "whole.arc", Build(writer));
  const std::vector<ArcWriterEntry>& entries = writer.GetEntries();
  const auto stored = [&](std::size_t i) { return entries[i].stored.size(); };
  // Where c's data starts: 4 bytes and three index records of 32 make 100, then the data of a and
  // b. The offset 8 given to b below lies within those 100 bytes.
  const std::size_t cOffset = 4 + 3 * 32 + stored(0) + stored(1);
  writer.GetEntries()[1].dataOffsetField = 8;  // inside the index
  Bytes damaged = Build(writer);
  // c's data is the last in the file, so cutting 3 bytes shortens c alone and leaves a readable.
  damaged.resize(damaged.size() - 3);  // c runs past the end
  testing::WriteFileBytes(dir.path() / "cut.arc", damaged);

  const auto result = RunMarivent({"list", "--json", "--salvage", "cut.arc"}, dir.str());
  EXPECT_EQ(result.status, 1);
  const nlohmann::json document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document.size(), 1u) << result.out;
  // "position" is the place in the archive's index, so b and c keep 1 and 2 although they are not
  // in "entries". The size 17 is "contents of " with 12 characters plus a name of 5. Each inner
  // list of pairs becomes a JSON object, and the outer list, holding objects, an array.
  const nlohmann::json refused = {
      {{"position", 1},
       {"name", "b.txt"},
       {"size", 17},
       {"stored", stored(1)},
       {"offset", 8},
       {"fault", "data-in-index"},
       {"error", "damaged index entry: its data would lie inside the index"}},
      {{"position", 2},
       {"name", "c.txt"},
       {"size", 17},
       {"stored", stored(2)},
       {"offset", cOffset},
       {"fault", "past-end"},
       {"error", "truncated: its data runs past the end of the file"}}};
  EXPECT_EQ(document[0]["refused"], refused) << result.out;
  ASSERT_EQ(document[0]["entries"].size(), 1u);
  EXPECT_EQ(document[0]["entries"][0]["name"], "a.txt");
  // Each is said on stderr as well, as without --json.
  EXPECT_EQ(result.err,
            "marivent: cut.arc/b.txt: damaged index entry: its data would lie inside the index\n"
            "marivent: cut.arc/c.txt: truncated: its data runs past the end of the file\n");

  // An archive read whole has none; without --salvage the field is not there.
  const auto whole = RunMarivent({"list", "--json", "--salvage", "whole.arc"}, dir.str());
  EXPECT_EQ(whole.status, 0) << whole.err;
  // An empty array says that salvage looked and refused nothing; a missing field says that it was
  // not asked for.
  EXPECT_EQ(nlohmann::json::parse(whole.out)[0]["refused"], nlohmann::json::array());
  const auto strict = RunMarivent({"list", "--json", "whole.arc"}, dir.str());
  EXPECT_FALSE(nlohmann::json::parse(strict.out)[0].contains("refused"));
}

// The views point into the caller's temporary strings, which live until the whole call expression
// ends; the bytes are copied out before that.
Bytes Concat(std::initializer_list<std::string_view> parts) {
  Bytes out;
  for (std::string_view part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The smallest forms the content tests accept: a PNG with IHDR, IDAT and
// IEND (CRCs are not checked), one Ogg page, a RIFF-WAVE with fmt and data.
Bytes MinimalPng() {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes, where a plain C string would end at the first. IHDR has the
  // length 0x0d = 13, so 13 bytes of data and 4 of CRC follow; IDAT and IEND have length 0 and a
  // CRC only.
  return Concat({"\x89PNG\r\n\x1a\n"s, "\0\0\0\x0dIHDR"s, std::string(13 + 4, '\0'),
                 "\0\0\0\0IDAT"s, std::string(4, '\0'), "\0\0\0\0IEND"s, std::string(4, '\0')});
}
Bytes MinimalOgg() {
  using namespace std::string_literals;
  // 5 + 21 bytes bring the header to its segment count at byte 26: one segment, of 3 bytes. "abc"
  // needs its own literal, because a, b and c are hex digits and would be read into the \x03
  // before them.
  return Concat({"OggS\0"s, std::string(21, '\0'), "\x01\x03"s, "abc"s});
}
Bytes MinimalWave() {
  using namespace std::string_literals;
  // The RIFF size 0x24 = 36 counts what follows it: 4 for WAVE, 8 + 16 for fmt, and 8 for the
  // header of an empty data chunk.
  return Concat({"RIFF\x24\0\0\0WAVE"s, "fmt \x10\0\0\0"s, std::string(16, '\0'), "data\0\0\0\0"s});
}

// The first four names share the extension .dat, so their kinds can come only from the bytes.
// Content of no known form is "data" and no error, hence status 0.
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
  const std::vector<Table> tables = ParseTables(result.out);
  ASSERT_EQ(tables.size(), 1u) << result.out;
  EXPECT_EQ(tables[0].rows,
            (std::vector<Row>{RowOf(writer, 0, "png", "a.dat"), RowOf(writer, 1, "ogg", "b.dat"),
                              RowOf(writer, 2, "wav", "c.dat"), RowOf(writer, 3, "bmp", "d.dat"),
                              RowOf(writer, 4, "data", "e.png")}));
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
  // The rows are named once here, so that each case below lists just the ones it expects, in the
  // order of the listing.
  const Row readme = RowOf(outer, 0, "data", "readme.txt");
  const Row inner = RowOf(outer, 1, "arc", "inner.arc");
  const Row innerA = RowOf(InnerWriter(), 0, "data", "a.txt", 1);
  const Row most = RowOf(InnerWriter(), 1, "arc", "most.arc", 1);
  const Row deep = {"0", "4", "5", "data", "    deep.txt"};
  const Row bad = {"2", "5", "2", "error", "bad.bin"};
  const Row bitmap = RowOf(outer, 3, "bmp", testing::NativePath("bg/a.bmp"));
  struct Case {
    std::vector<std::string> options;
    std::vector<Row> rows;
    int status;
  };
  // An archive's row stays when something inside it is taken, so *.txt shows inner.arc and
  // most.arc too. Patterns match the path through nested archives, * crosses its levels, and BG
  // matches bg in any case with what lies below. A final slash asks for a folder, so "readme.txt/"
  // matches nothing and makes the status 1. Excluding an archive drops its contents as well.
  const Case cases[] = {
      // bad.bin is decoded to see whether it holds text files; its failure is not shown.
      {{"--include", "*.txt"}, {readme, inner, innerA, most, deep}, 0},
      {{"--include", "inner.arc/a.txt"}, {inner, innerA}, 0},
      {{"--include", "*/deep.txt", "--include", "BG"}, {inner, most, deep, bitmap}, 0},
      {{"--include", "bg/", "--include", "readme.txt/"}, {bitmap}, 1},  // readme.txt is no folder
      {{"--exclude", "inner.arc", "--exclude", "*.txt"}, {bad, bitmap}, 1},
      {{"--exclude", "*/most.arc"}, {readme, inner, innerA, bad, bitmap}, 1},
      {{"--include", "bad.bin"}, {bad}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("outer.arc");
    const auto result = RunMarivent(args, dir.str());
    const std::vector<Table> tables = ParseTables(result.out);
    ASSERT_EQ(tables.size(), 1u) << result.out;
    EXPECT_EQ(tables[0].rows, c.rows);
    EXPECT_EQ(result.status, c.status) << result.err;
  }
  // A pattern that takes nothing is named on stderr and counts as a failure, so a mistyped one is
  // noticed.
  const auto unmatched = RunMarivent({"list", "--include", "*.png", "outer.arc"}, dir.str());
  EXPECT_EQ(unmatched.err, "marivent: *.png: matched no entry\n");
  EXPECT_EQ(unmatched.status, 1);
}

TEST(ListCommandTest, GoesOnAfterFilesThatAreNoArchives) {
  TempDir dir;
  ArcWriter writer;
  writer.AddEntry("x", "x");
  testing::WriteFileBytes(dir.path() / "good.arc", Build(writer));
  testing::WriteFileBytes(dir.path() / "text.txt", {'h', 'i', '\n'});
  const auto result =
      RunMarivent({"list", "missing.arc", "text.txt", dir.str() + "good.arc"}, dir.str());
  const std::vector<Table> tables = ParseTables(result.out);
  ASSERT_EQ(tables.size(), 1u) << result.out;
  // The title repeats the input as it was given, here with the folder's full path.
  EXPECT_EQ(tables[0].title, dir.str() + "good.arc");
  EXPECT_EQ(tables[0].rows, (std::vector<Row>{RowOf(writer, 0, "data", "x")}));
  EXPECT_EQ(result.err.rfind("marivent: missing.arc: cannot open the file: ", 0), 0u) << result.err;
  // The leading line break shows that this message follows the one for missing.arc, in the order
  // of the inputs.
  EXPECT_NE(result.err.find("\nmarivent: text.txt: not an archive\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.status, 1);

  // Each line in its input's turn, between the tables, as 2>&1 shows them.
  const auto merged =
      RunMarivent({"list", "good.arc", "text.txt", "good.arc"}, dir.str(), {.mergeStderr = true});
  // With stderr merged into the output, positions give the order: the first table's totals, then
  // this message, then the second table's title, which rfind finds as the last one.
  const std::size_t line = merged.out.find("marivent: text.txt: not an archive\n");
  EXPECT_LT(merged.out.find("\n1 entry, "), line) << merged.out;
  EXPECT_LT(line, merged.out.rfind("good.arc\n")) << merged.out;

  const auto good = RunMarivent({"list", "good.arc"}, dir.str());
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
  // Without an input the command line itself is wrong, which has the status 2, apart from the 1
  // for inputs that failed.
  EXPECT_EQ(RunMarivent({"list"}, dir.str()).status, 2);
}

#ifndef _WIN32
// Writes to /dev/full fail as on a full disk. A short listing may wait in a buffer until it is
// flushed, so the failure can appear as late as the end. The two options cover the table and the
// JSON output.
TEST(ListCommandTest, AFailedWriteToStdoutIsReported) {
  ArcWriter writer;
  writer.AddEntry("x", "x");
  TempDir dir;
  testing::WriteFileBytes(dir.path() / "a.arc", Build(writer));
  for (const char* option : {"-h", "--json"}) {
    const auto result =
        RunMarivent({"list", option, "a.arc"}, dir.str(), {.stdoutPath = "/dev/full"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "marivent: cannot write to standard output\n");
  }
}

// A pipe given to list or cat is refused by what it is, at once.
TEST(ListCommandTest, APipeIsRefusedByItsKind) {
  // Nothing writes to this pipe, so an ordinary open for reading would wait forever; the kind has
  // to be found without such a wait.
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.str() + "p.arc").c_str(), 0600), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "p.arc"}, {"cat", "p.arc", "x"}}) {
    const auto result = RunMarivent(args, dir.str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "marivent: p.arc: not a regular file (a pipe, socket or device)\n");
  }
}

// File names reach a terminal with their control characters escaped (entry
// names have theirs turned into %XX already), and a pipe as they are.
TEST(ListCommandTest, ControlCharactersAreEscapedOnATerminal) {
  ArcWriter writer;
  writer.AddEntry("x", "x");
  TempDir dir;
  // ESC ]0; up to BEL is the sequence by which a terminal sets its window title, so printing the
  // name unescaped would act on the terminal.
  const std::string name = "e\x1B]0;t\x07.arc";
  testing::WriteFileBytes(dir.path() / name, Build(writer));
  // O_NOCTTY keeps the new terminal from becoming the test's controlling one. It has to be granted
  // and unlocked before its other end, named by ptsname, can be opened as the program's stdout.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  const auto shown = RunMarivent({"list", name}, dir.str(), {.stdoutPath = terminal});
  EXPECT_EQ(shown.status, 0) << shown.err;
  std::string out;
  char buffer[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  // The program has ended, so its listing waits in the terminal's buffer. Non-blocking reads let
  // the loop stop once that is empty, or at an error, instead of waiting for more.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  // The doubled backslashes stand for a single one: the terminal gets the four characters \x1B as
  // text, and no real ESC byte.
  EXPECT_NE(out.find("e\\x1B]0;t\\x07.arc"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1B'), std::string::npos);
  // Through a pipe the name has to arrive byte for byte, so that a script can use it to open the
  // file.
  const auto piped = RunMarivent({"list", name}, dir.str());
  EXPECT_NE(piped.out.find(name), std::string::npos);
}
#endif

}  // namespace
}  // namespace marivent
