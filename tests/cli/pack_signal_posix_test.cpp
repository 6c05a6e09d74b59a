// pack stopped by a signal once it is running: the stop is taken before the
// archive takes its name, so nothing is written and no temporary is left,
// and the exit status is that of the signal. (Should the run beat the signal
// anyway, the archive it wrote must be whole.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/archive_reading.h"
#include "cli/program_runner.h"
#include "fixtures/temp_dir.h"

extern char** environ;

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFileBytes;

// A signal mask from the process's /proc status line that starts with field.
std::uint64_t SignalMask(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, 16);
  }
  return 0;
}

TEST(PackSignalTest, EachStopSignalEndsTheRunWithNothingWritten) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    WriteFileBytes(dir.path() / "in/a.txt", {'a'});
    // Noise, which takes the encoder a while.
    std::mt19937 random(signal);
    std::vector<std::uint8_t> noise(4 << 20);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    WriteFileBytes(dir.path() / "in/noise.bin", noise);
    std::vector<std::string> args = {
        testing::detail::kMariventProgram, "pack", "-q", "-o", "out.arc", "in"};
    const std::vector<char*> argv = testing::detail::Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir.str() + "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.str().c_str());
    ::setenv("LC_ALL", "C", 1);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    // Stepped in short runs until it catches the signal, so that the signal
    // comes early in the run, however fast the machine.
    int status = 0;
    const auto stop = [&] {
      ::kill(pid, SIGSTOP);
      return ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
    };
    bool stopped = stop();
    while (stopped && (SignalMask(pid, "SigCgt:") & bit) == 0) {
      ::kill(pid, SIGCONT);
      stopped = stop();
    }
    ASSERT_EQ(::kill(pid, signal), 0);
    ::kill(pid, SIGCONT);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path()))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(testing::ReadArchive(dir.path() / "out.arc").size(), 2u);
      EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "in", "out.arc"}));
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(testing::detail::ReadText(dir.path() / "err.txt"),
              "marivent: out.arc: stopped; no archive was written\n");
    EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "in"}));
  }
}

}  // namespace
}  // namespace marivent
