// Output paths longer than PATH_MAX, which the system refuses whole: files
// there are made, and removed, through their folders. A bitmap that fails
// there for a full disk is removed, not left cut under its name, and the
// second Ctrl-C removes what it was writing there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_runner.h"
#include "core/temporary_name.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/file_size_limit.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Nested archives make the path long below the output folder, which is
// itself a little shorter than PATH_MAX (the program creates it whole).
constexpr int kNesting = 6;
const std::string kNestedName = "nnnnnnnnnnnnnnn.arc";
const std::string kNestedFolder = "nnnnnnnnnnnnnnn_arc";

// A bitmap of noise: large, and slow to encode as PNG.
Bytes NoiseBitmap(std::int32_t side) {
  std::mt19937 random(24);
  return BitmapBuilder(side, side, 24)
      .Fill([&](auto, auto) { return static_cast<std::uint32_t>(random()) & 0xFFFFFF; })
      .Build();
}

// long.arc holds, kNesting archives down, a.txt, big.bmp and z.txt.
Bytes LongArchive(const Bytes& bitmap) {
  Bytes nested =
      MakeArchive({{"a.txt", ToBytes("a")}, {"big.bmp", bitmap}, {"z.txt", ToBytes("z")}});
  for (int level = 0; level < kNesting; ++level) nested = MakeArchive({{kNestedName, nested}});
  return MakeArchive({{"deep.arc", nested}});
}

class LongPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "disk";
    fs::create_directory(root_);
    // A small file system where it can be had (root, and mount allowed);
    // else a file-size limit, which a full disk looks like to the program.
    mounted_ = ::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=1m") == 0;
    // Folders of 200 bytes up to a little under PATH_MAX, then "out".
    fs::path chain = root_;
    while (chain.native().size() + 201 < PATH_MAX - 40) chain /= std::string(200, 'd');
    fs::create_directories(chain);
    output_ = chain / "out";
    below_ = {"out", "long_arc", "deep_arc"};
    for (int level = 0; level < kNesting; ++level) below_.push_back(kNestedFolder);
    ASSERT_GT(output_.native().size() + 19 + 20 * kNesting, std::size_t{PATH_MAX});
  }
  void TearDown() override {
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
  }

  // The names in the deepest folder, whose path is longer than PATH_MAX,
  // found through a descriptor of each folder on the way; empty when it
  // does not exist.
  std::vector<std::string> DeepestNames() const { return NamesBelow(below_); }
  // The names in the folder that folders lead to from the output folder's
  // parent; empty when it does not exist.
  std::vector<std::string> NamesBelow(const std::vector<std::string>& folders) const {
    int folder = ::open(output_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& name : folders) {
      if (folder < 0) return {};
      const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(folder);
      folder = next;
    }
    if (folder < 0) return {};
    std::vector<std::string> names;
    DIR* listing = ::fdopendir(folder);
    while (const dirent* item = ::readdir(listing)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
  }

  pid_t Start(std::vector<std::string> options) const {
    options.insert(options.begin(), {"extract", "-q"});
    const pid_t pid = StartMarivent(options, dir_.str(), dir_.str() + "err.txt");
    EXPECT_NE(pid, 0);
    return pid;
  }
  static int Wait(pid_t pid) { return WaitForMarivent(pid); }
  std::string Errors() const {
    const Bytes bytes = ReadFileBytes(dir_.path() / "err.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  TempDir dir_;
  fs::path root_;
  bool mounted_ = false;
  fs::path output_;
  std::vector<std::string> below_;  // the folders from the output folder's parent down
};

// An output folder whose own path is longer than PATH_MAX: used when it
// exists, made when it is missing, given absolute or relative; a name that
// no folder can have is refused once, with the system's reason.
TEST_F(LongPathTest, AnOutputFolderLongerThanPathMaxIsUsedOrMade) {
  const std::vector<std::string> existing = {"out", std::string(200, 'e'), std::string(200, 'f')};
  int folder = ::open(output_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  for (const std::string& name : existing) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0777), 0) << std::strerror(errno);
    const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
  }
  ::close(folder);
  fs::path longOutput = output_.parent_path();
  for (const std::string& name : existing) longOutput /= name;
  ASSERT_GT(longOutput.native().size(), std::size_t{PATH_MAX});
  const std::string relative = fs::relative(output_.parent_path(), dir_.path()).string() +
                               longOutput.native().substr(output_.parent_path().native().size());
  struct Case {
    std::string output;
    std::vector<std::string> made;  // below the long folder
  };
  const Case cases[] = {
      {longOutput.string(), {}},
      {longOutput.string() + "/new/newer", {"new", "newer"}},
      {relative, {}},
      {relative + "/made", {"made"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.substr(c.output.size() - 20));
    // An archive of its own for each, whose folder no other case makes.
    const std::string archive = "a" + std::to_string(++n);
    WriteFileBytes(dir_.path() / (archive + ".arc"), MakeArchive({{"a.txt", ToBytes("a")}}));
    EXPECT_EQ(Wait(Start({"-o", c.output, archive + ".arc"})), 0) << Errors();
    EXPECT_EQ(Errors(), "");
    std::vector<std::string> folders = existing;
    folders.insert(folders.end(), c.made.begin(), c.made.end());
    folders.push_back(archive + "_arc");
    EXPECT_EQ(NamesBelow(folders), std::vector<std::string>{"a.txt"});
  }
  const std::string tooLong = longOutput.string() + "/" + std::string(NAME_MAX + 1, 'x');
  EXPECT_EQ(Wait(Start({"-o", tooLong, "a1.arc"})), 1);
  EXPECT_EQ(Errors(), "marivent: " + tooLong +
                          ": cannot create the folder: " + std::strerror(ENAMETOOLONG) + "\n");
}

TEST_F(LongPathTest, ABitmapThatDoesNotFitIsRemoved) {
  if (!mounted_ && !FileSizeLimit::kAvailable) GTEST_SKIP() << "no small file system";
  // 3 MiB of BMP on a file system of 1 MiB.
  WriteFileBytes(dir_.path() / "long.arc", LongArchive(NoiseBitmap(1024)));
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(output_);
    int status = 0;
    {
      std::optional<FileSizeLimit> limit;
      if (!mounted_) limit.emplace(1 << 20);
      // As under a shell's ulimit -f: the program does not inherit the signal ignored.
      const auto ignoring = ::signal(SIGXFSZ, SIG_DFL);
      status = Wait(Start({"-j", jobs, "-o", output_.string(), "long.arc"}));
      ::signal(SIGXFSZ, ignoring);
    }
    EXPECT_EQ(status, 1);
    const std::string reason = std::strerror(mounted_ ? ENOSPC : EFBIG);
    const std::string err = Errors();
    EXPECT_EQ(err.rfind("marivent: long.arc/deep.arc/", 0), 0u) << err;
    EXPECT_NE(err.find("/big.bmp: cannot write the output file "), std::string::npos) << err;
    EXPECT_NE(err.find("/big.bmp: " + reason + "\n"), std::string::npos) << err;
    // Neither the bitmap under its name nor its temporary is left. With
    // workers, z.txt may come while the bitmap still fills the disk, and fail too.
    const std::vector<std::string> names = DeepestNames();
    if (std::string(jobs) == "1") {
      EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "z.txt"})) << err;
    } else {
      EXPECT_TRUE(names == (std::vector<std::string>{"a.txt", "z.txt"}) ||
                  names == (std::vector<std::string>{"a.txt"}))
          << err;
    }
  }
}

TEST_F(LongPathTest, TheSecondInterruptRemovesTheFileBeingWritten) {
  WriteFileBytes(dir_.path() / "long.arc", LongArchive(NoiseBitmap(2048)));
  if (mounted_) {
    ::umount2(root_.c_str(), MNT_DETACH);
    mounted_ = false;
    fs::create_directories(output_.parent_path());
  }
  const pid_t pid = Start({"-j", "1", "-f", "png", "-l", "9", "-o", output_.string(), "long.arc"});
  // Once big.png is being written (its temporary is there), Ctrl-C twice.
  bool writing = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : DeepestNames())
      writing = writing || (IsLeftTemporary(name) && name.starts_with(".big.png."));
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing) << Errors();
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 128 + SIGINT) << Errors();
  // The file it was writing is gone, its temporary and placeholder too.
  EXPECT_EQ(DeepestNames(), (std::vector<std::string>{"a.txt"}));
}

}  // namespace
}  // namespace marivent
