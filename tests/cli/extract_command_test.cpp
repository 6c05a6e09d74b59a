// marivent extract, run as a program on archives made with ArcWriter.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_runner.h"
#include "fixtures/native_path.h"
#include "fixtures/png_examine.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr char kStopped[] = "ユーザによる中断が発生しました";

class ExtractCommandTest : public ::testing::Test {
 protected:
  fs::path work() const { return dir_.path(); }
  std::string At(const std::string& name) const { return dir_.str() + NativePath(name); }
  void Put(const std::string& name, const Bytes& bytes) const { WriteFileBytes(work() / name, bytes); }
  ProgramResult Extract(std::vector<std::string> args) const {
    args.insert(args.begin(), "extract");
    return RunMarivent(args, dir_.str());
  }

  TempDir dir_;
};

TEST_F(ExtractCommandTest, FileInputGoesBelowTheCurrentFolder) {
  Put("data.arc", MakeRichArchive());
  const ProgramResult result = Extract({"data.arc"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::map<std::string, Bytes> expected = RichArchiveTree("data_arc");
  expected["data.arc"] = MakeRichArchive();
  ExpectTree(work(), expected);
}

TEST_F(ExtractCommandTest, FolderInputIsNamedBelowTheFolder) {
  Put("in/a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  Put("in/sub/b.arc", MakeArchive({{"b.txt", ToBytes("b")}}));
  EXPECT_EQ(Extract({"-o", "out", "in"}).status, 0);
  ExpectTree(work() / "out", {{"a_arc/a.txt", ToBytes("a")}, {"sub/b_arc/b.txt", ToBytes("b")}});
  EXPECT_EQ(Extract({"--no-recursive", "-q", "-o", At("flat"), "in/"}).status, 0);
  ExpectTree(work() / "flat", {{"a_arc/a.txt", ToBytes("a")}});
}

TEST_F(ExtractCommandTest, EveryReportedLineInOrderOnStderrAndInTheLog) {
  Put("good.arc", MakeArchive({{"g.txt", ToBytes("g")}}));
  Put("notarc.arc", ToBytes("plain text"));
  Put("bad.arc", MakeArchive({{"bad.bin", ToBytes("broken"), true}, {"ok.txt", ToBytes("ok")}}));
  fs::create_directory(work() / "empty");
  Put("last.arc", MakeArchive({{"l.txt", ToBytes("l")}}));
  const ProgramResult result =
      Extract({"--log", "log.txt", "-o", "out", "good.arc", "notarc.arc", "bad.arc", "gone.arc", "empty", "last.arc"});
  const std::string expected = "対応していないファイルです(" + At("notarc.arc") + ")\n" +
                               "lzデコードに失敗(ARCデータ展開)(" + At("bad.arc") + "/bad.bin)\n" +
                               "ファイルが開けませんでした(抽出スレッド最上位)(" + At("gone.arc") + ")\n" +
                               "ファイルが見つかりません(ディレクトリリスティング)\n";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, expected);
  EXPECT_EQ(detail::ReadText(work() / "log.txt"), expected);
  // One job per input: a failed input does not stop the next.
  ExpectTree(work() / "out",
             {{"good_arc/g.txt", ToBytes("g")}, {"bad_arc/ok.txt", ToBytes("ok")}, {"last_arc/l.txt", ToBytes("l")}});
}

TEST_F(ExtractCommandTest, FormatAndLevelReachTheImageWriter) {
  Put("pic.arc", MakeArchive({{"title.bmp", MakeTestBitmap()}}));
  ASSERT_EQ(Extract({"-f", "png", "-l", "0", "-o", "png", "pic.arc"}).status, 0);
  const auto image = DecodePng(ReadFileBytes(work() / "png" / "pic_arc" / "title.png"));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, static_cast<std::uint32_t>(kTestBitmapWidth));
  for (std::uint32_t y = 0; y < image->height; ++y) {
    for (std::uint32_t x = 0; x < image->width; ++x) {
      const std::uint32_t rgb = TestPixel(x, y);
      EXPECT_EQ(image->at(x, y)[0], (rgb >> 16) & 0xFF);
      EXPECT_EQ(image->at(x, y)[1], (rgb >> 8) & 0xFF);
      EXPECT_EQ(image->at(x, y)[2], rgb & 0xFF);
    }
  }
  // Without an alpha channel, "alpha" keeps the bitmap a BMP.
  ASSERT_EQ(Extract({"-f", "alpha", "-o", "alpha", "pic.arc"}).status, 0);
  ExpectTree(work() / "alpha", {{"pic_arc/title.bmp", MakeTestBitmap()}});
}

TEST_F(ExtractCommandTest, RawCopiesAndFiltersReachTheJob) {
  const Bytes inner = MakeArchive({{"x.txt", ToBytes("x")}});
  const Bytes bitmap = BitmapBuilder(2, 2, 24).Trailing({9}).Build();
  Put("a.arc", MakeArchive({{"bg/t.bmp", bitmap}, {"inner.arc", inner}, {"skip.txt", ToBytes("s")}}));
  Put("b.arc", MakeArchive({{"BG/u.bmp", bitmap}}));
  // Each pattern takes one value: the inputs after it stay inputs.
  const ProgramResult result =
      Extract({"--raw", "--include", "bg/*", "--include", "inner.arc", "-o", "out", "a.arc", "b.arc"});
  EXPECT_EQ(result.status, 0) << result.err;
  ExpectTree(work() / "out", {{"a_arc/bg/t.bmp", bitmap}, {"a_arc/inner.arc", inner}, {"b_arc/BG/u.bmp", bitmap}});
  // Without --raw the nested archive is expanded, and the filter reaches into it.
  EXPECT_EQ(Extract({"--exclude", "*.bmp", "--exclude", "skip.txt", "-o", "conv", "a.arc"}).status, 0);
  ExpectTree(work() / "conv", {{"a_arc/inner_arc/x.txt", ToBytes("x")}});
}

TEST_F(ExtractCommandTest, OneWorkerOrManyGiveTheSameFilesAndLines) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")},
                            {"bad.bin", ToBytes("broken"), true},
                            {"pic.bmp", MakeTestBitmap()},
                            {"a.txt", ToBytes("b")}}));
  const std::string line = "lzデコードに失敗(ARCデータ展開)(" + At("a.arc") + "/bad.bin)\n";
  for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "1"}, {"--jobs", "8"}, {}}) {
    SCOPED_TRACE(::testing::PrintToString(jobs));
    fs::remove_all(work() / "out");
    std::vector<std::string> args = jobs;
    for (const char* arg : {"-q", "-o", "out", "a.arc"}) args.push_back(arg);
    const ProgramResult result = Extract(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, line);
    ExpectTree(work() / "out",
               {{"a_arc/a.txt", ToBytes("a")}, {"a_arc/_a.txt", ToBytes("b")}, {"a_arc/pic.bmp", MakeTestBitmap()}});
  }
}

TEST_F(ExtractCommandTest, UsageErrors) {
  Put("a.arc", MakeArchive({{"a.txt", ToBytes("a")}}));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-f", "gif", "a.arc"},
      {"-f", "1", "a.arc"},
      {"-l", "10", "a.arc"},
      {"-l", "x", "a.arc"},
      {"--unknown", "a.arc"},
      {"--log", "no/such/folder/log.txt", "a.arc"},
      {"--include"},
      {"a.arc", "--exclude"},
      {"-j", "0", "a.arc"},
      {"--jobs", "many", "a.arc"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramResult result = Extract(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err, "");
  }
  EXPECT_FALSE(fs::exists(work() / "a_arc"));
}

// Signals, FIFOs and /proc: POSIX only.
#ifndef _WIN32

// Ctrl-C, sent while the program waits for the reader of its log, a FIFO:
// by then the interrupt is caught, and no job has begun.
class ExtractInterruptTest : public ExtractCommandTest {
 protected:
  void SetUp() override {
    Put("data.arc", MakeRichArchive());
    ASSERT_EQ(::mkfifo(At("log.fifo").c_str(), 0600), 0);
    const std::string program = MARIVENT_BIN_DIR "/marivent";
    std::vector<std::string> args = {program, "extract", "--log", "log.fifo", "data.arc", "data.arc"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, At("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  // Whether the program has a handler for SIGINT, from its signal masks.
  bool CatchesInterrupt() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    }
    return false;
  }
  // Polls until condition holds, for at most 20 s.
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return status;
  }

  pid_t pid_ = 0;
};

TEST_F(ExtractInterruptTest, FirstInterruptStopsTheJob) {
  ASSERT_TRUE(WaitUntil([&] { return CatchesInterrupt(); }));
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  // The handler ran once it has removed itself.
  ASSERT_TRUE(WaitUntil([&] { return !CatchesInterrupt(); }));
  const std::string log = detail::ReadText(work() / "log.fifo");  // lets the program go on
  const int status = Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(log, std::string(kStopped) + "\n");
  EXPECT_EQ(detail::ReadText(work() / "err.txt"), std::string(kStopped) + "\n");
  EXPECT_FALSE(fs::exists(work() / "data_arc"));
}

TEST_F(ExtractInterruptTest, SecondInterruptEndsTheProcess) {
  ASSERT_TRUE(WaitUntil([&] { return CatchesInterrupt(); }));
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  ASSERT_TRUE(WaitUntil([&] { return !CatchesInterrupt(); }));
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  const int status = Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

#endif

}  // namespace
}  // namespace marivent
