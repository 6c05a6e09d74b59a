// The platform layer on Windows. Text inside the program is UTF-8; every call
// goes through the wide (W) functions with the text converted at this
// boundary, so that a file name works whatever the system's code page.
#include "core/platform.h"
#include "core/temporary_name.h"
#include "core/wide_text_win32.h"

#include "core/windows_api_win32.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
// RtlGenRandom (SystemFunction036 of advapi32, linked by default).
#include <ntsecapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace marivent::platform {

std::optional<std::wstring> Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return std::string();
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

namespace {

constexpr UINT kLocalCodePage = 932;

std::optional<std::wstring> Widen(const std::string& utf8) { return Utf8ToWide(utf8); }

// From this length on a path reaches the file system only in the "\\?\"
// form (folders stop 12 characters short of MAX_PATH).
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;

// A path as the file functions take it: a long absolute path in the "\\?\"
// form, which the system takes literally, so it is made full first (as the
// system does with a short path: "/" to "\", "." and ".." resolved).
std::optional<std::wstring> FileSystemPath(const std::string& utf8) {
  std::optional<std::wstring> wide = Utf8ToWide(utf8);
  if (!wide || wide->size() < kLongPathFrom || wide->starts_with(L"\\\\?\\")) return wide;
  const DWORD needed = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD n = ::GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return wide;
  full.resize(n);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device path stays as it is
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string ToUtf8(const std::wstring& wide) { return WideToUtf8(wide); }
std::string ToUtf8(const wchar_t* wide) { return WideToUtf8(wide); }

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

thread_local std::uint32_t lastSystemError = 0;

// Keeps GetLastError as the thread's last error; answers false for the caller to pass on.
bool Failed() {
  lastSystemError = ::GetLastError();
  return false;
}

// Files created and not yet closed, for the second Ctrl-C to remove, each
// with the placeholder that holds its name (empty for none). The console's
// handler runs on a thread of its own, so a lock is enough here.
struct PartialFile {
  std::wstring path;
  std::wstring placeholder;
};
std::mutex partialFilesLock;
std::map<HANDLE, PartialFile> partialFiles;
bool endingNow = false;

// Records a file just created, under partialFilesLock. Neither the handle
// nor the file (nor its placeholder) may stay behind when memory runs out.
void RememberPartialFile(HANDLE handle, const std::wstring& path,
                         const std::wstring& placeholder = std::wstring()) {
  try {
    partialFiles.emplace(handle, PartialFile{path, placeholder});
  } catch (const std::bad_alloc&) {
    ::CloseHandle(handle);
    if (!placeholder.empty()) ::DeleteFileW(placeholder.c_str());
    ::DeleteFileW(path.c_str());
    throw;
  }
}

// A path converted on the stack, for when memory is short: only while it is
// shorter than MAX_PATH. False when it is not.
bool WideOnStack(const std::string& utf8, wchar_t (&wide)[MAX_PATH]) {
  const int n = utf8.size() < MAX_PATH
                    ? ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                            wide, MAX_PATH - 1)
                    : 0;
  if (n <= 0) return false;
  wide[n] = L'\0';
  return true;
}

// What killed runs leave. A job's output file is written under a hidden
// temporary (core/temporary_name.h) that the writing process holds open for
// as long as it writes; the system closes it with the process, whatever ends
// it. Meanwhile its name is held by a hidden placeholder file naming the
// temporary. So a temporary that opens with no sharing at all is a dead
// run's, and so is the placeholder that names it.

// The part of a path after its last separator.
std::wstring_view LastComponent(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// Opens the file at path to remove it when closed, if no process has it
// open: sharing nothing, the open fails while any other handle to it lives.
HANDLE OpenIfLeft(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Removes the open file once its last handle closes.
bool RemoveWhenClosed(HANDLE handle) {
  // Its one member, named like a macro of windows.h.
  FILE_DISPOSITION_INFO disposition{TRUE};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Room for one file name in UTF-16 units, and its ending zero.
constexpr std::size_t kNameRoom = 256;

// Whether the file at path is a placeholder for its own name; temporary
// then holds the name of the temporary it names. *handle is the file, open
// to be read and removed (INVALID_HANDLE_VALUE when it did not open), so that
// what is removed is what was read; the caller closes it. Allocates no
// memory: a file that failed for memory is removed with it.
bool ReadPlaceholder(const wchar_t* path, HANDLE* handle, wchar_t (&temporary)[kNameRoom]) {
  *handle = ::CreateFileW(path, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (*handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(*handle, &size) ||
      size.QuadPart <= static_cast<LONGLONG>(kPlaceholderHead.size()) ||
      size.QuadPart > static_cast<LONGLONG>(kLongestPlaceholderText)) {
    return false;
  }
  char text[kLongestPlaceholderText];
  DWORD n = 0;
  if (!::ReadFile(*handle, text, static_cast<DWORD>(size.QuadPart), &n, nullptr)) return false;
  const std::string_view named = PlaceholderTemporary(std::string_view(text, n));
  const std::wstring_view own = LastComponent(path);
  char ownText[kNameRoom * 3];
  const int ownLength =
      named.empty() || own.empty() || own.size() >= kNameRoom
          ? 0
          : ::WideCharToMultiByte(CP_UTF8, 0, own.data(), static_cast<int>(own.size()), ownText,
                                  sizeof ownText, nullptr, nullptr);
  if (ownLength <= 0 ||
      !IsTemporaryFor(named, std::string_view(ownText, static_cast<std::size_t>(ownLength))))
    return false;
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, named.data(), static_cast<int>(named.size()),
                                           temporary, kNameRoom - 1);
  if (length <= 0) return false;
  temporary[length] = L'\0';
  return true;
}

// Removes the placeholder file at path while it names temporary (a name).
// Allocates no memory.
bool RemovePlaceholderNaming(const wchar_t* path, std::wstring_view temporary) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  wchar_t named[kNameRoom];
  const bool names = ReadPlaceholder(path, &handle, named) && temporary == named;
  const bool removed = names && RemoveWhenClosed(handle);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  return removed;
}

// Frees the name at path (in folder, ending in a separator) of a placeholder
// a dead run left, with its temporary. True when the name is free now.
bool RemoveLeftPlaceholder(const std::wstring& folder, const std::wstring& path) {
  HANDLE placeholder = INVALID_HANDLE_VALUE;
  wchar_t temporary[kNameRoom];
  bool freed = false;
  if (ReadPlaceholder(path.c_str(), &placeholder, temporary)) {
    HANDLE left = INVALID_HANDLE_VALUE;
    try {
      left = OpenIfLeft(folder + temporary);
    } catch (const std::bad_alloc&) {
      ::CloseHandle(placeholder);
      throw;
    }
    if (left != INVALID_HANDLE_VALUE) {
      // The placeholder first: it never outlives its temporary.
      freed = RemoveWhenClosed(placeholder);
      ::CloseHandle(placeholder);
      placeholder = INVALID_HANDLE_VALUE;
      ::CloseHandle(left);
    }
  }
  if (placeholder != INVALID_HANDLE_VALUE) ::CloseHandle(placeholder);
  return freed;
}

// Removes the temporaries killed runs left in folder (ending in a
// separator), their placeholders with them: at the name each is written
// for, or at a longer name where that was cut short in the temporary's.
void RemoveLeftTemporaries(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> temporaries;
  std::vector<std::string> others;
  do {
    const std::string name = WideToUtf8(data.cFileName);
    if (name != "." && name != "..") (IsLeftTemporary(name) ? temporaries : others).push_back(name);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  for (const std::string& temporary : temporaries) {
    // Its placeholder's possible paths, made before it is opened.
    const std::wstring wide = Utf8ToWide(temporary).value_or(std::wstring());
    const std::string_view uncut = TemporaryTarget(temporary);
    std::vector<std::wstring> places = {folder + Utf8ToWide(uncut).value_or(std::wstring())};
    for (const std::string& other : others) {
      if (other.size() > uncut.size() && IsTemporaryFor(temporary, other))
        places.push_back(folder + Utf8ToWide(other).value_or(std::wstring()));
    }
    const HANDLE left = OpenIfLeft(folder + wide);
    if (left == INVALID_HANDLE_VALUE) continue;
    for (const std::wstring& place : places) {
      if (RemovePlaceholderNaming(place.c_str(), wide)) break;
    }
    ::CloseHandle(left);
  }
}

std::uint32_t NextSuffix() {
  static std::atomic<std::uint32_t> counter{0};
  const auto ticks =
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (ticks * 2654435761u) ^ static_cast<std::uint32_t>(::GetCurrentProcessId() * 40503u) ^
         counter.fetch_add(1);
}

// Writes fresh digits into a temporary's name at the end of wide.
void WriteWideDigits(std::wstring& wide, std::uint32_t value) {
  char digits[kTemporaryDigits];
  WriteTemporaryDigits(digits, value);
  const std::size_t at = wide.size() - 4 - kTemporaryDigits;
  for (std::size_t i = 0; i < kTemporaryDigits; ++i) wide[at + i] = static_cast<wchar_t>(digits[i]);
}

// Enough tries to get past temporaries of runs at the same moment.
constexpr int kTemporaryNameTries = 100;
// The longest file name the file systems take, in bytes of UTF-8 (they
// count UTF-16 units, of which one takes at least one byte).
constexpr std::size_t kLongestName = 255;

}  // namespace

std::uint32_t LastSystemError() { return lastSystemError; }

// Nothing to set: the heap hands blocks above half a MiB back to the system
// by itself, and no signal ends a write past a size limit.
void SetUpProcess() {}

bool IsOutOfResources(std::uint32_t code) {
  return code == ERROR_TOO_MANY_OPEN_FILES || code == ERROR_NOT_ENOUGH_MEMORY ||
         code == ERROR_OUTOFMEMORY || code == ERROR_NO_SYSTEM_RESOURCES;
}

std::uint32_t OutOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

std::string SystemErrorText(std::uint32_t code, bool localized) {
  const DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  wchar_t buffer[512];
  const DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  DWORD n = ::FormatMessageW(flags, nullptr, code, localized ? 0 : english, buffer, 512, nullptr);
  if (n == 0 && !localized) n = ::FormatMessageW(flags, nullptr, code, 0, buffer, 512, nullptr);
  if (n == 0) return "error " + std::to_string(code);
  // The system ends its texts with a space or a full stop and a line break.
  while (n > 0 && (buffer[n - 1] == L' ' || buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' ||
                   buffer[n - 1] == L'.' || buffer[n - 1] == L'\x3002')) {
    --n;
  }
  return ToUtf8(std::wstring(buffer, n));
}

// --- Files --------------------------------------------------------------

FileHandle OpenFile(const std::string& path, bool read, bool write, Creation creation) {
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide || wide->empty()) return kInvalidFile;
  DWORD access = 0;
  if (read || !write) access |= GENERIC_READ;
  if (write) access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (creation) {
    case Creation::kOpenExisting:
      disposition = OPEN_EXISTING;
      break;
    case Creation::kCreateAlways:
      disposition = CREATE_ALWAYS;
      break;
    case Creation::kCreateNew:
    case Creation::kCreateNewPrivate:
      disposition = CREATE_NEW;
      break;
    case Creation::kOpenAlways:
      disposition = OPEN_ALWAYS;
      break;
  }
  const bool created =
      write && creation != Creation::kOpenExisting && creation != Creation::kOpenAlways;
  std::unique_lock<std::mutex> guard(partialFilesLock, std::defer_lock);
  if (created) {
    guard.lock();
    if (endingNow) {
      // The second Ctrl-C is ending the process: no new file to leave behind.
      ::SetLastError(ERROR_OPERATION_ABORTED);
      return Failed(), kInvalidFile;
    }
  }
  const HANDLE handle = ::CreateFileW(wide->c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(), kInvalidFile;
  // Input is read from files on disk only: a pipe or a device (CON, a named
  // pipe) may never end. Output may go to one (a log to the console, say).
  if (!write && ::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return Failed(), kInvalidFile;
  }
  if (created) RememberPartialFile(handle, *wide);
  return reinterpret_cast<FileHandle>(handle);
}

bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  auto* out = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    DWORD n = 0;
    if (!::ReadFile(ToHandle(file), out + total, count - total, &n, nullptr)) {
      *done = total;
      return Failed();
    }
    if (n == 0) break;
    total += n;
  }
  *done = total;
  return true;
}

bool ReadFileAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* done) {
  auto* out = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    // On a handle opened for synchronous access the system serialises these
    // reads, each at its own offset.
    OVERLAPPED at{};
    const std::uint64_t position = offset + total;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    if (!::ReadFile(ToHandle(file), out + total, count - total, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      *done = total;
      return Failed();
    }
    if (n == 0) break;
    total += n;
  }
  *done = total;
  return true;
}

bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  const auto* in = static_cast<const char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    DWORD n = 0;
    if (!::WriteFile(ToHandle(file), in + total, count - total, &n, nullptr)) {
      *done = total;
      return Failed();
    }
    if (n == 0) break;
    total += n;
  }
  *done = total;
  return total == count;
}

bool FlushFile(FileHandle file) { return ::FlushFileBuffers(ToHandle(file)) != 0 || Failed(); }

namespace {
std::atomic<std::uint32_t> injectedCloseError{0};
}  // namespace

ScopedCloseFailure::ScopedCloseFailure(std::uint32_t error) { injectedCloseError.store(error); }
ScopedCloseFailure::~ScopedCloseFailure() { injectedCloseError.store(0); }

// No links are made here anyway.
ScopedNoLinks::ScopedNoLinks() = default;
ScopedNoLinks::~ScopedNoLinks() = default;

bool CloseFile(FileHandle file) {
  {
    std::lock_guard<std::mutex> guard(partialFilesLock);
    partialFiles.erase(ToHandle(file));
  }
  const bool closed = ::CloseHandle(ToHandle(file)) != 0;
  if (const std::uint32_t injected = injectedCloseError.load(); injected != 0) {
    ::SetLastError(injected);
    return Failed();
  }
  return closed || Failed();
}

// Windows gives no identity here, so a failed file is removed by its path
// alone: opening the file once more for its volume and index made the job's
// memory-failure test hang under Wine.
bool IdentifyFile(const std::string&, FileIdentity*) { return false; }

namespace {

// The volume and index of what path opens as (links followed).
bool OpenedIdentity(const std::string& path, FileIdentity* identity) {
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide || wide->empty()) return false;
  const HANDLE handle =
      ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  FileIdentity first;
  FileIdentity second;
  return OpenedIdentity(a, &first) && OpenedIdentity(b, &second) && first.volume == second.volume &&
         first.index == second.index;
}

bool DeleteFileIfSame(const std::string& path, const FileIdentity& identity) {
  FileIdentity now;
  if (IdentifyFile(path, &now) && (now.volume != identity.volume || now.index != identity.index))
    return false;
  return DeleteFile(path);
}

bool DeleteFile(const std::string& path) {
  try {
    const std::optional<std::wstring> wide = FileSystemPath(path);
    return (wide && !wide->empty() && ::DeleteFileW(wide->c_str()) != 0) || Failed();
  } catch (const std::bad_alloc&) {
    // A file this run made must go when memory is short too.
    wchar_t wide[MAX_PATH];
    return (WideOnStack(path, wide) && ::DeleteFileW(wide) != 0) || Failed();
  }
}

bool SeekFile(FileHandle file, std::int64_t offset, int origin, std::uint64_t* position) {
  DWORD method;
  switch (origin) {
    case 0:
      method = FILE_BEGIN;
      break;
    case 1:
      method = FILE_CURRENT;
      break;
    case 2:
      method = FILE_END;
      break;
    default:
      return false;
  }
  LARGE_INTEGER move;
  move.QuadPart = offset;
  LARGE_INTEGER result;
  // The system refuses a negative resulting position (ERROR_NEGATIVE_SEEK).
  if (!::SetFilePointerEx(ToHandle(file), move, &result, method)) return Failed();
  if (position != nullptr) *position = static_cast<std::uint64_t>(result.QuadPart);
  return true;
}

bool GetFileSize(FileHandle file, std::uint64_t* size) {
  LARGE_INTEGER result;
  if (!::GetFileSizeEx(ToHandle(file), &result)) return Failed();
  *size = static_cast<std::uint64_t>(result.QuadPart);
  return true;
}

namespace {

// Folders opened on the way to a new file. Held open without delete sharing,
// so that none of them can be renamed, removed or replaced by a link before
// the file is created in the last.
class HeldFolders {
 public:
  HeldFolders() = default;
  ~HeldFolders() {
    for (const HANDLE handle : handles_) ::CloseHandle(handle);
  }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // Opens the folder itself, never what a reparse point leads to; false when
  // path is anything but a plain folder.
  bool Hold(const std::wstring& path) {
    // Room first: a handle opened and then lost to a full vector would keep
    // the folder from ever being removed.
    handles_.reserve(handles_.size() + 1);
    const HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    handles_.push_back(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return false;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  }

 private:
  std::vector<HANDLE> handles_;
};

}  // namespace

// Folders are held only while a file is made in them (HeldFolders), so that
// a user may still move or remove them between entries: only the folders
// already rid of what killed runs left are kept, by FileNameKey.
struct FolderCache::State {
  std::set<std::string> cleared;
};

FolderCache::FolderCache() : state_(std::make_unique<State>()) {}
FolderCache::~FolderCache() = default;

struct WholeFile::Access {
  static void MarkUnsupported(WholeFile& whole) { whole.unsupported_ = true; }
};

WholeFile::~WholeFile() = default;

bool WholeFile::WriteAhead(const std::string&) { return false; }

// No file is made without a name here: the caller takes CreateFileBelow.
CreateStatus CreateWholeBelow(const std::string&, const std::string&, WholeFile* whole,
                              FolderCache*) {
  WholeFile::Access::MarkUnsupported(*whole);
  return CreateStatus::kFailed;
}

void RemovePlaceholder(const std::string& path, const std::string& written) {
  try {
    const std::optional<std::wstring> wide = FileSystemPath(path);
    const std::optional<std::wstring> temporary = Utf8ToWide(written);
    if (wide && temporary) RemovePlaceholderNaming(wide->c_str(), LastComponent(*temporary));
  } catch (const std::bad_alloc&) {
    // A file that failed for memory goes with its placeholder all the same.
    wchar_t wide[MAX_PATH];
    wchar_t temporary[MAX_PATH];
    if (WideOnStack(path, wide) && WideOnStack(written, temporary))
      RemovePlaceholderNaming(wide, LastComponent(temporary));
  }
}

bool NameHeldFile(FileHandle file, const std::string& written, const std::string& path) {
  try {
    const std::optional<std::wstring> from = FileSystemPath(written);
    const std::optional<std::wstring> to = FileSystemPath(path);
    if (!from || !to || from->empty() || to->empty()) return false;
    // The temporary was hidden; the file under its own name is not.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(ToHandle(file), FileBasicInfo, &basic, sizeof basic))
      ::SetFileAttributesW(from->c_str(), FILE_ATTRIBUTE_NORMAL);
    // A run looking at the placeholder holds it open for a moment, and the
    // system refuses to replace it meanwhile.
    constexpr int kTries = 50;
    for (int attempt = 1;; ++attempt) {
      if (::MoveFileExW(from->c_str(), to->c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
      }
      const DWORD error = ::GetLastError();
      if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kTries)
        return Failed();
      ::Sleep(10);
    }
  } catch (const std::bad_alloc&) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Failed();
  }
}

namespace {

// Gives the name target to a placeholder file holding text, written in full
// under a hidden name of its own first (hidden, a temporary's form) and then
// moved there without replacing anything: the name never holds a placeholder
// cut short, which would pass for a whole file. The error is the system's.
bool PlaceFilePlaceholder(std::wstring& hidden, const std::string& text,
                          const std::wstring& target) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    WriteWideDigits(hidden, NextSuffix());
    const HANDLE handle =
        ::CreateFileW(hidden.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    DWORD done = 0;
    const bool placed =
        ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
        done == text.size() && ::MoveFileExW(hidden.c_str(), target.c_str(), 0);
    const DWORD error = ::GetLastError();
    if (!placed) RemoveWhenClosed(handle);
    ::CloseHandle(handle);
    ::SetLastError(error);
    return placed;
  }
  return false;
}

// Creates name in folder (ending in a separator) as CreateFileBelow with held does.
CreateStatus CreateHeldIn(const std::string& folder, const std::string& name, FileHandle* file,
                          HeldName* held) {
  // A name of a temporary's form would be taken for a killed run's file by
  // the next run: it is taken, so that the entry gets a neighbour's name.
  if (IsLeftTemporary(name)) {
    ::SetLastError(ERROR_FILE_EXISTS);
    return Failed(), CreateStatus::kOccupied;
  }
  // Built first: nothing may fail for memory once the file exists.
  const std::size_t keeps = TemporaryNameKeeps(name, kLongestName);
  std::string temporary = ".";
  temporary.append(name, 0, keeps).append(".00000000.tmp");
  std::string written = folder + temporary;
  std::string text = PlaceholderText(temporary);
  const std::optional<std::wstring> wideFolder = FileSystemPath(folder);
  const std::optional<std::wstring> target = FileSystemPath(folder + name);
  std::optional<std::wstring> wideWritten = FileSystemPath(written);
  std::optional<std::wstring> hidden = wideWritten;
  if (!wideFolder || !target || !wideWritten || target->empty()) return CreateStatus::kFailed;
  // The name's own state: free, a placeholder a dead run left (removed), or taken.
  if (::GetFileAttributesW(target->c_str()) != INVALID_FILE_ATTRIBUTES &&
      !RemoveLeftPlaceholder(*wideFolder, *target)) {
    ::SetLastError(ERROR_FILE_EXISTS);
    return Failed(), CreateStatus::kOccupied;
  }
  std::lock_guard<std::mutex> guard(partialFilesLock);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    if (endingNow) {
      // The second Ctrl-C is ending the process: no new file to leave behind.
      ::SetLastError(ERROR_OPERATION_ABORTED);
      return Failed(), CreateStatus::kFailed;
    }
    const std::uint32_t suffix = NextSuffix();
    WriteTemporaryDigits(written.data() + folder.size() + keeps + 2, suffix);
    WriteTemporaryDigits(text.data() + kPlaceholderHead.size() + keeps + 2, suffix);
    WriteWideDigits(*wideWritten, suffix);
    // Shared for deleting so that it can be renamed while open; any other
    // open that shares nothing fails, which tells it from a dead run's.
    const HANDLE handle = ::CreateFileW(wideWritten->c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return Failed(), CreateStatus::kFailed;
    }
    if (!PlaceFilePlaceholder(*hidden, text, *target)) {
      const DWORD error = ::GetLastError();
      RemoveWhenClosed(handle);
      ::CloseHandle(handle);
      ::SetLastError(error);
      Failed();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateStatus::kOccupied
                                                                         : CreateStatus::kFailed;
    }
    RememberPartialFile(handle, *wideWritten, *target);
    held->written.swap(written);
    held->placeholder = true;
    *file = reinterpret_cast<FileHandle>(handle);
    return CreateStatus::kCreated;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return Failed(), CreateStatus::kOccupied;
}

}  // namespace

CreateStatus CreateFileBelow(const std::string& root, const std::string& relative, FileHandle* file,
                             FolderCache* cache, HeldName* name) {
  HeldFolders held;
  std::string path = root;
  std::size_t start = 0;
  for (std::size_t end; (end = relative.find('\\', start)) != std::string::npos; start = end + 1) {
    if (end == start) continue;
    path.append(relative, start, end - start);
    const std::optional<std::wstring> wide = FileSystemPath(path);
    if (!wide || wide->empty()) return CreateStatus::kFailed;
    if (!::CreateDirectoryW(wide->c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return Failed(), CreateStatus::kFailed;
    }
    if (!held.Hold(*wide)) {
      Failed();
      return ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES
                 ? CreateStatus::kOccupied
                 : CreateStatus::kFailed;
    }
    path += '\\';
  }
  if (start == relative.size()) return CreateStatus::kFailed;
  if (name != nullptr) {
    if (cache != nullptr && cache->state().cleared.insert(FileNameKey(path)).second) {
      const std::optional<std::wstring> folder = FileSystemPath(path);
      if (folder) RemoveLeftTemporaries(*folder);
    }
    return CreateHeldIn(path, relative.substr(start), file, name);
  }
  path.append(relative, start, std::string::npos);
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide || wide->empty()) return CreateStatus::kFailed;
  std::lock_guard<std::mutex> guard(partialFilesLock);
  if (endingNow) {
    // The second Ctrl-C is ending the process: no new file to leave behind.
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return Failed(), CreateStatus::kFailed;
  }
  // CREATE_NEW never opens what is there, a link included.
  const HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Failed();
    // A folder of that name answers "access denied", not "exists".
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) {
      return CreateStatus::kOccupied;
    }
    return CreateStatus::kFailed;
  }
  RememberPartialFile(handle, *wide);
  *file = reinterpret_cast<FileHandle>(handle);
  return CreateStatus::kCreated;
}

FoundBelow InspectBelow(const std::string& root, const std::string& relative) {
  std::string path = root;
  std::size_t start = 0;
  for (std::size_t end; (end = relative.find('\\', start)) != std::string::npos; start = end + 1) {
    if (end == start) continue;
    path.append(relative, start, end - start);
    const std::optional<std::wstring> wide = FileSystemPath(path);
    if (!wide || wide->empty()) return FoundBelow::kOther;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FoundBelow::kNothing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return FoundBelow::kOther;
    }
    path += '\\';
  }
  path.append(relative, start, std::string::npos);
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide || wide->empty()) return FoundBelow::kOther;
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FoundBelow::kNothing;
  if ((attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
    return FoundBelow::kOther;
  // A live run's placeholder holds the name: not a file to skip or replace.
  HANDLE placeholder = INVALID_HANDLE_VALUE;
  wchar_t temporary[kNameRoom];
  const bool held = ReadPlaceholder(wide->c_str(), &placeholder, temporary);
  if (placeholder != INVALID_HANDLE_VALUE) ::CloseHandle(placeholder);
  return held ? FoundBelow::kOther : FoundBelow::kPlainFile;
}

bool RenameOver(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> wideFrom = FileSystemPath(from);
  const std::optional<std::wstring> wideTo = FileSystemPath(to);
  return wideFrom && wideTo && !wideFrom->empty() && !wideTo->empty() &&
         ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameNew(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> wideFrom = FileSystemPath(from);
  const std::optional<std::wstring> wideTo = FileSystemPath(to);
  return wideFrom && wideTo && !wideFrom->empty() && !wideTo->empty() &&
         ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// --- Folders and search -------------------------------------------------

namespace {

DWORD Attributes(const std::string& path) {
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide || wide->empty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(wide->c_str());
}

}  // namespace

bool PathExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsLink(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::string> ResolvePath(const std::string& path) {
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide || wide->empty()) return std::nullopt;
  // Folders open only with backup semantics; no access is needed to ask for the name.
  const HANDLE handle =
      ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(handle, resolved.data(),
                                        static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS);
  if (n >= resolved.size()) {
    resolved.resize(n);
    n = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()),
                                    VOLUME_NAME_DOS);
  }
  ::CloseHandle(handle);
  if (n == 0 || n >= resolved.size()) return std::nullopt;
  resolved.resize(n);
  // The answer has the long-path prefix: "\\?\C:\..." or "\\?\UNC\server\...".
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    resolved = L"\\\\" + resolved.substr(8);
  } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
    resolved = resolved.substr(4);
  }
  return WideToUtf8(resolved);
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  // A device (NUL, CON) may show a file's attributes; only what opens as a
  // file on disk is one. A file that cannot be opened here still counts, so
  // that the job says why it cannot read it.
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide || wide->empty()) return false;
  const HANDLE handle =
      ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  const bool onDisk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  return onDisk;
}

bool CreateDirectory(const std::string& path) {
  const std::optional<std::wstring> wide = FileSystemPath(path);
  return (wide && !wide->empty() && ::CreateDirectoryW(wide->c_str(), nullptr) != 0) || Failed();
}

bool CreatePrivateDirectory(const std::string& path) { return CreateDirectory(path); }

// No file goes without a name here: the probe is one the system removes when
// its handle closes, which a kill closes too, under a name of this process's.
UnnamedProbe ProbeWithUnnamedFile(const std::string& folder) {
  static std::atomic<std::uint32_t> probes{0};
  std::string path = folder;
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  path += ".marivent-probe-" + std::to_string(::GetCurrentProcessId()) + "-" +
          std::to_string(probes.fetch_add(1));
  const std::optional<std::wstring> wide = FileSystemPath(path);
  if (!wide) return UnnamedProbe::kUnsupported;
  const HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Taken by a file of that name: the probe by a name of the caller's tells.
    if (::GetLastError() == ERROR_FILE_EXISTS) return UnnamedProbe::kUnsupported;
    return Failed(), UnnamedProbe::kRefused;
  }
  ::CloseHandle(handle);
  return UnnamedProbe::kCreated;
}

bool CanCreateFilesIn(const std::string& folder) {
  const UnnamedProbe unnamed = ProbeWithUnnamedFile(folder);
  if (unnamed != UnnamedProbe::kUnsupported) return unnamed == UnnamedProbe::kCreated;
  const std::optional<std::wstring> wide = Widen(folder);
  if (!wide || wide->empty()) return false;
  // GetTempFileNameW creates the file under a name of its own choosing.
  wchar_t probe[MAX_PATH];
  if (::GetTempFileNameW(wide->c_str(), L"mrv", 0, probe) == 0) return false;
  ::DeleteFileW(probe);
  return true;
}

namespace {

void ToFoundItem(const WIN32_FIND_DATAW& data, FoundItem* item) {
  item->name = ToUtf8(data.cFileName);
  item->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  item->isRegular = !item->isDirectory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // Symbolic links and junctions; other reparse points (cloud files,
  // deduplicated files) are ordinary items for a walk.
  item->isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                 (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                  data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

class Win32Search final : public DirectorySearch {
 public:
  explicit Win32Search(HANDLE handle) : handle_(handle) {}
  ~Win32Search() override { ::FindClose(handle_); }
  Win32Search(const Win32Search&) = delete;
  Win32Search& operator=(const Win32Search&) = delete;

  SearchStatus FindNext(FoundItem* item) override {
    WIN32_FIND_DATAW data;
    if (!::FindNextFileW(handle_, &data)) {
      return ::GetLastError() == ERROR_NO_MORE_FILES ? SearchStatus::kNoMore
                                                     : (Failed(), SearchStatus::kError);
    }
    ToFoundItem(data, item);
    return SearchStatus::kFound;
  }

 private:
  HANDLE handle_;
};

}  // namespace

SearchStatus FindFirstFile(const std::string& pathPattern, FoundItem* item,
                           std::unique_ptr<DirectorySearch>* search) {
  const std::optional<std::wstring> wide = FileSystemPath(pathPattern);
  if (!wide || wide->empty()) return SearchStatus::kError;
  WIN32_FIND_DATAW data;
  const HANDLE handle = ::FindFirstFileW(wide->c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? SearchStatus::kNoMatch
                                                    : (Failed(), SearchStatus::kError);
  }
  ToFoundItem(data, item);
  *search = std::make_unique<Win32Search>(handle);
  return SearchStatus::kFound;
}

// --- Text ---------------------------------------------------------------

namespace {

// in converted from one code page to the other through UTF-16. Strict: null
// when a character is invalid in the first or has no form in the second;
// otherwise such characters become the system's stand-ins.
std::optional<std::string> Convert(std::string_view in, UINT from, UINT to, bool strict) {
  if (in.empty()) return std::string();
  if (in.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(in.size());
  const DWORD readFlags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int n = ::MultiByteToWideChar(from, readFlags, in.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(from, readFlags, in.data(), size, wide.data(), n);
  // UTF-8 takes no flags and no default character. Into a code page, no
  // look-alike either ("e" for "é" would name another file): a character it
  // lacks is "?", and a strict conversion must learn of it.
  const bool checkDefault = strict && to != CP_UTF8;
  const DWORD writeFlags = to != CP_UTF8 ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = checkDefault ? &usedDefault : nullptr;
  const int m =
      ::WideCharToMultiByte(to, writeFlags, wide.data(), n, nullptr, 0, nullptr, usedDefaultOut);
  if (m <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<std::size_t>(m), '\0');
  ::WideCharToMultiByte(to, writeFlags, wide.data(), n, out.data(), m, nullptr, usedDefaultOut);
  return out;
}

}  // namespace

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  return Convert(cp932, kLocalCodePage, CP_UTF8, true);
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  return Convert(utf8, CP_UTF8, kLocalCodePage, true);
}

std::string ToLocalText(const std::string& utf8) {
  // Stand-ins instead of refusal: a log line is kept whatever it holds.
  return Convert(utf8, CP_UTF8, kLocalCodePage, false).value_or(std::string());
}

std::string FileNameKey(const std::string& utf8) {
  std::optional<std::wstring> wide = Utf8ToWide(utf8);
  if (!wide) return utf8;
  // The system's own upper-casing, which its file names compare by.
  if (!wide->empty()) ::CharUpperBuffW(wide->data(), static_cast<DWORD>(wide->size()));
  return WideToUtf8(*wide);
}

// --- Process ------------------------------------------------------------

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(ToUtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::optional<std::string> ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return std::nullopt;
    // An answer that fills the buffer means the path was cut.
    if (n < size) return ToUtf8(std::wstring(buffer.data(), n));
    if (buffer.size() > 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> GetCurrentDirectory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::nullopt;
  std::vector<wchar_t> buffer(needed);
  const DWORD n = ::GetCurrentDirectoryW(needed, buffer.data());
  if (n == 0 || n >= needed) return std::nullopt;
  return ToUtf8(std::wstring(buffer.data(), n));
}

bool SetCurrentDirectory(const std::string& path) {
  const std::optional<std::wstring> wide = Widen(path);
  return wide && !wide->empty() && ::SetCurrentDirectoryW(wide->c_str()) != 0;
}

// --- Threads and events -------------------------------------------------

bool StartThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The stack stays the program's own (its image's reserve): 32-bit Windows
// gives each thread its own part of 2 GiB anyway.
struct Thread::State {
  std::thread thread;
};

Thread::Thread(std::function<void()> body, std::size_t /*stackBytes*/)
    : state_(std::make_unique<State>()) {
  try {
    state_->thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
  }
}

Thread::~Thread() {
  if (state_->thread.joinable()) state_->thread.join();
}

bool Thread::started() const { return state_->thread.joinable(); }

void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

// Large pages need a privilege that a user's program does not have.
void AdviseLargeBlock(void*, std::size_t) {}

// Windows has no limit on a process's address space beyond its own.
unsigned ThreadsWithinAddressSpace(unsigned threads, std::size_t) { return threads; }

unsigned UsableCoreCount() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) != 0) {
    for (; processMask != 0; processMask &= processMask - 1) ++count;
  }
  if (count != 0) return count;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

struct Event::State {
  HANDLE handle = nullptr;
};

Event::Event(bool signalled) : state_(std::make_unique<State>()) {
  state_->handle = ::CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
}

Event::~Event() {
  if (state_->handle != nullptr) ::CloseHandle(state_->handle);
}

void Event::Set() {
  if (state_->handle != nullptr) ::SetEvent(state_->handle);
}

void Event::Reset() {
  if (state_->handle != nullptr) ::ResetEvent(state_->handle);
}

bool Event::Wait(std::uint32_t milliseconds) {
  return state_->handle != nullptr &&
         ::WaitForSingleObject(state_->handle, milliseconds) == WAIT_OBJECT_0;
}

bool Event::IsSet() { return Wait(0); }

// --- Console ------------------------------------------------------------

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The first key press only asks the job to stop.
  if (!interrupted.exchange(true)) return TRUE;
  // The next one removes what is half written and ends the process. An open
  // file cannot be deleted here, so its handle is closed first; the writer's
  // next call then fails, which no longer matters.
  {
    std::lock_guard<std::mutex> guard(partialFilesLock);
    endingNow = true;
    for (const auto& [handle, partial] : partialFiles) {
      ::CloseHandle(handle);
      // The name it holds goes first: a placeholder never outlives its file.
      if (!partial.placeholder.empty())
        RemovePlaceholderNaming(partial.placeholder.c_str(), LastComponent(partial.path));
      ::DeleteFileW(partial.path.c_str());
    }
    partialFiles.clear();
  }
  ::ExitProcess(130);
  return TRUE;
}

}  // namespace

bool SecureRandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1 << 20));
    if (!RtlGenRandom(bytes, chunk)) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

bool OpenInBrowser(const std::string& url, std::function<void()> /*failed*/) {
  // The shell answers at once whether it could hand the address on.
  const std::optional<std::wstring> wide = Utf8ToWide(url);
  if (!wide) return false;
  // Above 32 is success; the shell hands the address to the default browser.
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

bool RemoveDirectory(const std::string& path) {
  const std::optional<std::wstring> wide = Utf8ToWide(path);
  return wide && ::RemoveDirectoryW(wide->c_str()) != 0;
}

std::string TemporaryDirectory() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  std::string path = length > 0 && length <= MAX_PATH + 1 ? WideToUtf8(buffer) : "C:\\";
  if (path.back() != '\\') path += '\\';
  return path;
}

std::optional<std::string> HomeDirectory() {
  const wchar_t* profile = ::_wgetenv(L"USERPROFILE");
  if (profile == nullptr || *profile == L'\0') return std::nullopt;
  return WideToUtf8(profile);
}

std::optional<std::string> DocumentsDirectory() {
  wchar_t folder[MAX_PATH];
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return std::nullopt;
  return WideToUtf8(folder);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int TerminalColumns(bool standardOutput) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(
          ::GetStdHandle(standardOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool ReadStandardInput(void* buffer, std::uint32_t count, std::uint32_t* done) {
  const FileHandle input = reinterpret_cast<FileHandle>(::GetStdHandle(STD_INPUT_HANDLE));
  // The writer of a pipe closing its end is the input's end.
  return ReadFile(input, buffer, count, done) || lastSystemError == ERROR_BROKEN_PIPE;
}

bool SetStandardOutputBinary() { return ::_setmode(::_fileno(stdout), _O_BINARY) != -1; }

bool UserLanguageIsJapanese() {
  for (const wchar_t* variable : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
    const wchar_t* value = ::_wgetenv(variable);
    if (value != nullptr && *value != L'\0') return std::wcsncmp(value, L"ja", 2) == 0;
  }
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

bool WriteConsoleText(bool standardOutput, std::string_view utf8) {
  std::FILE* stream = standardOutput ? stdout : stderr;
  const HANDLE handle = ::GetStdHandle(standardOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || ::GetConsoleMode(handle, &mode) == 0) {
    // A file or a pipe gets UTF-8; the stream's text mode ends lines in CRLF.
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    // The C run-time buffers stderr into a file or a pipe: sent at once, as
    // elsewhere, so that its lines stay in order with stdout's (2>&1).
    return (standardOutput || std::fflush(stream) == 0) && written;
  }
  // A console shows UTF-16 whatever its code page; what the C run-time still
  // holds for it goes first.
  std::fflush(stream);
  std::wstring wide = Utf8ToWide(utf8).value_or(std::wstring());
  std::wstring lines;
  for (const wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  DWORD written = 0;
  return lines.empty() || ::WriteConsoleW(handle, lines.data(), static_cast<DWORD>(lines.size()),
                                          &written, nullptr) != 0;
}

void CatchInterrupt() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool InterruptRequested() { return interrupted.load(); }

// Every console event is taken as Ctrl-C.
int InterruptSignal() { return 2; }

void KeepOnInterrupt(FileHandle file) {
  std::lock_guard<std::mutex> guard(partialFilesLock);
  partialFiles.erase(ToHandle(file));
}

}  // namespace marivent::platform
