// Reads back an archive file that a command wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "fixtures/temp_dir.h"
#include "stream/memory_stream.h"

namespace marivent::testing {

struct ReadBackEntry {
  std::string name;     // as shown
  std::string rawName;  // as stored
  std::vector<std::uint8_t> data;
};

// The entries in index order; empty when the bytes are no archive.
inline std::vector<ReadBackEntry> ReadArchiveBytes(std::vector<std::uint8_t> bytes) {
  auto stream = CreateMemoryStream(bytes.data(), bytes.size(), kAccessRead);
  auto errors = CreateErrorContext();
  auto reader = CreateArcReader(*stream, kRestOfStream, *errors);
  std::vector<ReadBackEntry> entries;
  if (!reader) return entries;
  for (std::uint32_t i = 0; i < reader->GetEntryCount(); ++i) {
    ExtractedEntry entry;
    EXPECT_TRUE(reader->ExtractEntry(i, &entry, *errors)) << DescribeMessage(errors->GetMessage());
    entries.push_back(
        {*reader->GetEntryName(i), *reader->GetEntryRawName(i),
         std::vector<std::uint8_t>(entry.buffer.get(), entry.buffer.get() + entry.size)});
  }
  return entries;
}

inline std::vector<ReadBackEntry> ReadArchive(const std::filesystem::path& path) {
  return ReadArchiveBytes(ReadFileBytes(path));
}

}  // namespace marivent::testing
