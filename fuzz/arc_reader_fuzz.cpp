// Any bytes as an archive, read from a memory stream as the archive walk reads
// entries: the reader refuses them silently or answers names and entries that
// agree with each other, every operation leaves the stream where it promises,
// and decoded entries are tried as nested archives in turn.
//
// Each input is read twice, once at the start of its stream and once behind
// a few junk bytes; everything observed must be the same, since positions in
// an archive count from its own first byte.
//
// The input archive is also read as a salvaging read (IndexReading::kSalvage)
// reads it: it accepts what the strict reading accepts, with the same
// entries, and otherwise keeps only entries that lie whole inside the
// archive, after the index, on bytes no other kept entry uses, and gives each
// refused entry a name and a fault that its fields bear out.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "core/bytes.h"
#include "core/error_context.h"
#include "fuzz_check.h"
#include "stream/memory_stream.h"

namespace {

using namespace marivent;

constexpr int kMaxNesting = 3;
constexpr std::size_t kJunkPrefix = 7;

std::uint64_t Position(Stream& stream) {
  std::uint64_t position = 0;
  FUZZ_CHECK(stream.Tell(&position));
  return position;
}

// Reads the archive at the stream's position and appends what it saw to trace.
void Walk(Stream& stream, int depth, std::string* trace) {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  FUZZ_CHECK(errors != nullptr);
  const std::uint64_t start = Position(stream);

  std::unique_ptr<ArcReader> reader = CreateArcReader(stream, kRestOfStream, *errors);
  FUZZ_CHECK(Position(stream) == start);
  if (!reader) {
    // A memory stream never fails a read or seek, so a refusal is structural and silent.
    FUZZ_CHECK(!errors->HasError());
    *trace += "refused;";
    return;
  }
  FUZZ_CHECK(!errors->HasError());
  const std::uint32_t count = reader->GetEntryCount();
  FUZZ_CHECK(count > 0);
  FUZZ_CHECK(!reader->GetEntryName(count) && !reader->GetEntry(count));
  *trace += "archive " + std::to_string(count) + ";";

  std::uint64_t storedTotal = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::optional<std::string> name = reader->GetEntryName(i);
    const std::optional<ArcIndexEntry> index = reader->GetEntry(i);
    FUZZ_CHECK(name && !name->empty() && index);
    FUZZ_CHECK(name->find('\0') == std::string::npos);
    FUZZ_CHECK(index->storedSize != 0);
    FUZZ_CHECK(index->dataOffset + std::uint64_t{index->storedSize} <= reader->GetArchiveLength());
    storedTotal += index->storedSize;
    *trace += *name + ":";

    errors->ClearError();
    ExtractedEntry entry;
    if (!reader->ExtractEntry(i, &entry, *errors)) {
      FUZZ_CHECK(errors->HasError());
      FUZZ_CHECK(!entry.buffer && !entry.stream && entry.size == 0);
      *trace += std::to_string(static_cast<int>(errors->GetMessageId())) + ";";
      continue;
    }
    FUZZ_CHECK(!errors->HasError());
    FUZZ_CHECK(entry.stream && entry.size == index->decodedSize);
    std::uint64_t size = 0;
    FUZZ_CHECK(entry.stream->GetSize(&size) && size == entry.size);
    FUZZ_CHECK(Position(*entry.stream) == 0);
    FUZZ_CHECK(entry.stream->Contents().data() == entry.buffer.get());
    *trace += std::string(reinterpret_cast<const char*>(entry.buffer.get()), entry.size) + ";";
    if (depth < kMaxNesting) Walk(*entry.stream, depth + 1, trace);
  }
  // The index check bounds the data that the kept entries claim.
  FUZZ_CHECK(storedTotal <= reader->GetArchiveLength());

  FUZZ_CHECK(DestroyArcReader(std::move(reader), *errors));
  FUZZ_CHECK(Position(stream) == start);
}

void Salvage(Stream& stream, std::string* trace) {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  FUZZ_CHECK(errors != nullptr);
  const std::uint64_t start = Position(stream);
  std::unique_ptr<ArcReader> strict = CreateArcReader(stream, kRestOfStream, *errors);
  FUZZ_CHECK(!errors->HasError());
  std::unique_ptr<ArcReader> reader =
      CreateArcReader(stream, kRestOfStream, *errors, IndexReading::kSalvage);
  FUZZ_CHECK(Position(stream) == start);
  FUZZ_CHECK(!errors->HasError());
  if (!reader) {
    FUZZ_CHECK(!strict);
    *trace += "salvage refused;";
    return;
  }
  const std::uint32_t count = reader->GetEntryCount();
  const std::uint64_t length = reader->GetArchiveLength();
  if (strict) {
    FUZZ_CHECK(count == strict->GetEntryCount() && reader->GetRefusedCount() == 0);
  }
  // The header passed its check, so the count and the index are there to read back.
  std::uint8_t countBytes[4];
  FUZZ_CHECK(stream.Read(countBytes, 4) == 4);
  FUZZ_CHECK(stream.Seek(static_cast<std::int64_t>(start), kSeekBegin));
  const std::uint64_t indexed = LoadLe32(countBytes);
  const std::uint64_t headerEnd = 4 + 32 * indexed;
  FUZZ_CHECK(headerEnd <= length);
  FUZZ_CHECK(count + std::uint64_t{reader->GetRefusedCount()} <= indexed);
  *trace +=
      "salvage " + std::to_string(count) + "/" + std::to_string(reader->GetRefusedCount()) + ";";

  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::optional<std::string> name = reader->GetEntryName(i);
    const std::optional<ArcIndexEntry> index = reader->GetEntry(i);
    FUZZ_CHECK(name && !name->empty() && index && index->storedSize != 0);
    if (strict) {
      FUZZ_CHECK(strict->GetEntryName(i) == name);
      const ArcIndexEntry same = *strict->GetEntry(i);
      FUZZ_CHECK(same.dataOffset == index->dataOffset && same.storedSize == index->storedSize &&
                 same.decodedSize == index->decodedSize);
      continue;
    }
    FUZZ_CHECK(index->dataOffset >= headerEnd);
    FUZZ_CHECK(index->dataOffset + std::uint64_t{index->storedSize} <= length);
    spans.emplace_back(index->dataOffset, index->dataOffset + std::uint64_t{index->storedSize});
    errors->ClearError();
    ExtractedEntry entry;
    if (reader->ExtractEntry(i, &entry, *errors)) {
      FUZZ_CHECK(entry.size == index->decodedSize && !errors->HasError());
      *trace += *name + ":" + std::to_string(entry.size) + ";";
    } else {
      FUZZ_CHECK(errors->HasError() && !entry.buffer);
      *trace += *name + ":failed;";
    }
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t k = 1; k < spans.size(); ++k) FUZZ_CHECK(spans[k - 1].second <= spans[k].first);

  std::uint32_t previous = 0;
  for (std::uint32_t k = 0; k < reader->GetRefusedCount(); ++k) {
    const std::optional<RefusedEntry> refused = reader->GetRefused(k);
    const std::optional<std::string> name = reader->GetRefusedName(k);
    FUZZ_CHECK(refused && name && !name->empty());
    FUZZ_CHECK(refused->position < indexed && (k == 0 || refused->position > previous));
    previous = refused->position;
    const ArcIndexEntry& fields = refused->fields;
    FUZZ_CHECK(fields.storedSize != 0);
    const std::uint64_t end = fields.dataOffset + std::uint64_t{fields.storedSize};
    switch (refused->fault) {
      case EntryFault::kNameUnterminated:
        break;
      case EntryFault::kDataInIndex:
        FUZZ_CHECK(fields.dataOffset < headerEnd);
        break;
      case EntryFault::kPastEnd:
        FUZZ_CHECK(fields.dataOffset >= headerEnd && end > length);
        break;
      case EntryFault::kOverlaps:
        FUZZ_CHECK(fields.dataOffset >= headerEnd && end <= length);
        break;
    }
    *trace += *name + "!" + std::to_string(static_cast<int>(refused->fault)) + ";";
  }
  FUZZ_CHECK(!reader->GetRefused(reader->GetRefusedCount()));
  FUZZ_CHECK(DestroyArcReader(std::move(reader), *errors));
  FUZZ_CHECK(Position(stream) == start);
}

std::string Trace(const std::uint8_t* data, std::size_t size, std::size_t prefix) {
  // An exact copy, so that the sanitizer sees any read past the input.
  std::vector<std::uint8_t> bytes(prefix + size, 0xA5);
  if (size != 0) std::memcpy(bytes.data() + prefix, data, size);
  std::unique_ptr<MemoryStream> stream =
      CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
  FUZZ_CHECK(stream != nullptr);
  FUZZ_CHECK(stream->Seek(static_cast<std::int64_t>(prefix), kSeekBegin));
  std::string trace;
  Walk(*stream, 0, &trace);
  Salvage(*stream, &trace);
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string atStart = Trace(data, size, 0);
  const std::string behindJunk = Trace(data, size, kJunkPrefix);
  FUZZ_CHECK(atStart == behindJunk);
  return 0;
}
