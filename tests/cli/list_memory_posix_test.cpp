// marivent list holds no more memory for many entries than for a few: its
// table and its JSON are written as the archive is walked.
#include <gtest/gtest.h>

#include <string>

#include "archive/arc_writer.h"
#include "cli/program_runner.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

using namespace testing;

TEST(ListMemoryTest, HalfAMillionEntriesListUnderAFixedLimit) {
  if (kSanitized) GTEST_SKIP() << "address space limits do not work under a sanitizer";
  constexpr std::uint32_t kEntries = 500000;
  ArcWriter writer;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    ASSERT_TRUE(writer.AddEntry("e" + std::to_string(i), Bytes{'x'}));
  }
  TempDir dir;
  const std::optional<Bytes> archive = writer.Build();
  ASSERT_TRUE(archive);
  WriteFileBytes(dir.path() / "x.arc", *archive);
  writer = ArcWriter();

  // The reader's index takes 32 bytes an entry (16 MB here); the listing
  // held whole took 190 MB more, and 460 MB as JSON.
  const RunSettings limited{.addressSpace = 128u << 20};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "x.arc"}, {"list", "--json", "x.arc"}}) {
    SCOPED_TRACE(args[1]);
    const ProgramResult result = RunMarivent(args, dir.str(), limited);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (args[1] == "--json") {
      EXPECT_NE(result.out.find("\"name\": \"e499999\""), std::string::npos);
    } else {
      EXPECT_NE(result.out.find("500,000 entries, 500,000 decoded"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace marivent
