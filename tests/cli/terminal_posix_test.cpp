// marivent on a pseudo-terminal, as a user sees it. extract: the progress
// line is drawn and cleared, never left behind a line; the summary or the
// stop line ends the screen; the first Ctrl-C is answered at once. cat: no
// binary bytes onto the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_runner.h"
#include "fixtures/native_path.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// What a terminal shows of the bytes written to it: "\r" goes back to the
// line's start, ESC [ K clears to its end, "\n" ends it.
struct Screen {
  std::vector<std::string> lines;  // ended lines
  std::string current;             // the line the cursor is on

  explicit Screen(const std::string& bytes) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes.compare(i, 3, "\033[K") == 0) {
        current.resize(column);
        i += 2;
      } else if (bytes[i] == '\r') {
        column = 0;
      } else if (bytes[i] == '\n') {
        lines.push_back(current);
        current.clear();
        column = 0;
      } else {
        if (column < current.size()) {
          current[column] = bytes[i];
        } else {
          current += bytes[i];
        }
        ++column;
      }
    }
  }
};

class TerminalTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    for (int fd : {master_, pipe_[0], pipe_[1]})
      if (fd >= 0) ::close(fd);
  }

  enum class Stdout { kFile, kFullPipe, kTerminal };

  // Starts marivent with stderr on a new pseudo-terminal, 100 columns wide;
  // stdout goes to a file, to the terminal too, or to a full pipe that holds
  // the program at its first -v line.
  void Start(std::vector<std::string> args, const std::string& locale, Stdout out = Stdout::kFile) {
    const bool stdoutToFullPipe = out == Stdout::kFullPipe;
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const std::string slave = ::ptsname(master_);
    struct winsize size {};
    size.ws_col = 100;
    size.ws_row = 24;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    args.insert(args.begin(), detail::kMariventProgram);
    const std::vector<char*> argv = detail::Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR, 0);
    if (stdoutToFullPipe) {
      ASSERT_EQ(::pipe(pipe_), 0);
      ::fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
      ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
      const std::string block(4096, 'x');
      while (::write(pipe_[1], block.data(), block.size()) > 0) {
      }
      while (::write(pipe_[1], block.data(), 1) > 0) {
      }
      ::fcntl(pipe_[1], F_SETFL, 0);
      posix_spawn_file_actions_adddup2(&actions, pipe_[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipe_[0]);
    } else if (out == Stdout::kTerminal) {
      posix_spawn_file_actions_addopen(&actions, 1, slave.c_str(), O_RDWR, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, (dir_.str() + "stdout.txt").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir_.str().c_str());
    ::setenv("LC_ALL", locale.c_str(), 1);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutToFullPipe) {
      ::close(pipe_[1]);
      pipe_[1] = -1;
    }
  }

  // Reads the terminal until until holds of what came so far, or the
  // program has closed it (EIO once no process holds its other side).
  void Read(const std::function<bool(const std::string&)>& until = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(until && until(shown_)) && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        if (!until) return;
        break;
      }
      shown_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits until path has its file: its -v line then waits for the full pipe.
  bool HeldReporting(const fs::path& path) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      if (fs::is_regular_file(fs::symlink_status(path, error))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::string At(const std::string& name) const { return dir_.str() + NativePath(name); }

  TempDir dir_;
  pid_t pid_ = 0;
  int master_ = -1;
  int pipe_[2] = {-1, -1};
  std::string shown_;  // every byte the terminal received
};

// The terminal turns "\n" into "\r\n"; the screen is the same.
std::string WithoutCarriageReturns(std::string text) {
  return std::regex_replace(text, std::regex("\r\n"), "\n");
}

TEST_F(TerminalTest, ProgressIsClearedAndTheSummaryEndsTheScreen) {
  WriteFileBytes(dir_.path() / "a.arc",
                 MakeArchive({{"bad.bin", ToBytes("broken"), true}, {"a.txt", ToBytes("aaaa")}}));
  WriteFileBytes(dir_.path() / "one.arc", MakeArchive({{"b.txt", ToBytes("b")}}));
  struct Case {
    std::string locale;
    std::string failure;  // the one line the job reports
    std::regex summary;
    std::vector<std::string> drawn;  // parts of progress lines drawn on the way
  };
  const Case cases[] = {
      {"C",
       "marivent: a.arc/bad.bin: LZSS decoding failed",
       std::regex(R"(2 files written, 0 renamed, 0 skipped, 1 failed in [0-9]+\.[0-9] s)"),
       {"archive 1 of 2, ", "archive 2 of 2, ", "2 of 2 entries done, ",
        "3 of 3 entries done, 5 B written, 100%, 0:0"}},
      {"ja_JP.UTF-8",
       "marivent: a.arc/bad.bin: lzデコードに失敗",
       std::regex(R"(2ファイル書き込み、0件改名、0件スキップ、1件失敗、[0-9.]+秒)"),
       {"アーカイブ 1/2、", "アーカイブ 2/2、", "3/3項目完了、5 B 書き込み済み、100%、0:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    shown_.clear();
    fs::remove_all(dir_.path() / "out");
    Start({"extract", "-j", "1", "-o", "out", "a.arc", "one.arc"}, c.locale);
    Read();
    EXPECT_EQ(Wait(), 1);
    const Screen screen(WithoutCarriageReturns(shown_));
    ASSERT_EQ(screen.lines.size(), 2u) << shown_;
    EXPECT_EQ(screen.lines[0], c.failure);
    EXPECT_TRUE(std::regex_match(screen.lines[1], c.summary)) << screen.lines[1];
    // The prompt starts on a line of its own.
    EXPECT_EQ(screen.current, "");
    for (const std::string& part : c.drawn) EXPECT_NE(shown_.find(part), std::string::npos) << part;
    // Nothing is drawn after the summary.
    EXPECT_EQ(shown_.substr(shown_.rfind('\n') + 1), "");
  }
}

TEST_F(TerminalTest, OneOfEachIsSaidInTheSingular) {
  WriteFileBytes(dir_.path() / "one.arc", MakeArchive({{"b.txt", ToBytes("b")}}));
  Start({"extract", "-o", "out", "one.arc"}, "C");
  Read();
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(shown_.find("archive 1 of 1, 1 of 1 entry done, 1 B written, 100%"), std::string::npos)
      << shown_;
  const Screen screen(WithoutCarriageReturns(shown_));
  ASSERT_EQ(screen.lines.size(), 1u) << shown_;
  EXPECT_EQ(screen.lines[0].rfind("1 file written, 0 renamed, 0 skipped, 0 failed in ", 0), 0u)
      << screen.lines[0];
}

TEST_F(TerminalTest, TheCurrentEntryIsCutToTheTerminalsWidth) {
  // Names are short; nested archives make a long path. The failure's line
  // redraws the progress while that file is the last one written.
  Bytes nested = MakeArchive({{"mmm.txt", ToBytes("a")}});
  for (int level = 0; level < 8; ++level) nested = MakeArchive({{"nnnnnnnnnnnnnnn.arc", nested}});
  WriteFileBytes(dir_.path() / "long.arc", MakeArchive({{"deep.arc", nested},
                                                        {"bad.bin", ToBytes("broken"), true},
                                                        {"c.txt", ToBytes("c")}}));
  Start({"extract", "-j", "1", "-o", "out", "long.arc"}, "C");
  Read();
  EXPECT_EQ(Wait(), 1);
  bool named = false;
  for (std::size_t start = 0; (start = shown_.find("\r\033[K", start)) != std::string::npos;) {
    start += 4;
    const std::string line = shown_.substr(start, shown_.find_first_of("\r\n", start) - start);
    EXPECT_LT(line.size(), 100u) << line;
    if (line.find(": ...") != std::string::npos && line.ends_with("mmm.txt")) named = true;
  }
  EXPECT_TRUE(named) << shown_;
}

// Names the user gave (an archive's, which its folder takes, or pack's -o)
// reach the terminal with their controls escaped wherever they are shown:
// the progress line, failure lines, the summary of pack.
TEST_F(TerminalTest, GivenNamesReachTheTerminalEscaped) {
  const std::string name = "e\x1B]0;t\x07";
  WriteFileBytes(dir_.path() / (name + ".arc"), MakeArchive({{"a.txt", ToBytes("a")},
                                                             {"bad.bin", ToBytes("broken"), true},
                                                             {"c.txt", ToBytes("c")}}));
  // Only the program's own "ESC [ K" may reach the terminal.
  const auto expectNoOtherEscape = [&] {
    for (std::size_t at = 0; (at = shown_.find('\x1B', at)) != std::string::npos; ++at)
      EXPECT_EQ(shown_.compare(at, 3, "\033[K"), 0) << shown_;
  };
  Start({"extract", "-j", "1", "-o", "out", name + ".arc"}, "C");
  Read();
  EXPECT_EQ(Wait(), 1);
  EXPECT_NE(shown_.find(": e\\x1B]0;t\\x07_arc/a.txt"), std::string::npos) << shown_;
  EXPECT_NE(shown_.find("marivent: e\\x1B]0;t\\x07.arc/bad.bin: LZSS decoding failed"),
            std::string::npos)
      << shown_;
  expectNoOtherEscape();

  shown_.clear();
  Start({"pack", "-o", name + ".new.arc", "out/" + name + "_arc"}, "C", Stdout::kTerminal);
  Read();
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(shown_.find("e\\x1B]0;t\\x07.new.arc: 2 entries, 2 bytes ("), std::string::npos)
      << shown_;
  expectNoOtherEscape();
}

TEST_F(TerminalTest, FirstInterruptIsAnsweredAtOnceAndTheStopLineEnds) {
  WriteFileBytes(dir_.path() / "data.arc",
                 MakeArchive({{"a.txt", ToBytes("aaa")}, {"b.txt", ToBytes("b")}}));
  for (const std::string locale : {"C", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    shown_.clear();
    fs::remove_all(dir_.path() / "out");
    // The full pipe holds the job inside its first entry until the test reads it.
    Start({"extract", "-j", "1", "-v", "-o", "out", "data.arc"}, locale, Stdout::kFullPipe);
    const std::string stopping =
        locale == "C"
            ? "marivent: stopping after the entries being written (Ctrl-C again to stop now)"
            : "marivent: 書き込み中の項目を終えてから中断します(すぐ中断するにはもう一度 Ctrl-C)";
    ASSERT_TRUE(HeldReporting(dir_.path() / "out/data_arc/a.txt"));
    ASSERT_EQ(::kill(pid_, SIGINT), 0);
    // Said while the job is still held: it does not wait for the entry.
    Read([&](const std::string& shown) { return shown.find(stopping) != std::string::npos; });
    ASSERT_NE(shown_.find(stopping), std::string::npos) << shown_;
    ASSERT_GT(pid_, 0);
    ASSERT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0);  // still running
    char buffer[8192];
    while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
    }
    Read();
    EXPECT_EQ(Wait(), 130);
    const Screen screen(WithoutCarriageReturns(shown_));
    ASSERT_EQ(screen.lines.size(), 2u) << shown_;
    EXPECT_EQ(screen.lines[0], stopping);
    EXPECT_EQ(screen.lines[1],
              locale == "C" ? "stopped by the user: 1 of 2 entries done, 1 file written"
                            : "ユーザによる中断が発生しました: 1/2項目完了、1ファイル書き込み");
    EXPECT_EQ(screen.current, "");
    ::close(pipe_[0]);
    pipe_[0] = -1;
    ::close(master_);
    master_ = -1;
  }
}

TEST_F(TerminalTest, CatWritesNoBinaryOntoTheTerminal) {
  WriteFileBytes(dir_.path() / "a.arc",
                 MakeArchive({{"read.txt", ToBytes("text\n")},
                              {"title.bmp", MakeTestBitmap()},
                              {"blob.bin", ToBytes(std::string("a\0b", 3))}}));
  struct Case {
    std::string entry;
    std::vector<std::string> options;
    std::string shown;  // the screen, lines ended
    int status;
  };
  const std::string refused =
      ": binary content is not written to a terminal; redirect it: marivent cat a.arc ";
  const Case cases[] = {
      {"read.txt", {}, "text\n", 0},
      {"title.bmp", {}, "marivent: a.arc/title.bmp" + refused + "title.bmp > FILE\n", 1},
      {"title.bmp", {"-f", "png"}, "marivent: a.arc/title.bmp" + refused + "title.bmp > FILE\n", 1},
      {"blob.bin", {}, "marivent: a.arc/blob.bin" + refused + "blob.bin > FILE\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    shown_.clear();
    std::vector<std::string> args = {"cat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"a.arc", c.entry});
    Start(args, "C", Stdout::kTerminal);
    Read();
    EXPECT_EQ(Wait(), c.status);
    EXPECT_EQ(WithoutCarriageReturns(shown_), c.shown);
    ::close(master_);
    master_ = -1;
  }
}

}  // namespace
}  // namespace marivent
