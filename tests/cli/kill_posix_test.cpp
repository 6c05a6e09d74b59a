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

#include "cli/program_runner.h"
#include "core/temporary_name.h"
#include "fixtures/bitmap_builder.h"
#include "job/job_fixtures.h"

extern char** environ;

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::BitmapBuilder;
using testing::Bytes;
using testing::MakeArchive;
using testing::TempDir;
using testing::TestEntry;

// A PNG's bytes without the chunks that say when it was made, which differ
// from run to run; other content as it is.
std::string WithoutTimes(const std::string& content) {
  if (content.rfind("\x89PNG", 0) != 0) return content;
  std::string kept = content.substr(0, 8);
  for (std::size_t at = 8; at + 12 <= content.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(content[at + i]); };
    const std::size_t length = std::size_t{byte(0)} << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    const std::string type = content.substr(at + 4, 4);
    if (type != "tIME" && type != "tEXt") kept += content.substr(at, 12 + length);
    at += 12 + length;
  }
  return kept;
}

// Every item below folder, by its name relative to folder: a regular file's
// bytes (a PNG's without its times), or what a link leads to as "-> TARGET".
std::map<std::string, std::string> Items(const fs::path& folder) {
  std::map<std::string, std::string> items;
  std::error_code error;
  for (const auto& item : fs::recursive_directory_iterator(folder, error)) {
    const std::string name = fs::relative(item.path(), folder).string();
    const fs::file_status status = fs::symlink_status(item.path());
    if (fs::is_symlink(status)) {
      items[name] = "-> " + fs::read_symlink(item.path()).string();
    } else if (fs::is_regular_file(status)) {
      const Bytes bytes = testing::ReadFileBytes(item.path());
      items[name] = WithoutTimes(std::string(bytes.begin(), bytes.end()));
    }
  }
  return items;
}

class KillTest : public ::testing::Test {
 protected:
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
  // Bitmaps of noise, slow to encode, beside files of many sizes, one level
  // down in a nested archive too: most moments fall inside some write.
  std::mt19937 random(2027);
  std::vector<TestEntry> entries;
  std::vector<TestEntry> inner;
  for (int i = 0; i < 16; ++i) {
    const Bytes bitmap = BitmapBuilder(160 + 16 * i, 120, 32)
                             .Fill([&](auto, auto) { return static_cast<std::uint32_t>(random()); })
                             .Build();
    Bytes text(static_cast<std::size_t>(random() % 300000));
    for (auto& byte : text) byte = static_cast<std::uint8_t>('a' + random() % 26);
    auto& into = i % 4 == 3 ? inner : entries;
    into.push_back({"pic" + std::to_string(i) + ".bmp", bitmap});
    into.push_back({"d" + std::to_string(i % 3) + "/t" + std::to_string(i) + ".txt", text});
  }
  entries.push_back({"inner.arc", MakeArchive(inner)});
  testing::WriteFileBytes(dir_.path() / "data.arc", MakeArchive(entries));
  const std::vector<std::string> format = {"-f", "png", "-l", "9"};
  const auto options = [&](std::vector<std::string> more) {
    more.insert(more.begin(), format.begin(), format.end());
    return more;
  };

  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start(options({"-o", "whole", "data.arc"}))), 0);
  const auto took = std::chrono::steady_clock::now() - began;
  const std::map<std::string, std::string> whole = Items(dir_.path() / "whole");
  ASSERT_EQ(whole.size(), 32u);

  int round = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    for (int twice = 0; twice < 2; ++twice) {
      for (int moment = 0; moment < 3; ++moment, ++round) {
        SCOPED_TRACE("signal " + std::to_string(signal) + (twice ? " twice" : " once") +
                     ", round " + std::to_string(round));
        const fs::path out = dir_.path() / ("out" + std::to_string(round));
        const pid_t pid = Start(options({"-o", out.string(), "data.arc"}));
        std::this_thread::sleep_for(took * (static_cast<double>(random() % 1000) / 1000));
        ::kill(pid, signal);
        if (twice) {
          std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
          ::kill(pid, signal);
        }
        Wait(pid);
        // What the run left under final names is whole; anything else is a
        // hidden temporary or a placeholder link to one.
        for (const auto& [name, content] : Items(out)) {
          const std::string base = fs::path(name).filename().string();
          if (IsLeftTemporary(base)) continue;
          if (content.rfind("-> ", 0) == 0) {
            EXPECT_TRUE(IsLeftTemporary(content.substr(3))) << name << " " << content;
            continue;
          }
          const auto found = whole.find(name);
          ASSERT_NE(found, whole.end()) << name;
          EXPECT_TRUE(found->second == content)
              << name << " differs: " << content.size() << " bytes for " << found->second.size();
        }
        ASSERT_EQ(Wait(Start(options({"--skip-existing", "-o", out.string(), "data.arc"}))), 0)
            << testing::detail::ReadText(dir_.path() / "err.txt");
        const std::map<std::string, std::string> after = Items(out);
        for (const auto& [name, content] : after) {
          const auto found = whole.find(name);
          EXPECT_TRUE(found != whole.end() && found->second == content)
              << name << " after the rerun: not written so by a whole run";
        }
        for (const auto& [name, content] : whole)
          EXPECT_EQ(after.count(name), 1u) << name << " is missing after the rerun";
      }
    }
  }
}

}  // namespace
}  // namespace marivent
