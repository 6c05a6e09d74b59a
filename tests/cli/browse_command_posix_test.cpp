// marivent browse hands its address to the desktop's opener (xdg-open).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "cli/program_runner.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Over ssh, or on a machine without a desktop, xdg-open starts and finds no
// browser: the user reads one line of the program's, not the opener's noise,
// and the page is still served until Ctrl-C.
TEST(BrowseCommandTest, AnOpenerThatFindsNoBrowserIsSaidInOneLine) {
  TempDir dir;
  WriteFileBytes(dir.path() / "a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  WriteFileBytes(dir.path() / "bin/xdg-open",
                 ToBytes("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                         "exit 3\n"));
  ::chmod((dir.str() + "bin/xdg-open").c_str(), 0755);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.str() + "bin:" + path).c_str(), 1);
  const pid_t pid = StartMarivent({"browse", "a.arc"}, dir.str(), dir.str() + "err.txt");
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_NE(pid, 0);
  const std::string line = "marivent: cannot start the web browser; open the address above\n";
  std::string err;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       err != line && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    err = detail::ReadText(dir.path() / "err.txt");
  }
  ::kill(pid, SIGINT);
  EXPECT_EQ(WaitForMarivent(pid), 128 + SIGINT);
  EXPECT_EQ(detail::ReadText(dir.path() / "err.txt"), line);
}

}  // namespace
}  // namespace marivent
