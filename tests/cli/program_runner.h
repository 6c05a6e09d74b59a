// Runs the built marivent program and collects what it printed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

extern char** environ;

namespace marivent::testing {

struct ProgramResult {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

namespace detail {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace detail

// Runs MARIVENT_BIN_DIR/marivent with args in the folder workDir.
inline ProgramResult RunMarivent(const std::vector<std::string>& args, const std::string& workDir) {
  TempDir capture;
  const std::string outPath = capture.str() + "out";
  const std::string errPath = capture.str() + "err";
  const std::string program = MARIVENT_BIN_DIR "/marivent";

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  ProgramResult result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = detail::ReadText(outPath);
  result.err = detail::ReadText(errPath);
  return result;
}

}  // namespace marivent::testing
