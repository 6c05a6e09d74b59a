// Hostile archives extracted into a folder that already holds files: whatever
// the names say, every file outside the output folder and every file that was
// in it before stays byte for byte as it was, and everything written lies
// inside the output folder.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/arc_writer.h"
#include "job/extraction_thread.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

using RawEntries = std::vector<std::pair<std::string, Bytes>>;  // raw CP932 names

Bytes RawArchive(const RawEntries& entries) {
  ArcWriter writer;
  for (const auto& [name, data] : entries) EXPECT_TRUE(writer.AddEntry(name, data)) << name;
  const auto archive = writer.Build();
  EXPECT_TRUE(archive);
  return archive.value_or(Bytes());
}

// Names an attacker would try: climbing out, absolute paths, both separators,
// invalid CP932 and control bytes, names of exactly 19 bytes, dots alone.
const std::vector<std::string>& HostileNames() {
  static const std::vector<std::string> names = {
      "../../outside/x.txt",
      "..\\..\\..\\outside\\y",
      "/abs/z",
      "\\abs\\w",
      "a/..\\..\\../b",
      "..",
      ".",
      "../",
      "\\",
      "//",
      "\x81",
      "\x81\\..\\..\\c",
      "\xFF\xFE\xFD",
      "\x01\x1F\x7F/..",
      "%2E%2E/%2E%2E/d",
      "1234567890123456789",
      "../../../../../../e",
      "..\\.\\..\\.\\f",
      "\x95\x5C..\\..\\g",
      "",
  };
  return names;
}

// Archives nested depth times, each level named to climb out.
Bytes NestedClimbing(int depth) {
  Bytes archive = RawArchive({{"../../deep.txt", ToBytes("deepest")}});
  for (int level = 0; level < depth; ++level) {
    archive =
        RawArchive({{"..\\..\\up" + std::to_string(level) + ".arc", archive},
                    {"../level" + std::to_string(level) + ".txt", ToBytes(std::to_string(level))}});
  }
  return archive;
}

// Seeded, so a failure repeats: names built from dangerous pieces, contents
// that are text, bitmaps or archives of the same kind.
Bytes RandomArchive(std::mt19937& random, int depth) {
  static const std::vector<std::string> pieces = {"..",   ".", "/",    "\\", "\x81", "\x5C",
                                                  "\xFF", "a", "\x01", "%",  "_"};
  RawEntries entries;
  const int count = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < count; ++i) {
    std::string name;
    const int length = static_cast<int>(random() % 8);
    for (int k = 0; k < length; ++k) name += pieces[random() % pieces.size()];
    if (name.size() > kMaxEntryNameBytes) name.resize(kMaxEntryNameBytes);
    Bytes data;
    switch (random() % 4) {
      case 0:
        data = MakeTestBitmap();
        break;
      case 1:
        if (depth < 3) {
          data = RandomArchive(random, depth + 1);
          break;
        }
        [[fallthrough]];
      default:
        data = ToBytes("random " + std::to_string(random()));
    }
    entries.emplace_back(name, data);
  }
  return RawArchive(entries);
}

// Every regular file below root by its path, with its bytes.
std::map<fs::path, Bytes> Snapshot(const fs::path& root) {
  std::map<fs::path, Bytes> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    EXPECT_FALSE(item.is_symlink()) << item.path();
    if (item.is_regular_file()) files[item.path()] = ReadFileBytes(item.path());
  }
  return files;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const std::string canonical = fs::canonical(path).string();
  const std::string prefix = (fs::canonical(folder) / "").string();
  return canonical.compare(0, prefix.size(), prefix) == 0;
}

class ContainmentTest : public ::testing::Test {
 protected:
  ContainmentTest() {
    // Files beside and above the output folder, some named as output would be.
    WriteFileBytes(top() / "outside" / "x.txt", ToBytes("outside x"));
    WriteFileBytes(top() / "outside" / "y", ToBytes("outside y"));
    WriteFileBytes(top() / "b", ToBytes("top b"));
    WriteFileBytes(top() / "deep.txt", ToBytes("top deep"));
    // Files already in the output folder where the archives' names lead.
    WriteFileBytes(out() / "hostile_arc" / "outside" / "x.txt", ToBytes("earlier x"));
    WriteFileBytes(out() / "hostile_arc" / "b", ToBytes("earlier b"));
    WriteFileBytes(out() / "hostile_arc" / "same.txt", ToBytes("earlier same"));
    WriteFileBytes(out() / "nested_arc" / "deep.txt", ToBytes("earlier deep"));
    WriteFileBytes(out() / "random0_arc" / "a", ToBytes("earlier a"));
    fs::create_directories(out() / "hostile_arc" / "abs" / "z");  // a folder where a file would go
  }

  fs::path top() const { return dir_.path(); }
  fs::path in() const { return top() / "in"; }
  fs::path out() const { return top() / "out"; }

  // Every output format in turn, so that bitmaps take both writers.
  struct RotatingFormats final : JobMonitor {
    explicit RotatingFormats(int& counter) : calls(counter) {}
    OutputFormat GetOutputFormat() override { return static_cast<OutputFormat>(calls++ % 3); }
    int& calls;
  };

  void Extract(const std::vector<std::string>& names) {
    auto job = std::make_unique<JobRequest>();
    job->errors = CreateErrorContext(0);
    job->monitor = std::make_unique<RotatingFormats>(calls_);
    std::string source = in().string() + '\0';
    for (const std::string& name : names) source += name + '\0';
    ASSERT_TRUE(FillInputFileList(job->files, (source + '\0').c_str()));
    job->outputRoot = out().string();
    RunExtractionJob(std::move(job));
  }

  TempDir dir_;
  int calls_ = 0;
};

// More entries of one name than the candidates a name can have.
constexpr int kSameNamed = 1100;
constexpr std::size_t kCandidates = 1000;

TEST_F(ContainmentTest, NothingOutsideOrEarlierChanges) {
  RawEntries hostile;
  int n = 0;
  for (const std::string& name : HostileNames())
    hostile.emplace_back(name, ToBytes("entry " + std::to_string(n++)));
  hostile.emplace_back("../../../pic.bmp", MakeTestBitmap());
  for (int i = 0; i < kSameNamed; ++i)
    hostile.emplace_back("same.txt", ToBytes("same " + std::to_string(i)));
  WriteFileBytes(in() / "hostile.arc", RawArchive(hostile));
  WriteFileBytes(in() / "nested.arc", NestedClimbing(12));
  std::mt19937 random(20240601);
  std::vector<std::string> names = {"hostile.arc", "nested.arc"};
  for (int i = 0; i < 20; ++i) {
    names.push_back("random" + std::to_string(i) + ".arc");
    WriteFileBytes(in() / names.back(), RandomArchive(random, 0));
  }

  const std::map<fs::path, Bytes> before = Snapshot(top());
  Extract(names);
  const std::map<fs::path, Bytes> after = Snapshot(top());

  for (const auto& [path, bytes] : before) {
    const auto found = after.find(path);
    ASSERT_NE(found, after.end()) << path << " is gone";
    EXPECT_TRUE(found->second == bytes) << path << " changed";
  }
  std::size_t written = 0;
  std::size_t sameNamed = 0;
  bool deepestWritten = false;
  for (const auto& [path, bytes] : after) {
    if (before.count(path) != 0) continue;
    EXPECT_TRUE(Inside(path, out())) << path << " written outside the output folder";
    ++written;
    if (path.filename().string().find("same.txt") != std::string::npos) ++sameNamed;
    deepestWritten = deepestWritten || bytes == ToBytes("deepest");
  }
  // The names that climb land inside the archive's folder, beside the earlier files.
  EXPECT_EQ(ReadFileBytes(out() / "hostile_arc" / "outside" / "_x.txt"), ToBytes("entry 0"));
  EXPECT_EQ(ReadFileBytes(out() / "hostile_arc" / "_b"), ToBytes("entry 4"));
  EXPECT_TRUE(deepestWritten);
  // The candidates for the one name, one of them taken before.
  EXPECT_EQ(sameNamed, std::min<std::size_t>(kSameNamed, kCandidates - 1));
  EXPECT_GT(written, sameNamed + HostileNames().size());
}

}  // namespace
}  // namespace marivent
