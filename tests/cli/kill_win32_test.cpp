// extract ended at a random moment by TerminateProcess, as a closed console,
// the task manager or a power cut end it: no file is left cut short under
// its name, and a rerun with --skip-existing completes the output to what an
// uninterrupted run writes, removing what the killed run left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cli/kill_checks.h"
#include "cli/program_runner.h"
#include "core/temporary_name.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::Items;
using testing::RunMarivent;
using testing::TempDir;

// Starts marivent.exe with args in folder, its output to nowhere.
HANDLE Start(const std::vector<std::string>& args, const std::string& folder) {
  const std::wstring program =
      (fs::path(MARIVENT_BIN_DIR) / "marivent.exe").make_preferred().wstring();
  std::wstring commandLine = testing::detail::QuoteArgument(program);
  for (const std::string& arg : args)
    commandLine += L" " + testing::detail::QuoteArgument(testing::detail::Wide(arg));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, testing::detail::Wide(folder).c_str(), &startup,
                        &process)) {
    return nullptr;
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

TEST(KillWin32Test, ATerminatedRunLeavesNoCutFileAndARerunCompletesIt) {
  TempDir dir;
  std::mt19937 random(2027);
  testing::WriteFileBytes(dir.path() / "data.arc", testing::MakeKillArchive(random, 8));
  const std::vector<std::string> extract = {"extract", "-q", "-f", "png", "-l", "9"};
  const auto options = [&](std::vector<std::string> more) {
    more.insert(more.begin(), extract.begin(), extract.end());
    return more;
  };

  // Timed from its start as the killed runs are, so that their moments
  // spread over the whole run.
  const auto began = std::chrono::steady_clock::now();
  const HANDLE first = Start(options({"-o", "whole", "data.arc"}), dir.str());
  ASSERT_NE(first, nullptr);
  ::WaitForSingleObject(first, INFINITE);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  DWORD code = 1;
  ::GetExitCodeProcess(first, &code);
  ::CloseHandle(first);
  ASSERT_EQ(code, 0u);
  const std::map<std::string, std::string> whole = Items(dir.path() / "whole");
  ASSERT_EQ(whole.size(), 16u);

  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string out = "out" + std::to_string(round);
    const HANDLE run = Start(options({"-o", out, "data.arc"}), dir.str());
    ASSERT_NE(run, nullptr);
    ::Sleep(static_cast<DWORD>(took.count() * static_cast<long long>(random() % 1000) / 1000));
    ::TerminateProcess(run, 1);
    ::WaitForSingleObject(run, INFINITE);
    ::CloseHandle(run);
    ASSERT_NO_FATAL_FAILURE(testing::ExpectLeftItemsWhole(Items(dir.path() / out), whole));
    const testing::ProgramResult rerun =
        RunMarivent(options({"--skip-existing", "-o", out, "data.arc"}), dir.str());
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    testing::ExpectTheWholeTree(Items(dir.path() / out), whole);
  }
}

}  // namespace
}  // namespace marivent
