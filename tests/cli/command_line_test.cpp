// The conventions every command shares: version, help as a command, the
// help's layout, -j 0.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(CommandLineTest, VersionAndHelpAsUsersTypeThem) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // what stdout starts with
    std::string err;  // part of stderr; empty: nothing
  };
  const Case cases[] = {
      {{"--version"}, 0, "marivent " MARIVENT_VERSION "\n", ""},
      {{"-V"}, 0, "marivent " MARIVENT_VERSION "\n", ""},
      {{"help"}, 0, "Converts and packs", ""},
      {{"help", "extract"}, 0, "Converts every entry", ""},
      {{"help", "list"}, 0, "Lists the entries", ""},
      {{"help", "unpack"},
       2,
       "",
       "marivent: unpack: unknown command (the commands are extract, list, cat, test, pack, "
       "browse)\n"},
      {{"help", "list", "extra"}, 2, "", "marivent: extra: unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramResult result = RunMarivent(c.args, dir.str());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
  }
  // The usage line names the program as it is typed.
  EXPECT_NE(RunMarivent({"help", "cat"}, dir.str()).out.find("Usage: marivent cat [OPTIONS]"),
            std::string::npos);
}

TEST(CommandLineTest, HelpFitsEightyColumnsWithoutATerminal) {
  TempDir dir;
  for (const char* command : {"extract", "list", "cat", "pack"}) {
    for (const char* locale : {"C", "ja_JP.UTF-8"}) {
      SCOPED_TRACE(std::string(command) + " " + locale);
      const ProgramResult result = RunMarivent({command, "--help"}, dir.str(), {.locale = locale});
      EXPECT_EQ(result.status, 0);
      for (const char* artefact : {"REQUIRED", "Excludes:", " TEXT"})
        EXPECT_EQ(result.out.find(artefact), std::string::npos) << artefact << "\n" << result.out;
      std::istringstream lines(result.out);
      std::string line;
      while (std::getline(lines, line)) {
        std::size_t columns = 0;
        for (const unsigned char c : line) columns += (c & 0xC0) == 0x80 ? 0 : (c >= 0xE0 ? 2 : 1);
        EXPECT_LE(columns, 80u) << line;
      }
    }
  }
}

TEST(CommandLineTest, JobsZeroMeansEveryCore) {
  TempDir dir;
  WriteFileBytes(dir.path() / "a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  const ProgramResult result = RunMarivent({"extract", "-q", "-j", "0", "a.arc"}, dir.str());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::exists(dir.path() / "a_arc" / "a.txt"));
}

}  // namespace
}  // namespace marivent
