// The programs on a real FAT file system, where USB sticks and memory cards
// put users: no links, no modes, names compared without case. Each run
// writes there what it writes on an ordinary file system, in every mode, a
// killed run included, and pack --like reads it back.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/editable_archive.h"
#include "cli/kill_checks.h"
#include "cli/program_runner.h"
#include "fixtures/fat_mount_posix.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class FatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MARIVENT_REQUIRE_FAT(fat_);
    WriteFileBytes(Beside("orig.arc"), EditableArchive());
  }

  fs::path Beside(const std::string& name) const { return fat_.beside().path() / name; }
  fs::path OnFat(const std::string& name) const { return fat_.Path() / name; }

  ProgramResult Run(std::vector<std::string> args) const {
    return RunMarivent(args, fat_.beside().str());
  }
  ProgramResult Extract(const fs::path& output, const std::vector<std::string>& options,
                        const std::string& archive = "orig.arc") const {
    std::vector<std::string> args = {"extract", "-o", output.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(archive);
    return Run(args);
  }

  FatMount fat_;
};

TEST_F(FatTest, EachModeWritesWhatItWritesElsewhereAndPackLikeReadsItBack) {
  const std::vector<std::vector<std::string>> formats = {{"--raw"}, {"-f", "bmp"}, {"-f", "png"}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.back());
    const std::string tag = format.back().substr(format.back().find_first_not_of('-'));
    const fs::path elsewhere = Beside("disk_" + tag);
    const fs::path fat = OnFat(tag);
    const ProgramResult disk = Extract(elsewhere, format);
    ASSERT_EQ(disk.status, 0) << disk.err;
    const std::map<std::string, std::string> whole = Items(elsewhere);

    const ProgramResult first = Extract(fat, format);
    ASSERT_EQ(first.status, 0) << first.err;
    ExpectTheWholeTree(Items(fat), whole);

    // Again: every file is there, so the default mode gives each entry a
    // name of its own, and the other two modes keep the tree as it is.
    const ProgramResult renamed = Extract(fat, format);
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    const std::map<std::string, std::string> twice = Items(fat);
    EXPECT_EQ(twice.size(), 2 * whole.size());
    for (const auto& [name, content] : whole) {
      const auto found = twice.find(name);
      EXPECT_TRUE(found != twice.end() && found->second == content) << name << " was replaced";
    }
    fs::remove_all(fat);
    ASSERT_EQ(Extract(fat, format).status, 0);
    for (const std::string mode : {"--skip-existing", "--overwrite"}) {
      SCOPED_TRACE(mode);
      std::vector<std::string> options = format;
      options.push_back(mode);
      const ProgramResult again = Extract(fat, options);
      EXPECT_EQ(again.status, 0) << again.err;
      ExpectTheWholeTree(Items(fat), whole);
    }

    // The tree on FAT packs back into the very archive.
    const ProgramResult packed = Run(
        {"pack", "--like", "orig.arc", "-o", "new.arc", "--force", (fat / "orig_arc").string()});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    EXPECT_TRUE(ReadFileBytes(Beside("new.arc")) == ReadFileBytes(Beside("orig.arc")));
  }
}

// Names that differ only in case are one name on FAT: the second entry gets
// a name of its own rather than the first one's file.
TEST_F(FatTest, NamesDifferingOnlyInCaseAreBothKept) {
  WriteFileBytes(Beside("case.arc"), MakeArchive({{"Read.txt", ToBytes("first")},
                                                  {"READ.TXT", ToBytes("second")},
                                                  {"d/x.txt", ToBytes("in d")},
                                                  {"D/X.txt", ToBytes("in D")}}));
  for (const std::string mode : {"", "--skip-existing", "--overwrite"}) {
    SCOPED_TRACE(mode);
    const fs::path out = OnFat("out" + mode);
    std::vector<std::string> options = {"-q"};
    if (!mode.empty()) options.push_back(mode);
    const ProgramResult run = Extract(out, options, "case.arc");
    EXPECT_EQ(run.status, 0) << run.err;
    std::multiset<std::string> contents;
    for (const auto& [name, content] : Items(out)) contents.insert(content);
    EXPECT_EQ(contents, (std::multiset<std::string>{"first", "second", "in d", "in D"}));
  }
}

// A name FAT cannot hold fails that entry alone, in every mode, with a line
// that says the name is at fault; nothing of it is left behind, and pack
// --like keeps the archive's own entry for it.
TEST_F(FatTest, NamesTheFileSystemRefusesFailEachWithItsReason) {
  WriteFileBytes(Beside("names.arc"), MakeArchive({{"a:b.txt", ToBytes("colon")},
                                                   {"q?.txt", ToBytes("question")},
                                                   {"c|d/x.txt", ToBytes("in a folder")},
                                                   {"ok.txt", ToBytes("fine")}}));
  for (const std::string mode : {"", "--skip-existing", "--overwrite"}) {
    SCOPED_TRACE(mode);
    const ProgramResult run = Extract(
        OnFat("out"), mode.empty() ? std::vector<std::string>{} : std::vector<std::string>{mode},
        "names.arc");
    EXPECT_EQ(run.status, 1);
    for (const char* name : {"a:b.txt", "q?.txt", "c|d/x.txt"}) {
      EXPECT_NE(run.err.find(std::string("names.arc/") + name + ": cannot "), std::string::npos)
          << run.err;
    }
    std::size_t reasons = 0;
    for (std::size_t at = 0;
         (at = run.err.find(": the file system refuses this name\n", at)) != std::string::npos;
         ++at) {
      ++reasons;
    }
    EXPECT_EQ(reasons, 3u) << run.err;
    const std::map<std::string, std::string> left = Items(OnFat("out"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->second, "fine");
  }
  const ProgramResult packed = Run({"pack", "--like", "names.arc", "-o", "new.arc", "--force",
                                    (OnFat("out") / "names_arc").string()});
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(ReadFileBytes(Beside("new.arc")) == ReadFileBytes(Beside("names.arc")));
  EXPECT_NE(packed.err.find("a:b.txt: no file of this name, which FAT cannot hold"),
            std::string::npos)
      << packed.err;
}

// Ended by SIGKILL at random moments while writing to FAT, where names are
// held by placeholder files: no final name holds a cut file, and a rerun
// with --skip-existing completes the tree.
TEST_F(FatTest, AKilledRunLeavesNoCutFileAndARerunCompletesIt) {
  std::mt19937 random(2027);
  WriteFileBytes(Beside("data.arc"), MakeKillArchive(random, 8));
  const fs::path elsewhere = Beside("whole");
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(Extract(OnFat("timed"), {"-q", "-f", "png"}, "data.arc").status, 0);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(Extract(elsewhere, {"-q", "-f", "png"}, "data.arc").status, 0);
  const std::map<std::string, std::string> whole = Items(elsewhere);

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path out = OnFat("out" + std::to_string(round));
    const pid_t pid = StartMarivent({"extract", "-q", "-f", "png", "-o", out.string(), "data.arc"},
                                    fat_.beside().str(), fat_.beside().str() + "err.txt");
    ASSERT_NE(pid, 0);
    std::this_thread::sleep_for(took * (static_cast<double>(random() % 1000) / 1000));
    ::kill(pid, SIGKILL);
    WaitForMarivent(pid);
    ASSERT_NO_FATAL_FAILURE(ExpectLeftItemsWhole(Items(out), whole));
    const ProgramResult rerun = Extract(out, {"-q", "-f", "png", "--skip-existing"}, "data.arc");
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    ExpectTheWholeTree(Items(out), whole);
  }
}

}  // namespace
}  // namespace marivent
