// Runs the built marivent program and collects what it printed.
#pragma once

#ifdef _WIN32
#include "core/windows_api_win32.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/unprivileged_posix.h"
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace marivent::testing {

struct ProgramResult {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory needs far more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

struct RunSettings {
  // The locale the program runs in, as LC_ALL (LANG and LC_MESSAGES unset):
  // "C" gives English, "ja_JP.UTF-8" Japanese.
  std::string locale = "C";
  // When set: LC_MESSAGES, with LANG as locale and LC_ALL unset (a Japanese
  // messages locale under LANG=C, say).
  std::string messages;
  // Where stdout goes instead of being collected (for example /dev/full).
  std::string stdoutPath;
  // The file the program reads as its standard input; none when empty.
  std::string stdinPath;
  // Stdout is bytes, not text: on Windows its CRLF stay as they are.
  bool binaryStdout = false;
  // Stderr goes where stdout goes, as with 2>&1: out holds both in the order written.
  bool mergeStderr = false;
  // POSIX: run by root, the program runs as user nobody (through setpriv), so
  // that folder permissions stop it as they stop any user.
  bool unprivileged = false;
  // POSIX: the program's address space is limited to this many bytes
  // (through prlimit); 0 for none. Useless under a sanitizer (kSanitized).
  std::uint64_t addressSpace = 0;
  // POSIX: the program may hold this many descriptors (through prlimit); 0
  // for no limit.
  unsigned openFiles = 0;
};

namespace detail {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace detail

#ifdef _WIN32

namespace detail {

inline std::wstring Wide(const std::string& utf8) {
  const std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
  return path.wstring();
}

// One argument as the C run-time's command-line parser reads it back.
inline std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

inline std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

inline HANDLE CreateInheritable(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       0, nullptr);
}

inline HANDLE OpenInheritable(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                       0, nullptr);
}

}  // namespace detail

// Runs MARIVENT_BIN_DIR/marivent.exe with args in the folder workDir.
inline ProgramResult RunMarivent(const std::vector<std::string>& args, const std::string& workDir,
                                 const RunSettings& settings = {}) {
  TempDir capture;
  const std::string outPath =
      settings.stdoutPath.empty() ? capture.str() + "out" : settings.stdoutPath;
  const std::string errPath = capture.str() + "err";
  // Inherited by the program.
  const bool split = !settings.messages.empty();
  ::SetEnvironmentVariableW(L"LC_ALL", split ? nullptr : detail::Wide(settings.locale).c_str());
  ::SetEnvironmentVariableW(L"LANG", split ? detail::Wide(settings.locale).c_str() : nullptr);
  ::SetEnvironmentVariableW(L"LC_MESSAGES",
                            split ? detail::Wide(settings.messages).c_str() : nullptr);
  const std::wstring program =
      (std::filesystem::path(MARIVENT_BIN_DIR) / "marivent.exe").make_preferred().wstring();

  std::wstring commandLine = detail::QuoteArgument(program);
  for (const std::string& arg : args)
    commandLine += L" " + detail::QuoteArgument(detail::Wide(arg));

  ProgramResult result;
  const HANDLE out = detail::CreateInheritable(outPath);
  const HANDLE err = detail::CreateInheritable(errPath);
  const HANDLE in = settings.stdinPath.empty() ? INVALID_HANDLE_VALUE
                                               : detail::OpenInheritable(settings.stdinPath);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = settings.mergeStderr ? out : err;
  PROCESS_INFORMATION process = {};
  const bool started =
      out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       detail::Wide(workDir).c_str(), &startup, &process);
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (!started) return result;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // The program's text-mode output ends its lines in CRLF here.
  if (settings.stdoutPath.empty()) {
    result.out = detail::ReadText(std::filesystem::path(detail::Wide(outPath)));
    if (!settings.binaryStdout) result.out = detail::WithoutCarriageReturns(result.out);
  }
  result.err = detail::WithoutCarriageReturns(
      detail::ReadText(std::filesystem::path(detail::Wide(errPath))));
  return result;
}

#else

namespace detail {

inline constexpr char kMariventProgram[] = MARIVENT_BIN_DIR "/marivent";

// words as posix_spawn takes them: pointers into words, which must outlive
// the vector, and a null at the end.
inline std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace detail

// Starts MARIVENT_BIN_DIR/marivent with args in the folder workDir, in the
// C locale, with its stderr in the file errPath, and returns at once with its
// process id (0 when it did not start): for a test that signals it as it runs.
inline pid_t StartMarivent(std::vector<std::string> args, const std::string& workDir,
                           const std::string& errPath) {
  args.insert(args.begin(), detail::kMariventProgram);
  const std::vector<char*> argv = detail::Argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  ::setenv("LC_ALL", "C", 1);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a program StartMarivent started: its exit status, or 128 + the
// signal that ended it, as a shell gives them.
inline int WaitForMarivent(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs MARIVENT_BIN_DIR/marivent with args in the folder workDir.
inline ProgramResult RunMarivent(const std::vector<std::string>& args, const std::string& workDir,
                                 const RunSettings& settings = {}) {
  TempDir capture;
  const std::string outPath =
      settings.stdoutPath.empty() ? capture.str() + "out" : settings.stdoutPath;
  const std::string errPath = capture.str() + "err";
  std::string program = detail::kMariventProgram;
  // Inherited by the program.
  if (settings.messages.empty()) {
    ::setenv("LC_ALL", settings.locale.c_str(), 1);
    ::unsetenv("LANG");
    ::unsetenv("LC_MESSAGES");
  } else {
    ::unsetenv("LC_ALL");
    ::setenv("LANG", settings.locale.c_str(), 1);
    ::setenv("LC_MESSAGES", settings.messages.c_str(), 1);
  }

  // setpriv drops the rights just before it starts the program: a copy of
  // it, since nobody may not reach a build folder in a private checkout.
  std::vector<std::string> words;
  if (settings.unprivileged && ::geteuid() == 0) {
    namespace fs = std::filesystem;
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(capture.path(), open);
    fs::copy_file(program, capture.str() + "marivent");
    fs::permissions(capture.str() + "marivent", open);
    program = capture.str() + "marivent";
    const std::string nobody = std::to_string(kNobody);
    words = {"setpriv", "--reuid=" + nobody, "--regid=" + nobody, "--clear-groups"};
  }
  if (settings.addressSpace != 0) {
    words.insert(words.begin(), {"prlimit", "--as=" + std::to_string(settings.addressSpace), "--"});
  }
  if (settings.openFiles != 0) {
    words.insert(words.begin(),
                 {"prlimit", "--nofile=" + std::to_string(settings.openFiles), "--"});
  }
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  const std::vector<char*> argv = detail::Argv(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                   O_WRONLY | O_CREAT | (settings.stdoutPath.empty() ? O_TRUNC : 0),
                                   0644);
  if (settings.mergeStderr) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  if (!settings.stdinPath.empty())
    posix_spawn_file_actions_addopen(&actions, 0, settings.stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  ProgramResult result;
  pid_t pid = 0;
  // The program's path is absolute: only setpriv is looked up in PATH.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (settings.stdoutPath.empty()) result.out = detail::ReadText(outPath);
  result.err = detail::ReadText(errPath);
  return result;
}

#endif

}  // namespace marivent::testing
