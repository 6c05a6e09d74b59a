// marivent extract under the process's own limits: with its address space or
// its descriptors short, every -j writes the files one worker writes, since
// an entry that failed for memory or descriptors while others ran is tried
// again alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

using namespace testing;

// Photographs' worth of noise, so that deflate finds little to gain.
Bytes NoiseBitmap(std::int32_t side, std::uint32_t seed) {
  return BitmapBuilder(side, side, 24)
      .Fill([seed](std::uint32_t x, std::uint32_t line) {
        std::uint32_t v = (x * 2654435761u) ^ (line * 2246822519u) ^ seed;
        v ^= v >> 15;
        return (v * 2654435761u) & 0xFFFFFF;
      })
      .Build();
}

// Bitmaps whose PNG needs tens of MiB while written, data files copied by
// the workers, and an RLE bitmap of 64 bytes that expands to 16 MiB.
Bytes HeavyArchive() {
  std::vector<TestEntry> entries;
  for (std::uint32_t i = 0; i < 12; ++i)
    entries.push_back({"img" + std::to_string(i) + ".bmp", NoiseBitmap(512, i)});
  for (int i = 0; i < 24; ++i)
    entries.push_back({"data" + std::to_string(i) + ".dat", Bytes(96 * 1024, '0' + i % 10)});
  entries.push_back({"rle.bmp", BitmapBuilder(4096, 4096, 8)
                                    .Compression(1)
                                    .Palette({0, 0xFFFFFF})
                                    .PixelData({0, 1})
                                    .Build()});
  return MakeArchive(entries);
}

struct Limited {
  const char* name;
  RunSettings settings;
};

TEST(ExtractLimitsTest, EveryWorkerCountWritesTheFilesOneWorkerWrites) {
  if (kSanitized) GTEST_SKIP() << "address space limits do not work under a sanitizer";
  TempDir dir;
  WriteFileBytes(dir.path() / "heavy.arc", HeavyArchive());
  const std::size_t entries = 12 + 24 + 1;

  // 80 MiB leaves -j 1 more than 16 MiB to spare, less than a dozen workers' stacks.
  const Limited limits[] = {
      {"as=128M", {.addressSpace = 128u << 20}},
      {"as=80M", {.addressSpace = 80u << 20}},
      {"nofile=16", {.openFiles = 16}},
  };
  for (const Limited& limit : limits) {
    for (const char* format : {"png", "bmp"}) {
      SCOPED_TRACE(std::string("prlimit --") + limit.name + ", -f " + format);
      std::map<std::string, std::size_t> alone;
      for (const char* jobs : {"1", "0", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = std::string(limit.name) + "-" + format + "-" + jobs;
        const ProgramResult result =
            RunMarivent({"extract", "-q", "-f", format, "-j", jobs, "-o", out, "heavy.arc"},
                        dir.str(), limit.settings);
        EXPECT_EQ(result.status, 0) << result.err;
        // By name and size: a PNG carries the time it was written.
        std::map<std::string, std::size_t> tree;
        for (const auto& [name, bytes] : ReadTree(dir.path() / out)) tree[name] = bytes.size();
        if (std::string(jobs) == "1") {
          alone = tree;
          EXPECT_EQ(alone.size(), entries);
        } else {
          EXPECT_EQ(tree.size(), alone.size());
          EXPECT_TRUE(tree == alone) << "the files differ from -j 1's";
        }
      }
    }
  }
}

}  // namespace
}  // namespace marivent
