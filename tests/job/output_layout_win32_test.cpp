#include "job/output_layout.h"

#include <gtest/gtest.h>

#include "cli/program_runner.h"
#include "job/job_fixtures.h"
#include "stream/memory_stream.h"

namespace marivent {
namespace {

using namespace testing;

// Windows file names ignore case: the layout takes a name that differs from
// an earlier one only in case as taken, as the walk finds it, and packing
// gives each file back its own entry.
TEST(OutputLayoutWin32Test, NamesThatDifferOnlyInCaseAreOneName) {
  Bytes archive = MakeArchive({{"A.BIN", ToBytes("upper")},
                               {"a.bin", ToBytes("lower")},
                               {"Bg\\X.txt", ToBytes("x")},
                               {"bg\\x.TXT", ToBytes("y")}});
  auto stream = CreateMemoryStream(archive.data(), archive.size(), kAccessRead);
  std::unique_ptr<ErrorContext> errors = CreateErrorContext(0);
  std::unique_ptr<OriginalArchive> original = LoadOriginalArchive(*stream, kRestOfStream, *errors);
  ASSERT_TRUE(original);
  std::vector<std::optional<std::string>> files;
  for (const EntryPlace& place : LayOutArchive(*original, OutputLayoutKind::kRaw))
    files.push_back(place.file);
  EXPECT_EQ(files, (std::vector<std::optional<std::string>>{"A.BIN", "_a.bin", "Bg\\X.txt",
                                                            "bg\\_x.TXT"}));

  TempDir dir;
  WriteFileBytes(dir.path() / "orig.arc", archive);
  ASSERT_EQ(RunMarivent({"extract", "--raw", "-q", "-o", "raw", "orig.arc"}, dir.str()).status, 0);
  EXPECT_TRUE(ReadFileBytes(dir.path() / "raw" / "orig_arc" / "_a.bin") == ToBytes("lower"));
  const ProgramResult packed =
      RunMarivent({"pack", "--like", "orig.arc", "-o", "new.arc", "raw\\orig_arc"}, dir.str());
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(ReadFileBytes(dir.path() / "new.arc") == archive);
}

}  // namespace
}  // namespace marivent
