// extract ended at a random moment by each stop signal and by SIGKILL: no
// file is left cut short under its name, and a rerun with --skip-existing
// completes the output to what an uninterrupted run writes, removing what
// the killed run left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/kill_checks.h"
#include "cli/program_runner.h"
#include "core/temporary_name.h"
#include "job/job_fixtures.h"

extern char** environ;

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::Items;
using testing::TempDir;

class KillTest : public ::testing::Test {
 protected:
  // Puts the subcommand and -q before the caller's options and runs in dir_, where data.arc and a
  // relative output folder resolve. err.txt lies beside the output folders, not in them, so Items
  // does not count it as output.
  pid_t Start(std::vector<std::string> options) {
    options.insert(options.begin(), {"extract", "-q"});
    const pid_t pid = testing::StartMarivent(options, dir_.str(), dir_.str() + "err.txt");
    EXPECT_NE(pid, 0);
    return pid;
  }
  static int Wait(pid_t pid) { return testing::WaitForMarivent(pid); }

  TempDir dir_;
};

TEST_F(KillTest, AKilledRunLeavesNoCutFileAndARerunCompletesIt) {
  // The fixed seed makes the archive the same at each run of the test; the same generator then
  // draws the waits below.
  std::mt19937 random(2027);
  testing::WriteFileBytes(dir_.path() / "data.arc", testing::MakeKillArchive(random, 16));
  const std::vector<std::string> format = {"-f", "png", "-l", "9"};
  const auto options = [&](std::vector<std::string> more) {
    more.insert(more.begin(), format.begin(), format.end());
    return more;
  };

  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start(options({"-o", "whole", "data.arc"}))), 0);
  const auto took = std::chrono::steady_clock::now() - began;
  const std::map<std::string, std::string> whole = Items(dir_.path() / "whole");
  // MakeKillArchive adds a bitmap and a text for each of its 16 steps, so 16 * 2 = 32 files;
  // inner.arc is extracted in place, and folders are not items.
  ASSERT_EQ(whole.size(), 32u);

  int round = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    for (int twice = 0; twice < 2; ++twice) {
      for (int moment = 0; moment < 3; ++moment, ++round) {
        SCOPED_TRACE("signal " + std::to_string(signal) + (twice ? " twice" : " once") +
                     ", round " + std::to_string(round));
        const fs::path out = dir_.path() / ("out" + std::to_string(round));
        const pid_t pid = Start(options({"-o", out.string(), "data.arc"}));
        // Waits for 0 to 0.999 of the whole run's time, so a run as slow as the first is hit
        // before its end.
        std::this_thread::sleep_for(took * (static_cast<double>(random() % 1000) / 1000));
        ::kill(pid, signal);
        if (twice) {
          // The second signal follows at most 19 ms later. Had the run ended by then, its pid
          // would stay taken until Wait.
          std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
          ::kill(pid, signal);
        }
        Wait(pid);
        // An ASSERT inside the helper returns from the helper alone; this wrapper makes it end the
        // test too.
        ASSERT_NO_FATAL_FAILURE(testing::ExpectLeftItemsWhole(Items(out), whole));
        ASSERT_EQ(Wait(Start(options({"--skip-existing", "-o", out.string(), "data.arc"}))), 0)
            << testing::detail::ReadText(dir_.path() / "err.txt");
        testing::ExpectTheWholeTree(Items(out), whole);
      }
    }
  }
}

}  // namespace
}  // namespace marivent
