#include "core/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <iconv.h>
#include <locale.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/temporary_name.h"

namespace marivent::platform {
namespace {

int Fd(FileHandle file) { return static_cast<int>(file); }

thread_local std::uint32_t lastSystemError = 0;

// Keeps errno as the thread's last error; answers false for the caller to pass on.
bool Failed() {
  lastSystemError = static_cast<std::uint32_t>(errno);
  return false;
}

// The reason kept when the file system refuses a name it is asked to make
// (FAT: '"' '*' ':' '<' '>' '?' '|', and for some drivers any byte beyond
// ASCII). The system says EINVAL, "Invalid argument", or from a FUSE driver
// EPERM, "Operation not permitted": neither tells the user that the name is
// at fault. Above every errno.
constexpr std::uint32_t kNameRefused = 0x10000;

// Failed(), for the file or folder name that could not be made.
bool FailedToMake(std::string_view name) {
  Failed();
  const bool unusual =
      std::any_of(name.begin(), name.end(),
                  [](char c) {
                    return static_cast<unsigned char>(c) >= 0x80 ||
                           std::string_view("\"*:<>?|\\").find(c) != std::string_view::npos;
                  }) ||
      name.ends_with('.') || name.ends_with(' ');
  if (errno == EINVAL || (errno == EPERM && unusual)) lastSystemError = kNameRefused;
  return false;
}

// The folder of a path, open, and the path's last component: a call made
// through them works at any length of the path. A path the system takes
// whole (shorter than PATH_MAX) is left to it, at no cost; a longer one is
// walked a folder at a time, following links as the system would.
// Async-signal-safe: no memory is allocated.
class FolderOf {
 public:
  explicit FolderOf(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length < PATH_MAX) {
      name_ = path;
      return;
    }
    const char* last = std::strrchr(path, '/');
    if (last == nullptr) {
      Fail(ENAMETOOLONG);
      return;
    }
    // "folder/" names the folder itself.
    name_ = last[1] != '\0' ? last + 1 : ".";
    const char* at = path;
    if (*at == '/') {
      folder_ = Open(AT_FDCWD, "/");
      if (folder_ < 0) return;
    }
    while (at < last) {
      if (*at == '/') {
        ++at;
        continue;
      }
      const char* end = at;
      while (*end != '/') ++end;
      char component[NAME_MAX + 1];
      if (static_cast<std::size_t>(end - at) > NAME_MAX) {
        Fail(ENAMETOOLONG);
        return;
      }
      std::memcpy(component, at, static_cast<std::size_t>(end - at));
      component[end - at] = '\0';
      const int next = Open(folder_, component);
      if (folder_ >= 0) ::close(folder_);
      folder_ = next;
      if (folder_ < 0) return;
      at = end;
    }
  }
  ~FolderOf() {
    if (folder_ >= 0) ::close(folder_);
  }
  FolderOf(const FolderOf&) = delete;
  FolderOf& operator=(const FolderOf&) = delete;

  // False (errno set) when a folder on the way could not be opened.
  bool ok() const { return folder_ != kFailedFolder; }
  int folder() const { return folder_; }
  const char* name() const { return name_; }

 private:
  static constexpr int kFailedFolder = -2;
  static int Open(int parent, const char* name) {
    int fd;
    do {
      fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kFailedFolder : fd;
  }
  void Fail(int error) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = kFailedFolder;
    errno = error;
  }

  int folder_ = AT_FDCWD;
  const char* name_ = nullptr;
};

// What path names, as stat (follow) or lstat would give it, at any length of the path.
bool StatPath(const std::string& path, bool follow, struct stat* info) {
  const FolderOf folder(path.c_str());
  return folder.ok() &&
         ::fstatat(folder.folder(), folder.name(), info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// Files created and not yet closed, for the second interrupt to remove. The
// signal handler may only read plain memory: each slot's path is written
// before its descriptor is published, and the descriptor is withdrawn before
// the slot is reused. A path too long for a slot's own room goes into a
// block of the slot's that only grows (freed only for a larger one, while
// the slot is being filled); without memory for it, or beyond the table, a
// file is simply not guarded. A parallel job holds a file open for every
// entry waiting for a worker, up to its memory budget over the least a write
// takes (512); the paths lie apart from the descriptors, so that a search
// for a slot touches only the few pages of these.
constexpr std::size_t kPartialFileSlots = 1024;
std::atomic<int> partialFds[kPartialFileSlots];  // 0 free, -1 being filled, else the descriptor + 1
char partialPaths[kPartialFileSlots][PATH_MAX];
struct LongPath {
  char* text = nullptr;
  std::size_t room = 0;
};
LongPath partialLongPaths[kPartialFileSlots];
const char* partialPathOf[kPartialFileSlots];
// The name each slot's placeholder holds, beside it; empty when it has none.
char partialPlaceholders[kPartialFileSlots][NAME_MAX + 1];
std::atomic<bool> endingNow{false};
// Creations of guarded files under way, which the second interrupt waits
// for: between a file's creation and its guard, the handler would not know
// the file is there to remove.
std::atomic<int> creationsUnderWay{0};

// From before a file is created until it is guarded (or removed again): the
// stop signals are held off in this thread, so that their handler never runs
// in between here, and the creation is counted, so that a handler running on
// another thread waits for it.
class CreationWindow {
 public:
  CreationWindow() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    creationsUnderWay.fetch_add(1);
  }
  ~CreationWindow() {
    creationsUnderWay.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  CreationWindow(const CreationWindow&) = delete;
  CreationWindow& operator=(const CreationWindow&) = delete;

 private:
  sigset_t previous_;
};
// ScopedNoLinks: the process makes no links, as on FAT.
std::atomic<bool> linksRefused{false};

// Whether a link's creation failed because the file system has none: the
// kernel's FAT says EPERM, others EOPNOTSUPP, and a FUSE driver that leaves
// links out ENOSYS.
bool NoLinksHere(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

void GuardPartialFile(int fd, const std::string& path, const char* placeholder = nullptr) {
  for (std::size_t i = 0; i < kPartialFileSlots; ++i) {
    int expected = 0;
    if (!partialFds[i].compare_exchange_strong(expected, -1)) continue;
    char* into = partialPaths[i];
    if (path.size() >= PATH_MAX) {
      LongPath& own = partialLongPaths[i];
      if (own.room <= path.size()) {
        char* larger = static_cast<char*>(std::malloc(path.size() + 1));
        if (larger == nullptr) {
          partialFds[i].store(0);
          return;
        }
        std::free(own.text);
        own = {larger, path.size() + 1};
      }
      into = own.text;
    }
    std::memcpy(into, path.c_str(), path.size() + 1);
    partialPathOf[i] = into;
    const std::size_t held = placeholder != nullptr ? std::strlen(placeholder) : 0;
    if (held <= NAME_MAX) {
      std::memcpy(partialPlaceholders[i], placeholder != nullptr ? placeholder : "", held + 1);
    } else {
      partialPlaceholders[i][0] = '\0';
    }
    partialFds[i].store(fd + 1, std::memory_order_release);
    return;
  }
}

void ReleasePartialFile(int fd) {
  for (std::atomic<int>& slot : partialFds) {
    int expected = fd + 1;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

// What is at name in folder (name may be a path). kLink or kFile: a
// placeholder (a link, or a file where the file system has none) naming a
// temporary written for name, whose name is then in temporary.
// Async-signal-safe.
enum class Holder { kNothing, kLink, kFile, kOther };
Holder ReadPlaceholder(int folder, const char* name, char (&temporary)[NAME_MAX + 1]) {
  const char* slash = std::strrchr(name, '/');
  const std::string_view own = slash != nullptr ? slash + 1 : name;
  const ssize_t n = ::readlinkat(folder, name, temporary, sizeof temporary - 1);
  if (n >= 0) {
    temporary[n] = '\0';
    return IsTemporaryFor(std::string_view(temporary, static_cast<std::size_t>(n)), own)
               ? Holder::kLink
               : Holder::kOther;
  }
  // Anything but "not a link" is left for the creation to meet and report.
  if (errno != EINVAL) return Holder::kNothing;
  struct stat info {};
  constexpr std::size_t kLongest = kPlaceholderHead.size() + NAME_MAX + 1;
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size <= static_cast<off_t>(kPlaceholderHead.size()) ||
      info.st_size > static_cast<off_t>(kLongest)) {
    return Holder::kOther;
  }
  int fd;
  do {
    fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Holder::kOther;
  char text[kLongest];
  ssize_t got;
  do {
    got = ::read(fd, text, sizeof text);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return Holder::kOther;
  const std::string_view named = PlaceholderTemporary({text, static_cast<std::size_t>(got)});
  if (named.empty() || named.size() > NAME_MAX || !IsTemporaryFor(named, own))
    return Holder::kOther;
  std::memcpy(temporary, named.data(), named.size());
  temporary[named.size()] = '\0';
  return Holder::kFile;
}

// Removes the placeholder name in folder while it still names temporary.
// Async-signal-safe.
void RemovePlaceholderAt(int folder, const char* name, const char* temporary) {
  char named[NAME_MAX + 1];
  const Holder holder = ReadPlaceholder(folder, name, named);
  if ((holder == Holder::kLink || holder == Holder::kFile) && std::strcmp(named, temporary) == 0)
    ::unlinkat(folder, name, 0);
}

// The name a temporary's placeholder would have were its name not cut, into
// buffer. Async-signal-safe.
void UncutName(const char* temporary, char (&buffer)[NAME_MAX + 1]) {
  const std::string_view target = TemporaryTarget(temporary);
  std::memcpy(buffer, target.data(), target.size());
  buffer[target.size()] = '\0';
}

// Removes the placeholder (named placeholder, or for an empty one the uncut
// name) for the temporary at path, whose folder is open as folder.
// Async-signal-safe.
void RemovePlaceholderOf(const FolderOf& folder, const char* path, const char* placeholder) {
  const char* slash = std::strrchr(path, '/');
  const char* temporary = slash != nullptr ? slash + 1 : path;
  if (!IsLeftTemporary(temporary)) return;
  char uncut[NAME_MAX + 1];
  if (*placeholder == '\0') {
    UncutName(temporary, uncut);
    placeholder = uncut;
  }
  if (folder.folder() != AT_FDCWD) {
    RemovePlaceholderAt(folder.folder(), placeholder, temporary);
    return;
  }
  // A short path, left to the system whole: the placeholder's is as short.
  const auto start = static_cast<std::size_t>(temporary - path);
  const std::size_t length = std::strlen(placeholder);
  char beside[PATH_MAX];
  if (start + length >= PATH_MAX) return;
  std::memcpy(beside, path, start);
  std::memcpy(beside + start, placeholder, length + 1);
  RemovePlaceholderAt(AT_FDCWD, beside, temporary);
}

}  // namespace

std::uint32_t LastSystemError() { return lastSystemError; }

void SetUpProcess() {
  // Entries and bitmaps of several MiB come and go by the dozen when entries
  // are converted side by side. Each mapped on its own, a freed block goes back
  // to the system at once; by glibc's default the threshold for that grows
  // with the blocks freed, and they then stay in the heaps of the threads that
  // freed them, which held the resident memory far above what the job uses.
  // What stays in the heaps is then small blocks only: a heap's free top is
  // kept up to a few MiB rather than handed back (a system call) each time a
  // half-MiB copy buffer goes.
  constexpr int kOwnMappingFrom = 1 << 20;
  constexpr int kHeapTopKept = 8 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  ::mallopt(M_TRIM_THRESHOLD, kHeapTopKept);
  // Each heap glibc gives a thread reserves 64 MiB of address space: under a
  // limit on it (ulimit -v), the heaps of a dozen workers took what one entry
  // needed. With the large blocks mapped on their own, two heaps are enough,
  // and under such a limit one. Below 128 MiB free, glibc makes the second
  // heap only when a 64 MiB mapping happens to fall on a 64 MiB boundary:
  // in one run of ten or so at -j 0 under 128 MiB it did, and the threads
  // left on the first heap had no room for one bitmap, even written alone.
  struct rlimit space {};
  const bool spaceLimited = ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
  const int heaps = spaceLimited ? 1 : 2;
  ::mallopt(M_ARENA_MAX, heaps);
  // A write past the file-size limit (ulimit -f) then comes back short, as on
  // a full disk, so that its file is removed and reported.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool IsOutOfResources(std::uint32_t code) {
  return code == ENOMEM || code == EMFILE || code == ENFILE;
}

std::uint32_t OutOfMemoryError() { return ENOMEM; }

namespace {

// The locale of the user's messages: the first of LC_ALL, LC_MESSAGES and
// LANG that is set, as the C library takes them.
std::string MessagesLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// Whether a locale's name gives UTF-8 as its character set ("ja_JP.UTF-8",
// "ja_JP.utf8"): the program's texts are UTF-8, and so are the reasons it
// asks the system for.
bool NamesUtf8(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  std::string codeset;
  for (std::size_t i = dot + 1; i < name.size() && name[i] != '@'; ++i) {
    if (name[i] != '-')
      codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return codeset == "utf8";
}

}  // namespace

std::string SystemErrorText(std::uint32_t code, bool localized) {
  // "C" gives the system's own English texts whatever the user's locale.
  static const locale_t english = ::newlocale(LC_ALL_MASK, "C", nullptr);
  // The user's words in UTF-8, whatever LC_CTYPE says (with LANG=C and a
  // Japanese LC_MESSAGES the C library would give "?" for every character);
  // a locale of another character set gets the English texts.
  static const locale_t user = [] {
    const std::string name = MessagesLocaleName();
    return NamesUtf8(name) ? ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name.c_str(), nullptr)
                           : locale_t{nullptr};
  }();
  if (code == kNameRefused) {
    return localized && UserLanguageIsJapanese() ? "ファイルシステムがこの名前を受け付けません"
                                                 : "the file system refuses this name";
  }
  const locale_t chosen = localized && user != nullptr ? user : english;
  const int number = static_cast<int>(code);
  if (chosen == nullptr) return "error " + std::to_string(number);
  return ::strerror_l(number, chosen);
}

FileHandle OpenFile(const std::string& path, bool read, bool write, Creation creation) {
  int flags = O_CLOEXEC;
  if (read && write) {
    flags |= O_RDWR;
  } else if (write) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (creation) {
    case Creation::kOpenExisting:
      break;
    case Creation::kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case Creation::kCreateNew:
    case Creation::kCreateNewPrivate:
      flags |= O_CREAT | O_EXCL;
      break;
    case Creation::kOpenAlways:
      flags |= O_CREAT;
      break;
  }
  const mode_t mode = creation == Creation::kCreateNewPrivate ? 0600 : 0666;
  // Without O_NONBLOCK, opening a pipe waits for its other end, maybe
  // forever. Input is read from regular files only; output may go to a pipe
  // that a program reads already (a log to a pipe, say), or to a device.
  const bool input = !write;
  // Through its folder, at any length of the path.
  const FolderOf folder(path.c_str());
  if (!folder.ok()) return Failed(), kInvalidFile;
  std::optional<CreationWindow> window;
  if (write && creation != Creation::kOpenExisting && creation != Creation::kOpenAlways)
    window.emplace();
  int fd;
  do {
    fd = ::openat(folder.folder(), folder.name(), flags | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed(), kInvalidFile;
  // A folder opens for reading on POSIX; a stream over it is useless, and
  // one over a pipe or a device may never end.
  struct stat info;
  const bool fits =
      ::fstat(fd, &info) == 0 && (input ? S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode));
  if (!fits || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    if (!fits) errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    Failed();
    ::close(fd);
    return kInvalidFile;
  }
  if (write && creation != Creation::kOpenExisting && creation != Creation::kOpenAlways) {
    if (endingNow.load()) {
      // The second interrupt is ending the process: no new file to leave behind.
      ::close(fd);
      ::unlinkat(folder.folder(), folder.name(), 0);
      errno = EINTR;
      return Failed(), kInvalidFile;
    }
    GuardPartialFile(fd, path);
  }
  return fd;
}

namespace {

// Reads until count bytes are in or the file ends; readPiece(out, n, total)
// reads the next piece after total bytes, as read(2) answers.
template <typename ReadPiece>
bool ReadAll(ReadPiece readPiece, void* buffer, std::uint32_t count, std::uint32_t* done) {
  auto* out = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    const ssize_t n = readPiece(out + total, count - total, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return Failed();
    }
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  *done = total;
  return true;
}

}  // namespace

bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  return ReadAll(
      [fd = Fd(file)](char* out, std::uint32_t n, std::uint32_t) { return ::read(fd, out, n); },
      buffer, count, done);
}

bool ReadFileAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* done) {
  return ReadAll(
      [fd = Fd(file), offset](char* out, std::uint32_t n, std::uint32_t total) {
        return ::pread(fd, out, n, static_cast<off_t>(offset + total));
      },
      buffer, count, done);
}

bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  const auto* in = static_cast<const char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    const ssize_t n = ::write(Fd(file), in + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return Failed();
    }
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  *done = total;
  return total == count;
}

bool FlushFile(FileHandle file) {
  // Regular files only reach here; EINVAL means the file needs no sync.
  return ::fsync(Fd(file)) == 0 || errno == EINVAL || Failed();
}

namespace {
std::atomic<std::uint32_t> injectedCloseError{0};
}  // namespace

ScopedCloseFailure::ScopedCloseFailure(std::uint32_t error) { injectedCloseError.store(error); }
ScopedCloseFailure::~ScopedCloseFailure() { injectedCloseError.store(0); }

ScopedNoLinks::ScopedNoLinks() { linksRefused.store(true); }
ScopedNoLinks::~ScopedNoLinks() { linksRefused.store(false); }

bool CloseFile(FileHandle file) {
  ReleasePartialFile(Fd(file));
  // EINTR leaves the descriptor closed on Linux: never closed twice.
  const bool closed = ::close(Fd(file)) == 0 || errno == EINTR;
  if (const std::uint32_t injected = injectedCloseError.load(); injected != 0) {
    errno = static_cast<int>(injected);
    return Failed();
  }
  return closed || Failed();
}

bool DeleteFile(const std::string& path) {
  const FolderOf folder(path.c_str());
  return (folder.ok() && ::unlinkat(folder.folder(), folder.name(), 0) == 0) || Failed();
}

bool IdentifyFile(const std::string& path, FileIdentity* identity) {
  const FolderOf folder(path.c_str());
  struct stat info {};
  if (!folder.ok() || ::fstatat(folder.folder(), folder.name(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  *identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return StatPath(a, true, &first) && StatPath(b, true, &second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool DeleteFileIfSame(const std::string& path, const FileIdentity& identity) {
  // Looked at and removed through one open folder: the check holds for what is removed.
  const FolderOf folder(path.c_str());
  if (!folder.ok()) return Failed();
  struct stat info {};
  if (::fstatat(folder.folder(), folder.name(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (static_cast<std::uint64_t>(info.st_dev) != identity.volume ||
       static_cast<std::uint64_t>(info.st_ino) != identity.index))
    return false;
  return ::unlinkat(folder.folder(), folder.name(), 0) == 0 || Failed();
}

bool SeekFile(FileHandle file, std::int64_t offset, int origin, std::uint64_t* position) {
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return false;
  }
  const off_t result = ::lseek(Fd(file), static_cast<off_t>(offset), whence);
  if (result < 0) return Failed();
  if (position != nullptr) *position = static_cast<std::uint64_t>(result);
  return true;
}

bool GetFileSize(FileHandle file, std::uint64_t* size) {
  struct stat info;
  if (::fstat(Fd(file), &info) != 0) return Failed();
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

namespace {

// An open folder descriptor, closed on every exit.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int OpenFolderAt(int parent, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The output folder root (which may be a link), at any length of its path.
int OpenRootFolder(const std::string& root) {
  const FolderOf parent(root.c_str());
  return parent.ok() ? OpenFolderAt(parent.folder(), parent.name(), 0) : -1;
}

// What an open that refused a link or a non-folder reports: ELOOP for a link
// (O_NOFOLLOW), ENOTDIR for a file.
CreateStatus StatusOf(int error) {
  return error == ELOOP || error == ENOTDIR || error == EEXIST ? CreateStatus::kOccupied
                                                               : CreateStatus::kFailed;
}

// Enters the folders of relative below root, making the missing ones; the
// last one's descriptor in *folder. kCreated when it is entered.
CreateStatus EnterFolders(const std::string& root, std::string_view relative,
                          FolderHandle* folder) {
  folder->Reset(OpenRootFolder(root));
  if (folder->get() < 0) return Failed(), CreateStatus::kFailed;
  std::size_t start = 0;
  for (std::size_t end; (end = relative.find('/', start)) != std::string::npos; start = end + 1) {
    if (end == start) continue;
    const std::string name(relative.substr(start, end - start));
    int next = OpenFolderAt(folder->get(), name.c_str(), O_NOFOLLOW);
    if (next < 0 && errno == ENOENT) {
      // Another process may make it in between: then it is opened as found.
      if (::mkdirat(folder->get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return FailedToMake(name), CreateStatus::kFailed;
      next = OpenFolderAt(folder->get(), name.c_str(), O_NOFOLLOW);
    }
    if (next < 0) return Failed(), StatusOf(errno);
    folder->Reset(next);
  }
  return CreateStatus::kCreated;
}

CreateStatus CreateIn(int folder, const std::string& name, const std::string& path,
                      FileHandle* file) {
  if (endingNow.load()) {
    // The second interrupt is ending the process: no new file to leave behind.
    errno = EINTR;
    return Failed(), CreateStatus::kFailed;
  }
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailedToMake(name), StatusOf(errno);
  GuardPartialFile(fd, path);
  *file = fd;
  return CreateStatus::kCreated;
}

// What killed runs leave. A temporary (core/temporary_name.h) is locked
// (flock) by the process writing it for as long as that process has it open;
// the kernel drops the lock with the process, whatever ends it. So a
// temporary nobody holds the lock of is a dead run's, and so is the
// placeholder that links to it. Whoever removes them holds the lock
// meanwhile, and the name it removes is checked to be the file it locked.

// Removes the temporary in folder, with the placeholder that holds its
// name (placeholder, or the name the temporary is written for), when no
// live process has it open. True when it is gone; errno ENOENT when there
// was none.
bool RemoveIfLeft(int folder, const char* temporary, const char* placeholder = nullptr) {
  int fd;
  do {
    fd = ::openat(folder, temporary, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat open {};
  struct stat named {};
  bool removed = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) &&
      ::fstatat(folder, temporary, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
    char uncut[NAME_MAX + 1];
    if (placeholder == nullptr) {
      UncutName(temporary, uncut);
      placeholder = uncut;
    }
    RemovePlaceholderAt(folder, placeholder, temporary);
    removed = ::unlinkat(folder, temporary, 0) == 0;
  }
  ::close(fd);
  errno = EBUSY;
  return removed;
}

// Removes the temporaries killed runs left in folder, their placeholders
// with them (a replacing run leaves temporaries without). A temporary whose
// name was cut short is looked for among the longer names it was made for.
void RemoveLeftTemporaries(int folder) {
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  std::vector<std::string> temporaries;
  std::vector<std::string> others;
  while (const dirent* entry = ::readdir(dir)) {
    (IsLeftTemporary(entry->d_name) ? temporaries : others).emplace_back(entry->d_name);
  }
  for (const std::string& temporary : temporaries) {
    char named[NAME_MAX + 1];
    char uncut[NAME_MAX + 1];
    UncutName(temporary.c_str(), uncut);
    const char* placeholder = nullptr;
    const Holder atUncut = ReadPlaceholder(folder, uncut, named);
    if ((atUncut != Holder::kLink && atUncut != Holder::kFile) || temporary != named) {
      for (const std::string& other : others) {
        if (other.size() <= std::strlen(uncut) || !IsTemporaryFor(temporary, other)) continue;
        const Holder holder = ReadPlaceholder(folder, other.c_str(), named);
        if ((holder == Holder::kLink || holder == Holder::kFile) && temporary == named) {
          placeholder = other.c_str();
          break;
        }
      }
    }
    RemoveIfLeft(folder, temporary.c_str(), placeholder);
  }
}

// Gives the file without a name open at fd the name folder/name. By its
// descriptor where the process may (CAP_DAC_READ_SEARCH, or since Linux 6.10
// a file it opened itself), which spares the kernel the walk of a path
// through /proc; where it may not the kernel answers ENOENT, and from then on
// every link goes through /proc.
int LinkUnnamed(int fd, int folder, const char* name) {
  static std::atomic<bool> byDescriptorRefused{false};
  const bool byDescriptor = !byDescriptorRefused.load(std::memory_order_relaxed);
  if (byDescriptor) {
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    // ENOENT is also a folder gone, which the path through /proc tells apart.
    if (errno != ENOENT) return -1;
  }
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) != 0) return -1;
  if (byDescriptor) byDescriptorRefused.store(true, std::memory_order_relaxed);
  return 0;
}

// Creates the temporary in folder, locked from before anyone can open it
// where the system makes a file without a name first (O_TMPFILE). guard:
// the second interrupt removes it; a placeholder's temporary is guarded only
// once the placeholder exists, so that an interrupt never leaves a
// placeholder without its temporary, which no later run could tell as left.
CreateStatus CreateLockedIn(int folder, const std::string& temporary, const std::string& path,
                            FileHandle* file, bool guard = true) {
  if (endingNow.load()) {
    errno = EINTR;
    return Failed(), CreateStatus::kFailed;
  }
  int fd = linksRefused.load() ? -1 : ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::flock(fd, LOCK_EX);
    if (LinkUnnamed(fd, folder, temporary.c_str()) == 0) {
      if (guard) GuardPartialFile(fd, path);
      *file = fd;
      return CreateStatus::kCreated;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    if (error != ENOENT) return Failed(), StatusOf(error);
    // No /proc: made with its name, as below.
  }
  const CreateStatus made = CreateIn(folder, temporary, path, file);
  if (made != CreateStatus::kCreated) return made;
  // Locked only once named: a run clearing the folder meanwhile may have
  // taken it for a dead run's. It is then made again under another name.
  struct stat open {};
  struct stat named {};
  if (::flock(Fd(*file), LOCK_EX | LOCK_NB) != 0 || ::fstat(Fd(*file), &open) != 0 ||
      ::fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      open.st_ino != named.st_ino || open.st_dev != named.st_dev) {
    CloseFile(*file);
    *file = kInvalidFile;
    errno = EEXIST;
    return CreateStatus::kOccupied;
  }
  return CreateStatus::kCreated;
}

std::uint32_t NextSuffix() {
  static std::atomic<std::uint32_t> counter{0};
  const auto ticks =
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (ticks * 2654435761u) ^ static_cast<std::uint32_t>(::getpid() * 40503u) ^
         counter.fetch_add(1);
}

// Enough tries to get past temporaries of runs at the same moment.
constexpr int kTemporaryNameTries = 100;

// Frees name in folder of a placeholder that a dead run left. True when
// nothing is at the name now; false (errno EEXIST) when something else holds
// it: a file, a folder, a live run's placeholder. A placeholder link whose
// temporary is gone is a dead run's too.
bool RemoveLeftPlaceholder(int folder, const char* name) {
  char named[NAME_MAX + 1];
  const Holder holder = ReadPlaceholder(folder, name, named);
  if (holder == Holder::kNothing) return true;
  if (holder != Holder::kOther) {
    if (RemoveIfLeft(folder, named, name)) return true;
    if (holder == Holder::kLink && errno == ENOENT) {
      RemovePlaceholderAt(folder, name, named);
      if (ReadPlaceholder(folder, name, named) == Holder::kNothing) return true;
    }
  }
  errno = EEXIST;
  return false;
}

// Gives the name to a placeholder file naming the temporary where the file
// system has no links. Written in full under a hidden name of its own (a
// temporary's, so that a kill meanwhile leaves only what the next run
// removes) and then renamed to name without replacing anything: the name
// never holds a placeholder cut short, which would pass for a whole file.
// hidden (a temporary's form) and text are built by the caller.
CreateStatus PlaceFilePlaceholder(int folder, const std::string& name, std::string& hidden,
                                  const std::string& text) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    WriteTemporaryDigits(hidden.data() + hidden.size() - 4 - kTemporaryDigits, NextSuffix());
    FileHandle file = kInvalidFile;
    const CreateStatus made = CreateLockedIn(folder, hidden, hidden, &file, false);
    if (made == CreateStatus::kOccupied) continue;
    if (made != CreateStatus::kCreated) return made;
    std::uint32_t done = 0;
    bool placed = WriteFile(file, text.data(), static_cast<std::uint32_t>(text.size()), &done);
    if (placed) {
      placed = ::renameat2(folder, hidden.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
      if (!placed && (errno == EINVAL || errno == ENOSYS)) {
        // No renaming without replacing here: checked first, then renamed.
        struct stat info {};
        placed = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
                 errno == ENOENT && ::renameat(folder, hidden.c_str(), folder, name.c_str()) == 0;
        if (!placed && errno == 0) errno = EEXIST;
      }
    }
    const int error = errno;
    if (!placed) ::unlinkat(folder, hidden.c_str(), 0);
    CloseFile(file);
    if (placed) return CreateStatus::kCreated;
    errno = error;
    return Failed(), StatusOf(error);
  }
  errno = EEXIST;
  return Failed(), CreateStatus::kOccupied;
}

// Creates name in folder as CreateFileBelow with held does.
CreateStatus CreateHeldIn(int folder, const std::string& name, const std::string& folderPath,
                          FileHandle* file, HeldName* held) {
  // A name of a temporary's form would be taken for a killed run's file by
  // the next run: it is taken, so that the entry gets a neighbour's name.
  if (IsLeftTemporary(name)) {
    errno = EEXIST;
    return Failed(), CreateStatus::kOccupied;
  }
  // The name's own state: free, a placeholder a dead run left (removed), or taken.
  if (!RemoveLeftPlaceholder(folder, name.c_str())) return Failed(), CreateStatus::kOccupied;
  std::size_t keeps = TemporaryNameKeeps(name, NAME_MAX);
  // Built first: nothing may fail for memory once the file exists.
  std::string own = folderPath + name;
  std::string temporary;
  std::string written;
  std::string hidden;
  std::string text;
  const auto build = [&] {
    temporary.assign(1, '.').append(name, 0, keeps).append(".00000000.tmp");
    written = folderPath + temporary;
    hidden = temporary;
    text = PlaceholderText(temporary);
  };
  if (keeps > 0) build();
  for (int attempt = 0; keeps > 0 && attempt < kTemporaryNameTries; ++attempt) {
    const std::uint32_t suffix = NextSuffix();
    WriteTemporaryDigits(temporary.data() + keeps + 2, suffix);
    WriteTemporaryDigits(written.data() + folderPath.size() + keeps + 2, suffix);
    WriteTemporaryDigits(text.data() + kPlaceholderHead.size() + keeps + 2, suffix);
    const CreateStatus made = CreateLockedIn(folder, temporary, written, file, false);
    if (made == CreateStatus::kOccupied) continue;
    if (made == CreateStatus::kFailed) {
      if (errno != ENAMETOOLONG) return made;
      // This file system's names are shorter: the temporary's no longer than the name.
      const std::size_t fewer = TemporaryNameKeeps(name, name.size());
      if (fewer == 0 || fewer >= keeps) break;
      keeps = fewer;
      build();
      continue;
    }
    bool placed = !linksRefused.load() && ::symlinkat(temporary.c_str(), folder, name.c_str()) == 0;
    int error = placed ? 0 : linksRefused.load() ? EPERM : errno;
    // A file system without links (FAT, say) holds the name by a file.
    if (!placed && NoLinksHere(error)) {
      placed = PlaceFilePlaceholder(folder, name, hidden, text) == CreateStatus::kCreated;
      error = placed ? 0 : errno;
    }
    if (placed && !endingNow.load()) {
      GuardPartialFile(Fd(*file), written, name.c_str());
      held->written.swap(written);
      held->placeholder = true;
      return CreateStatus::kCreated;
    }
    if (placed) ::unlinkat(folder, name.c_str(), 0);
    CloseFile(*file);
    *file = kInvalidFile;
    ::unlinkat(folder, temporary.c_str(), 0);
    errno = placed ? EINTR : error;
    return Failed(), StatusOf(errno);
  }
  const CreateStatus status = CreateIn(folder, name, own, file);
  if (status == CreateStatus::kCreated) {
    held->written.swap(own);
    held->placeholder = false;
  }
  return status;
}

// Whether root + folders still leads to the open folder, whose identity
// was taken as it was entered. Moved away, with a link or another folder in
// its place, it is no longer where the paths of its files (removed by path
// when their writing fails) lead.
bool StillNamed(const struct stat& open, const std::string& root, std::string_view folders) {
  std::string path = root;
  path.append(folders);
  // The last folder's own entry, not what a link there leads to; root
  // itself may be a link.
  if (!folders.empty()) path.pop_back();
  struct stat named {};
  return StatPath(path, folders.empty(), &named) && S_ISDIR(named.st_mode) &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

struct FolderCache::State {
  std::string key;  // root, a zero, the folders below it
  FolderHandle folder{-1};
  struct stat identity {};                    // of folder
  std::set<std::pair<dev_t, ino_t>> cleared;  // folders rid of what killed runs left
};

FolderCache::FolderCache() : state_(std::make_unique<State>()) {}
FolderCache::~FolderCache() = default;

namespace {

// The walk of CreateFileBelow to the folder of root + relative, with the
// cache, and create(folder, name, folderPath) there. sweep: the first time
// a cache enters a folder, what killed runs left in it is removed.
template <typename Create>
CreateStatus CreateBelow(const std::string& root, const std::string& relative, FolderCache* cache,
                         bool sweep, const Create& create) {
  const std::size_t split = relative.rfind('/');
  const std::size_t nameStart = split == std::string::npos ? 0 : split + 1;
  const std::string name = relative.substr(nameStart);
  if (name.empty()) {
    errno = EISDIR;
    return Failed(), CreateStatus::kFailed;
  }
  // Made first: nothing may fail for memory once the file exists.
  const std::string path = root + relative;
  const std::string_view folders = std::string_view(relative).substr(0, nameStart);
  std::string key;
  if (cache != nullptr) {
    key.append(root).append(1, '\0').append(folders);
    FolderCache::State& cached = cache->state();
    if (cached.folder.get() >= 0 && cached.key == key &&
        StillNamed(cached.identity, root, folders)) {
      const CreateStatus status = create(cached.folder.get(), name, path, root.size() + nameStart);
      // A folder removed since it was entered is walked to, and made, anew.
      if (status != CreateStatus::kFailed || errno != ENOENT) return status;
    }
    cached.folder.Reset(-1);
  }
  FolderHandle folder(-1);
  const CreateStatus entered = EnterFolders(root, folders, &folder);
  if (entered != CreateStatus::kCreated) return entered;
  struct stat info {};
  const bool identified = cache != nullptr && ::fstat(folder.get(), &info) == 0;
  if (sweep && identified && cache->state().cleared.insert({info.st_dev, info.st_ino}).second)
    RemoveLeftTemporaries(folder.get());
  const CreateStatus status = create(folder.get(), name, path, root.size() + nameStart);
  // Kept only with its identity, which tells whether its path still leads to it.
  if (identified) {
    const int saved = errno;
    cache->state().key = std::move(key);
    cache->state().folder.Reset(folder.Release());
    cache->state().identity = info;
    errno = saved;
  }
  return status;
}

// Closes a file that no interrupt guards, with the test hook of CloseFile.
bool CloseUnguarded(int fd) {
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  if (const std::uint32_t injected = injectedCloseError.load(); injected != 0) {
    errno = static_cast<int>(injected);
    return Failed();
  }
  return closed || Failed();
}

// Whether a file made without a name can be given one: through its entry in
// /proc, which a system without /proc mounted lacks.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

CreateStatus CreateFileBelow(const std::string& root, const std::string& relative, FileHandle* file,
                             FolderCache* cache, HeldName* held) {
  const auto create = [&](int folder, const std::string& name, const std::string& path,
                          std::size_t folderEnd) {
    const CreationWindow window;
    if (held != nullptr) return CreateHeldIn(folder, name, path.substr(0, folderEnd), file, held);
    // A replacing run's temporary is locked too, so that no other run takes it for a dead one's.
    return IsLeftTemporary(name) ? CreateLockedIn(folder, name, path, file)
                                 : CreateIn(folder, name, path, file);
  };
  return CreateBelow(root, relative, cache, held != nullptr, create);
}

struct WholeFile::Access {
  static CreateStatus Name(WholeFile& whole, int folder, const std::string& name);
  static void Write(WholeFile& whole, int folder, const char* path);
  static void Close(WholeFile& whole);
};

namespace {

// Files written ahead and not named yet, each holding a descriptor: at most
// a quarter of what the process may open, so that the job's own files,
// folders and archives always find room.
std::atomic<std::uint64_t> heldAhead{0};

std::uint64_t HeldAheadLimit() {
  static const std::uint64_t limit = [] {
    constexpr std::uint64_t kMost = 256;
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kMost;
    return std::min<std::uint64_t>(kMost, files.rlim_cur / 4);
  }();
  return limit;
}

}  // namespace

void WholeFile::Access::Close(WholeFile& whole) {
  ::close(Fd(whole.file_));
  whole.file_ = kInvalidFile;
  if (whole.ahead_) heldAhead.fetch_sub(1);
  whole.ahead_ = false;
}

// Made in folder + path and written, unless the system makes no file without a name.
void WholeFile::Access::Write(WholeFile& whole, int folder, const char* path) {
  int fd;
  do {
    fd = ::openat(folder, path, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // EISDIR and EINVAL: a system older than O_TMPFILE.
    whole.unsupported_ = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    Failed();
    return;
  }
  std::uint32_t done = 0;
  const auto* bytes = static_cast<const char*>(whole.bytes_);
  for (std::size_t at = 0; at < whole.size_; at += done) {
    const auto piece =
        static_cast<std::uint32_t>(std::min<std::size_t>(whole.size_ - at, 1u << 30));
    if (!WriteFile(fd, bytes + at, piece, &done)) {
      ::close(fd);
      whole.writeFailed_ = true;
      return;
    }
  }
  whole.file_ = fd;
}

CreateStatus WholeFile::Access::Name(WholeFile& whole, int folder, const std::string& name) {
  // A name of a temporary's form would be taken for a killed run's file by
  // the next run: it is taken, so that the entry gets a neighbour's name.
  if (IsLeftTemporary(name)) {
    errno = EEXIST;
    return Failed(), CreateStatus::kOccupied;
  }
  if (!CanNameUnnamedFiles() || linksRefused.load()) {
    whole.unsupported_ = true;
    return CreateStatus::kFailed;
  }
  bool placeholderRemoved = false;
  for (;;) {
    if (whole.file_ == kInvalidFile) {
      Write(whole, folder, ".");
      if (whole.file_ == kInvalidFile) return CreateStatus::kFailed;
    }
    if (endingNow.load()) {
      // The second interrupt is ending the process: no new file to leave behind.
      errno = EINTR;
      return Failed(), CreateStatus::kFailed;
    }
    if (LinkUnnamed(Fd(whole.file_), folder, name.c_str()) == 0) {
      const int fd = Fd(whole.file_);
      whole.file_ = kInvalidFile;
      if (whole.ahead_) heldAhead.fetch_sub(1);
      whole.ahead_ = false;
      if (CloseUnguarded(fd)) return CreateStatus::kCreated;
      // A write the system reports failed only at the close left it cut short.
      const int error = errno;
      ::unlinkat(folder, name.c_str(), 0);
      errno = error;
      whole.writeFailed_ = true;
      return CreateStatus::kFailed;
    }
    const int error = errno;
    if (error == EXDEV) {
      // Written ahead on another file system than the folder's: written again in it.
      Close(whole);
      continue;
    }
    if (NoLinksHere(error)) {
      whole.unsupported_ = true;  // no second link to a file here
      errno = error;
      return Failed(), CreateStatus::kFailed;
    }
    if (error != EEXIST || placeholderRemoved) {
      errno = error;
      return Failed(), StatusOf(error);
    }
    // Taken: by a placeholder a dead run left (removed, and the name tried
    // again), or by anything else.
    if (!RemoveLeftPlaceholder(folder, name.c_str())) return Failed(), CreateStatus::kOccupied;
    placeholderRemoved = true;
  }
}

WholeFile::~WholeFile() {
  if (file_ != kInvalidFile) Access::Close(*this);
}

bool WholeFile::WriteAhead(const std::string& folder) {
  if (file_ != kInvalidFile || !CanNameUnnamedFiles()) return false;
  if (heldAhead.fetch_add(1) >= HeldAheadLimit()) {
    heldAhead.fetch_sub(1);
    return false;
  }
  Access::Write(*this, AT_FDCWD, folder.c_str());
  // A failure here is no failure of the file's: the naming writes it itself.
  unsupported_ = writeFailed_ = false;
  if (file_ == kInvalidFile) {
    heldAhead.fetch_sub(1);
    return false;
  }
  ahead_ = true;
  return true;
}

CreateStatus CreateWholeBelow(const std::string& root, const std::string& relative,
                              WholeFile* whole, FolderCache* cache) {
  const auto create = [whole](int folder, const std::string& name, const std::string&,
                              std::size_t) {
    return WholeFile::Access::Name(*whole, folder, name);
  };
  return CreateBelow(root, relative, cache, true, create);
}

bool NameHeldFile(FileHandle, const std::string& written, const std::string& path) {
  return RenameOver(written, path);
}

void RemovePlaceholder(const std::string& path, const std::string& written) {
  const std::size_t slash = written.rfind('/');
  const char* temporary = written.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  const FolderOf folder(path.c_str());
  if (folder.ok()) RemovePlaceholderAt(folder.folder(), folder.name(), temporary);
}

FoundBelow InspectBelow(const std::string& root, const std::string& relative) {
  FolderHandle folder(OpenRootFolder(root));
  if (folder.get() < 0) return FoundBelow::kNothing;
  std::size_t start = 0;
  for (std::size_t end; (end = relative.find('/', start)) != std::string::npos; start = end + 1) {
    if (end == start) continue;
    const std::string name = relative.substr(start, end - start);
    const int next = OpenFolderAt(folder.get(), name.c_str(), O_NOFOLLOW);
    if (next < 0) return errno == ENOENT ? FoundBelow::kNothing : FoundBelow::kOther;
    folder.Reset(next);
  }
  struct stat info {};
  const char* name = relative.c_str() + start;
  if (::fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? FoundBelow::kNothing : FoundBelow::kOther;
  if (!S_ISREG(info.st_mode)) return FoundBelow::kOther;
  // A live run's placeholder file holds the name as its link would: not a
  // file to skip or replace.
  char temporary[NAME_MAX + 1];
  return ReadPlaceholder(folder.get(), name, temporary) == Holder::kFile ? FoundBelow::kOther
                                                                         : FoundBelow::kPlainFile;
}

bool RenameOver(const std::string& from, const std::string& to) {
  const FolderOf source(from.c_str());
  const FolderOf target(to.c_str());
  return (source.ok() && target.ok() &&
          ::renameat(source.folder(), source.name(), target.folder(), target.name()) == 0) ||
         Failed();
}

bool RenameNew(const std::string& from, const std::string& to) {
  const FolderOf source(from.c_str());
  const FolderOf target(to.c_str());
  if (!source.ok() || !target.ok()) return Failed();
  // A new link fails where a name exists, in one step; rename would replace it.
  if (!linksRefused.load() &&
      ::linkat(source.folder(), source.name(), target.folder(), target.name(), 0) == 0) {
    ::unlinkat(source.folder(), source.name(), 0);
    return true;
  }
  if (linksRefused.load()) errno = EPERM;
  if (!NoLinksHere(errno)) return Failed();
  // A file system without links (FAT, say): checked first, then renamed.
  struct stat info;
  return (::fstatat(target.folder(), target.name(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT &&
          ::renameat(source.folder(), source.name(), target.folder(), target.name()) == 0) ||
         Failed();
}

bool PathExists(const std::string& path) {
  // lstat: a dangling link is an existing item too, and must never be written through.
  struct stat info;
  return StatPath(path, false, &info);
}

bool IsLink(const std::string& path) {
  struct stat info;
  return StatPath(path, false, &info) && S_ISLNK(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return StatPath(path, true, &info) && S_ISDIR(info.st_mode);
}

std::optional<std::string> ResolvePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return StatPath(path, true, &info) && S_ISREG(info.st_mode);
}

bool CreateDirectory(const std::string& path) {
  const FolderOf folder(path.c_str());
  return (folder.ok() && ::mkdirat(folder.folder(), folder.name(), 0777) == 0) || Failed();
}

bool CreatePrivateDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || Failed();
}

UnnamedProbe ProbeWithUnnamedFile(const std::string& folder) {
  if (linksRefused.load()) return UnnamedProbe::kUnsupported;
  // Through its parent, at any length of the path.
  const FolderOf parent(folder.c_str());
  if (!parent.ok()) return Failed(), UnnamedProbe::kRefused;
  int fd;
  do {
    fd = ::openat(parent.folder(), parent.name(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
    return UnnamedProbe::kCreated;
  }
  // EISDIR and EINVAL: a kernel older than O_TMPFILE.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return UnnamedProbe::kUnsupported;
  return Failed(), UnnamedProbe::kRefused;
}

bool CanCreateFilesIn(const std::string& folder) {
  const UnnamedProbe unnamed = ProbeWithUnnamedFile(folder);
  if (unnamed != UnnamedProbe::kUnsupported) return unnamed == UnnamedProbe::kCreated;
  std::string probe = folder;
  if (probe.empty() || probe.back() != '/') probe += '/';
  probe += ".marivent-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

namespace {

bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

bool IsDirectoryAt(const std::string& folder, const std::string& name) {
  struct stat info;
  return ::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularAt(const std::string& folder, const std::string& name) {
  struct stat info;
  return ::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsLinkAt(const std::string& folder, const std::string& name) {
  struct stat info;
  return ::lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Reads the whole folder at once: the caller may create files in it while it
// walks the results, and readdir would then be free to show or hide them.
class PosixSearch final : public DirectorySearch {
 public:
  PosixSearch(std::vector<FoundItem> items) : items_(std::move(items)) {}
  SearchStatus FindNext(FoundItem* item) override {
    if (next_ >= items_.size()) return SearchStatus::kNoMore;
    *item = items_[next_++];
    return SearchStatus::kFound;
  }

 private:
  std::vector<FoundItem> items_;
  std::size_t next_ = 0;
};

}  // namespace

SearchStatus FindFirstFile(const std::string& pathPattern, FoundItem* item,
                           std::unique_ptr<DirectorySearch>* search) {
  const std::size_t slash = pathPattern.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : pathPattern.substr(0, slash));
  const std::string pattern =
      slash == std::string::npos ? pathPattern : pathPattern.substr(slash + 1);

  if (!HasWildcard(pattern)) {
    struct stat info;
    if (::lstat(pathPattern.c_str(), &info) != 0) {
      return errno == ENOENT ? SearchStatus::kNoMatch : (Failed(), SearchStatus::kError);
    }
    const bool isLink = S_ISLNK(info.st_mode);
    std::vector<FoundItem> items{{pattern,
                                  isLink ? IsDirectory(pathPattern) : S_ISDIR(info.st_mode), isLink,
                                  isLink ? IsRegularFile(pathPattern) : S_ISREG(info.st_mode)}};
    *item = items.front();
    *search = std::make_unique<PosixSearch>(std::vector<FoundItem>{});
    return SearchStatus::kFound;
  }

  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Failed(), SearchStatus::kError;
  std::vector<FoundItem> items;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (::fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) == 0) {
      bool isDirectory;
      bool isLink = entry->d_type == DT_LNK;
      if (entry->d_type == DT_UNKNOWN) isLink = IsLinkAt(folder, entry->d_name);
      if (entry->d_type == DT_DIR) {
        isDirectory = true;
      } else if (entry->d_type == DT_UNKNOWN || isLink) {
        isDirectory = IsDirectoryAt(folder, entry->d_name);
      } else {
        isDirectory = false;
      }
      const bool isRegular = entry->d_type == DT_REG || ((entry->d_type == DT_UNKNOWN || isLink) &&
                                                         IsRegularAt(folder, entry->d_name));
      items.push_back({entry->d_name, isDirectory, isLink, isRegular});
    }
    errno = 0;
  }
  const bool failed = errno != 0;
  if (failed) Failed();
  ::closedir(dir);
  if (failed) return SearchStatus::kError;
  if (items.empty()) return SearchStatus::kNoMatch;
  *item = items.front();
  items.erase(items.begin());
  *search = std::make_unique<PosixSearch>(std::move(items));
  return SearchStatus::kFound;
}

namespace {

// One iconv descriptor per thread and direction: a descriptor keeps shift
// state and must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from)
      : to_(to), from_(from), descriptor_(iconv_open(to, from)) {}
  ~Converter() {
    if (descriptor_ != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of in, or answers null when some of it has no form on the
  // other side. Throws std::bad_alloc when memory runs out, the converter's
  // own setup included: that must never pass for text without a form.
  std::optional<std::string> Convert(std::string_view in) {
    // Set up again after a failure: loading the conversion tables fails when
    // memory is short and works once there is enough again.
    if (descriptor_ == reinterpret_cast<iconv_t>(-1)) descriptor_ = iconv_open(to_, from_);
    if (descriptor_ == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    // Short text (an entry name's character) is converted on the stack: its
    // answer then fits the string without a block of its own.
    char small[64];
    std::string large;
    const std::size_t room = in.size() * 4 + 8;
    if (room > sizeof small) large.resize(room);
    char* const start = room > sizeof small ? large.data() : small;
    char* inPointer = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPointer = start;
    std::size_t outLeft = room;
    if (iconv(descriptor_, &inPointer, &inLeft, &outPointer, &outLeft) ==
            static_cast<std::size_t>(-1) ||
        inLeft != 0 ||
        iconv(descriptor_, nullptr, nullptr, &outPointer, &outLeft) ==
            static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    if (start == small) return std::string(small, outPointer);
    large.resize(room - outLeft);
    return large;
  }

 private:
  const char* to_;
  const char* from_;
  iconv_t descriptor_;
};

}  // namespace

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  thread_local Converter converter("UTF-8", "CP932");
  return converter.Convert(cp932);
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  thread_local Converter converter("CP932", "UTF-8");
  return converter.Convert(utf8);
}

std::string ToLocalText(const std::string& utf8) { return utf8; }

std::string FileNameKey(const std::string& utf8) { return utf8; }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> ExecutablePath() {
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> GetCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  return std::string(buffer.data());
}

bool SetCurrentDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool StartThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

struct Thread::State {
  std::function<void()> body;
  pthread_t thread{};
  bool started = false;

  static void* Run(void* state) {
    static_cast<State*>(state)->body();
    return nullptr;
  }
};

Thread::Thread(std::function<void()> body, std::size_t stackBytes)
    : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return;
  // A size the system refuses (below its minimum) leaves its default.
  if (stackBytes != 0) (void)::pthread_attr_setstacksize(&attributes, stackBytes);
  state_->started = ::pthread_create(&state_->thread, &attributes, &State::Run, state_.get()) == 0;
  ::pthread_attr_destroy(&attributes);
}

Thread::~Thread() {
  if (state_->started) ::pthread_join(state_->thread, nullptr);
}

bool Thread::started() const { return state_->started; }

void Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void AdviseLargeBlock(void* block, std::size_t size) {
  // Only whole large pages inside the block: the advice covers whole pages,
  // and a neighbour's memory must not change.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (first + size) & ~(kLargePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

unsigned UsableCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

unsigned ThreadsWithinAddressSpace(unsigned threads, std::size_t stackBytes) {
  struct rlimit space {};
  if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY || stackBytes == 0)
    return threads;
  const std::uint64_t fit = space.rlim_cur / 16 / stackBytes;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, std::max(threads, 1u)));
}

struct Event::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

Event::Event(bool signalled) : state_(std::make_unique<State>()) { state_->signalled = signalled; }

Event::~Event() = default;

void Event::Set() {
  // Notified under the lock: a waiter that returns may destroy the event at
  // once, and must not find this call still inside it.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = true;
  state_->changed.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = false;
}

bool Event::Wait(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return state_->signalled; });
}

bool Event::IsSet() { return Wait(0); }

bool SecureRandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::getrandom(bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OpenInBrowser(const std::string& url, std::function<void()> failed) {
  // xdg-open returns once the browser is started or handed the address; it
  // is waited for on a thread of its own so that no zombie is left. What it
  // says when it finds no browser is for no user: failed says it instead.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  return StartThread([child, failed = std::move(failed)] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (failed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failed();
  });
}

bool RemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::string TemporaryDirectory() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder == '/' ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

std::optional<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

std::optional<std::string> DocumentsDirectory() {
  const std::optional<std::string> home = HomeDirectory();
  if (!home) return std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string dirs =
      (config != nullptr && *config == '/' ? std::string(config) : *home + "/.config") +
      "/user-dirs.dirs";
  // Lines of the form XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
  std::ifstream file(dirs);
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  for (std::string line; std::getline(file, line);) {
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    const std::size_t end = line.find('"', kKey.size());
    if (end == std::string::npos) break;
    std::string value = line.substr(kKey.size(), end - kKey.size());
    if (value.compare(0, 5, "$HOME") == 0) value = *home + value.substr(5);
    // Set to the home folder itself, the entry means "no such folder".
    if (value.empty() || value.front() != '/' || value == *home || value == *home + "/") break;
    return value;
  }
  return *home + "/Documents";
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool ReadStandardInput(void* buffer, std::uint32_t count, std::uint32_t* done) {
  return ReadFile(STDIN_FILENO, buffer, count, done);
}

int TerminalColumns(bool standardOutput) {
  const int fd = standardOutput ? STDOUT_FILENO : STDERR_FILENO;
  struct winsize size {};
  if (::isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool SetStandardOutputBinary() { return true; }

bool UserLanguageIsJapanese() {
  // The program writes Japanese in UTF-8 only: under a locale of another
  // character set the whole run is English, which any terminal shows.
  const std::string name = MessagesLocaleName();
  return name.starts_with("ja") && NamesUtf8(name);
}

bool WriteConsoleText(bool standardOutput, std::string_view utf8) {
  std::FILE* stream = standardOutput ? stdout : stderr;
  return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

namespace {

// The signal that asked, 0 for none. Atomic: two signals may be handled at
// once on two threads, and only one of them may take the first one's part.
std::atomic<int> interruptRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and set by a signal handler");

// The stops a user or the system asks for: Ctrl-C, kill's default, a closed terminal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: openat, close, fstat, fstatat, readlinkat,
// unlinkat, nanosleep, sigaction, raise.
extern "C" void OnInterrupt(int number) {
  int none = 0;
  if (interruptRequested.compare_exchange_strong(none, number)) return;
  endingNow.store(true);
  // A creation on another thread guards its file, or removes it on seeing
  // endingNow; one that hangs (a stuck network share) is not waited for long.
  for (int waited = 0; creationsUnderWay.load() > 0 && waited < 1000; ++waited) {
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
  for (std::size_t i = 0; i < kPartialFileSlots; ++i) {
    const int fd = partialFds[i].load(std::memory_order_acquire) - 1;
    if (fd < 0) continue;
    // Only the file itself: a folder on its path may have been moved away
    // and a link put in its place, and whatever the path leads to then is
    // someone else's.
    const FolderOf folder(partialPathOf[i]);
    struct stat open {};
    struct stat named {};
    if (!folder.ok() || ::fstat(fd, &open) != 0 ||
        ::fstatat(folder.folder(), folder.name(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
      continue;
    }
    // The name it holds goes first: a placeholder never outlives its file.
    RemovePlaceholderOf(folder, partialPathOf[i], partialPlaceholders[i]);
    ::unlinkat(folder.folder(), folder.name(), 0);
  }
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(number, &defaults, nullptr);
  ::raise(number);
}

}  // namespace

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One handler at a time: a second signal of another kind waits for the first.
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

bool InterruptRequested() { return interruptRequested.load() != 0; }

int InterruptSignal() {
  const int signal = interruptRequested.load();
  return signal != 0 ? signal : SIGINT;
}

void KeepOnInterrupt(FileHandle file) { ReleasePartialFile(Fd(file)); }

}  // namespace marivent::platform
