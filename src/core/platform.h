// The operating-system services the rest of the program relies on. This is
// the only header that knows there is an operating system; platform_posix.cpp
// implements it, and a port adds its own implementation beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivent::platform {

// --- The process --------------------------------------------------------

// Once, first thing in main and before any thread starts: the process-wide
// settings the library counts on. Memory that workers free goes back to the
// system rather than staying in their heaps, and a write past the file-size
// limit fails as on a full disk instead of ending the program with the file
// cut short. A setting the system refuses stays as it was.
void SetUpProcess();

// --- System errors ------------------------------------------------------

// The system's error code (errno, or GetLastError on Windows) of the last
// file or folder operation of this thread that failed; 0 before any. Queries
// (PathExists, IsDirectory) never set it, since their "no" is no failure.
std::uint32_t LastSystemError();

// True when code says the process ran out of memory or of file descriptors
// (handles): a failure that may not recur once other work has let go of them.
bool IsOutOfResources(std::uint32_t code);
// The system's code for memory that ran out (ENOMEM; ERROR_NOT_ENOUGH_MEMORY).
std::uint32_t OutOfMemoryError();

// What the system says about code, on one line, in UTF-8: in English, or in
// the user's own language when localized and the system has a translation
// (on POSIX systems, when the user's messages locale is a UTF-8 one).
std::string SystemErrorText(std::uint32_t code, bool localized);

// --- Files --------------------------------------------------------------

// Wide enough for a POSIX descriptor and for a Windows handle.
using FileHandle = std::intptr_t;
constexpr FileHandle kInvalidFile = -1;

enum class Creation {
  kOpenExisting,
  kCreateAlways,      // creates or truncates
  kCreateNew,         // fails when anything exists at the path
  kCreateNewPrivate,  // as kCreateNew, readable and writable by its owner only
  kOpenAlways,
};

// Other processes may read the file while it is open here. For reading only
// a regular file opens: a pipe, socket or device fails at once, without
// waiting for a writer as opening a pipe would. A folder never opens.
FileHandle OpenFile(const std::string& path, bool read, bool write, Creation creation);
// Loops over short transfers; *done is the count actually moved. False on an error.
bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done);
// Reads at offset, so that several threads may read one file at once. The
// file's position afterwards is unspecified (Windows moves it; POSIX does not).
bool ReadFileAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* done);
bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done);
bool FlushFile(FileHandle file);
// The file is closed whatever the answer; false when the system reports a
// failure there (a network file system may report a write only then).
bool CloseFile(FileHandle file);
// For tests: while one lives, every CloseFile in the process closes its file
// but answers false with error as the system's reason, as a file system that
// fails at close does.
class ScopedCloseFailure {
 public:
  explicit ScopedCloseFailure(std::uint32_t error);
  ~ScopedCloseFailure();
  ScopedCloseFailure(const ScopedCloseFailure&) = delete;
  ScopedCloseFailure& operator=(const ScopedCloseFailure&) = delete;
};
// For tests: while one lives, the process makes no links, as on a file
// system that has none (FAT): CreateFileBelow holds names as it must there.
class ScopedNoLinks {
 public:
  ScopedNoLinks();
  ~ScopedNoLinks();
  ScopedNoLinks(const ScopedNoLinks&) = delete;
  ScopedNoLinks& operator=(const ScopedNoLinks&) = delete;
};
// At any length of path: through the folder's descriptor where the path is
// too long to hand to the system whole.
bool DeleteFile(const std::string& path);
// Which file a path names, on its volume; the last component is not
// followed when it is a link.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};
// False when path names nothing, or the system gives no identity (Windows).
bool IdentifyFile(const std::string& path, FileIdentity* identity);
// True when a and b both name one existing file (or folder), links followed:
// a second name, a link or another spelling of the same file.
bool SameFile(const std::string& a, const std::string& b);
// DeleteFile, unless path now names another file than identity: a folder on
// the way was moved away and replaced (by a link, say), and what the path
// leads to is someone else's. That answers false and removes nothing.
bool DeleteFileIfSame(const std::string& path, const FileIdentity& identity);
// origin 0 = begin, 1 = current, 2 = end. Negative resulting positions fail.
bool SeekFile(FileHandle file, std::int64_t offset, int origin, std::uint64_t* position);
bool GetFileSize(FileHandle file, std::uint64_t* size);

enum class CreateStatus {
  kCreated,
  kOccupied,  // the name, or a folder on the way to it, is occupied
  kFailed,    // any other failure (no permission, no space, a name too long)
};

// The folder that CreateFileBelow last reached, kept open so that the next
// file in the same folder costs one create, not a walk from the root. Used
// by one thread at a time. Where a system keeps nothing, it is empty.
class FolderCache {
 public:
  FolderCache();
  ~FolderCache();
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Creates the file root + relative exclusively, open for writing, making the
// missing folders of relative on the way (the umask applies). Below root no
// link is followed: a link or anything but a folder where a folder of
// relative belongs answers kOccupied, as does anything at all at the file's own
// name. root itself (ending in a separator, existing) may be a link. Empty
// folder names in relative ("a//b") are passed over. On kCreated *file is
// open and nothing else changed but the folders made. With a cache, the
// folder reached last is used again while its path still leads to it; a
// folder moved, replaced or removed since is walked to anew.
//
// With held, the name is taken as a job's output file, so that a run killed
// while writing it, SIGKILL included, leaves no cut file under the name.
// The file is written under a hidden temporary beside the name
// (core/temporary_name.h), locked while this process has it open, and the
// name is held meanwhile by a placeholder naming the temporary: a link to
// it, or where the file system has no links (FAT, Windows) a small file.
// RenameOver(held->written, root + relative), made while the file is still
// open, gives it the name in one step (NameHeldFile where a rename needs the
// open file). A placeholder and temporary that a killed run left (no lock)
// are removed when a later call meets them, and the temporaries in a folder
// the first time a cache enters it. Where the temporary's name would be too
// long for the file system, the name is cut short in it.
struct HeldName {
  std::string written;  // the path the file is written under
  bool placeholder = false;
};
CreateStatus CreateFileBelow(const std::string& root, const std::string& relative, FileHandle* file,
                             FolderCache* cache = nullptr, HeldName* held = nullptr);
// Gives the held file open as file, written under written, the name path
// over its placeholder, in one step; the file stays open. False with the
// system's reason when it cannot.
bool NameHeldFile(FileHandle file, const std::string& written, const std::string& path);
// Removes the placeholder at path while it still leads to written (a file
// that CreateFileBelow held the name for, dropped).
void RemovePlaceholder(const std::string& path, const std::string& written);

// A job's output file whose bytes are all at hand before it has a name (a
// small copy), for CreateWholeBelow. They are written into a file without a
// name, which then gets its name whole, in one step that fails where the
// name is taken: a run killed at any moment leaves nothing behind, and no
// placeholder or lock is needed. The file is written once for every name an
// entry tries. bytes must outlive the record.
class WholeFile {
 public:
  WholeFile(const void* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Writes the bytes now, on any thread, into a file without a name in
  // folder (the output root, say), which the naming then links wherever that
  // file system reaches (and writes again where it does not). False, with
  // nothing kept, where it cannot (the naming writes the file then); so too
  // once a share of the process's descriptors is held by such files.
  bool WriteAhead(const std::string& folder);
  // Whether the record is the one made for these bytes.
  bool Holds(const void* bytes, std::size_t size) const { return bytes == bytes_ && size == size_; }

  // The system makes no file without a name here (Windows, a file system
  // without them, no /proc): CreateFileBelow is the way.
  bool unsupported() const { return unsupported_; }
  // The bytes could not be written, or the close after the naming reported
  // a failed write (the name is then removed again); LastSystemError says why.
  bool writeFailed() const { return writeFailed_; }

  struct Access;  // for the implementation

 private:
  friend struct Access;
  const void* bytes_;
  std::size_t size_;
  FileHandle file_ = kInvalidFile;
  bool unsupported_ = false;
  bool writeFailed_ = false;
  bool ahead_ = false;  // file_ was written by WriteAhead
};

// Names whole root + relative, as CreateFileBelow with held creates it: the
// same folders entered (made when missing) without following links, the same
// names occupied, and a placeholder and temporary a killed run left removed
// first. On kCreated the file has the name and all its bytes, and is closed.
// On kFailed see whole's unsupported and writeFailed; with neither, it failed
// as CreateFileBelow would.
CreateStatus CreateWholeBelow(const std::string& root, const std::string& relative,
                              WholeFile* whole, FolderCache* cache = nullptr);

// What root + relative is, seen as CreateFileBelow sees it: no link below
// root is followed. kPlainFile: a regular file, reached through plain
// folders only. kNothing: no item at the name, its folders plain or missing.
// kOther: anything else (a link, or something not a folder, on the way or at
// the name; a folder, pipe or device at it; a live run's placeholder file,
// which holds the name as a link does).
enum class FoundBelow { kNothing, kPlainFile, kOther };
FoundBelow InspectBelow(const std::string& root, const std::string& relative);

// Gives the file at from the name to, replacing a file of that name in one
// step, so that a reader of to sees the old file or the new one, never none.
bool RenameOver(const std::string& from, const std::string& to);
// The same, but false when anything is at to: nothing is replaced.
bool RenameNew(const std::string& from, const std::string& to);

// --- Folders and search -------------------------------------------------

// True when something (a file, a folder, a link) exists at path.
bool PathExists(const std::string& path);
// True when path itself is a symbolic link (a junction on Windows).
bool IsLink(const std::string& path);
bool IsDirectory(const std::string& path);
// The absolute path with every link on it followed and no "." or ".." left;
// null when it does not exist or cannot be resolved.
std::optional<std::string> ResolvePath(const std::string& path);
// True for a plain file (links followed): not a folder, pipe, socket or device.
bool IsRegularFile(const std::string& path);
// One level per call; the umask applies.
bool CreateDirectory(const std::string& path);
// A folder only its owner may enter (0700 on POSIX; on Windows the inherited
// permissions, which below the user's temporary folder are the user's own).
bool CreatePrivateDirectory(const std::string& path);
// Removes an empty folder.
bool RemoveDirectory(const std::string& path);
// True when this process can create a file in folder: found by creating one
// (and removing it at once), since permission bits alone do not tell (access
// lists, read-only mounts, a folder that is gone).
bool CanCreateFilesIn(const std::string& folder);
// Whether this process can create a file in folder, tried with a file that
// not even a kill can leave behind: one without a name (O_TMPFILE), or on
// Windows one the system removes with its last handle. kUnsupported where
// the system makes no such file (FAT and old kernels on POSIX): a file under
// a name must tell then. kRefused: LastSystemError says why.
enum class UnnamedProbe { kCreated, kRefused, kUnsupported };
UnnamedProbe ProbeWithUnnamedFile(const std::string& folder);

struct FoundItem {
  std::string name;
  bool isDirectory = false;  // for a link: what it points to is a folder
  bool isLink = false;       // the item itself is a symbolic link
  bool isRegular =
      false;  // a plain file (for a link: what it points to), not a pipe, socket or device
};

enum class SearchStatus {
  kFound,    // an item was delivered
  kNoMatch,  // the folder exists but nothing matches (ERROR_FILE_NOT_FOUND)
  kNoMore,   // FindNext reached the end (ERROR_NO_MORE_FILES)
  kError,    // missing or unreadable folder, or another failure
};

// A search over one folder for a wildcard pattern ("*", "?"), matched
// case-insensitively. "." and ".." are reported like any other item.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  virtual SearchStatus FindNext(FoundItem* item) = 0;
};

// pathPattern is a folder, a separator and a pattern (for example "/in/*").
// A pattern without wildcards is a plain existence test of that one path.
// On kFound *search holds the open search and *item the first item.
SearchStatus FindFirstFile(const std::string& pathPattern, FoundItem* item,
                           std::unique_ptr<DirectorySearch>* search);

// --- Text ---------------------------------------------------------------

// Conversions between code page 932 (Shift-JIS as Windows has it) and
// UTF-8; nullopt when any of the text has no form on the other side. When
// memory runs out they throw std::bad_alloc, as the strings they build do.
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// Text as the platform's text files hold it: UTF-8 here, code page 932 on
// Windows (a character that code page lacks becomes "?").
std::string ToLocalText(const std::string& utf8);

// A path in the form in which two paths that the file system takes for the
// same file are equal: unchanged here, upper-cased on Windows, whose file
// names ignore case.
std::string FileNameKey(const std::string& utf8);

// --- Process ------------------------------------------------------------

// The program's arguments as UTF-8 (on Windows taken from the wide command
// line, since argv there is in the system's code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Fills buffer with bytes from the system's cryptographic random source
// (getrandom; the system's generator on Windows). False when it gives none.
bool SecureRandomBytes(void* buffer, std::size_t size);

// Opens url in the user's default web browser (xdg-open; the shell's
// default handler on Windows) without waiting for the browser. False when
// the opener could not be started. An opener that starts and then finds no
// browser (xdg-open without a desktop, say) calls failed later, on a thread
// of its own; its own words are not shown.
bool OpenInBrowser(const std::string& url, std::function<void()> failed = {});

// The folder for temporary files ($TMPDIR or /tmp; the user's temporary
// folder on Windows), ending in the separator.
std::string TemporaryDirectory();

// The user's home folder ($HOME; the profile folder on Windows), if known.
std::optional<std::string> HomeDirectory();
// The user's documents folder, where the desktop's file chooser has it: the
// XDG_DOCUMENTS_DIR of user-dirs.dirs, else $HOME/Documents (the Documents
// known folder on Windows), if known.
std::optional<std::string> DocumentsDirectory();

// The full path of the running executable.
std::optional<std::string> ExecutablePath();
std::optional<std::string> GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

// --- Threads and events -------------------------------------------------

// Starts a detached thread running body. False when it cannot be started.
bool StartThread(std::function<void()> body);

// A thread running body with a stack of stackBytes where the system lets
// the size be chosen (the default elsewhere), joined when the object goes.
// Many of them fit into a limited address space, where the default of
// several MiB each would take most of it.
class Thread {
 public:
  Thread(std::function<void()> body, std::size_t stackBytes);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the thread could not be started: body never runs.
  bool started() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

void Sleep(std::uint32_t milliseconds);

// The number of cores the process may run on (its affinity), at least 1.
unsigned UsableCoreCount();

// At most threads, fewer under a limit on the process's address space
// (ulimit -v), so that their stacks of stackBytes take at most a sixteenth
// of it; at least 1.
unsigned ThreadsWithinAddressSpace(unsigned threads, std::size_t stackBytes);

// Asks the system to back a large block just allocated with large pages
// where it can: a decoded bitmap of many MiB is then faulted in a few steps
// rather than page by page. A hint only; a system without it ignores it.
void AdviseLargeBlock(void* block, std::size_t size);

// A manual-reset event shared by two threads.
class Event {
 public:
  explicit Event(bool signalled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when signalled within the time-out, false on time-out.
  bool Wait(std::uint32_t milliseconds);
  bool IsSet();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --- Console ------------------------------------------------------------

bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();
bool StandardInputIsTerminal();

// Reads up to count bytes of standard input as they are (no line-end
// translation on Windows); *done below count only at its end. False on a
// failed read (LastSystemError says why).
bool ReadStandardInput(void* buffer, std::uint32_t count, std::uint32_t* done);
// The width of the terminal that standard output (standardOutput false:
// standard error) is, in columns; 0 when it is no terminal.
int TerminalColumns(bool standardOutput);

// Whether the user's language is Japanese: LC_ALL, LC_MESSAGES or LANG (the
// first one set) starting with "ja", in UTF-8 ("ja_JP.UTF-8") on POSIX systems;
// on Windows without any of them, the user's interface language.
bool UserLanguageIsJapanese();

// Writes UTF-8 text to standard output (stdout false: standard error). On a
// Windows console it is shown as UTF-16 whatever the console's code page;
// anywhere else the bytes go out as they are. False when the write failed.
bool WriteConsoleText(bool standardOutput, std::string_view utf8);

// Standard output as bytes: no CRLF for LF on Windows. False when it cannot be set.
bool SetStandardOutputBinary();

// Catches the interrupt key (SIGINT, Ctrl-C), and on POSIX systems SIGTERM
// and SIGHUP alike: the first one only raises the flag that
// InterruptRequested answers; the next one removes every file that OpenFile
// created and that is not closed yet, so that no partial file is left, and
// ends the process as that signal does (exit status 130 on Windows).
void CatchInterrupt();
bool InterruptRequested();
// The signal that raised the flag (SIGINT's number, 2, when none did), for
// an exit status of 128 + it.
int InterruptSignal();
// A file that a second interrupt leaves as it is (a log, which says how far
// the run came).
void KeepOnInterrupt(FileHandle file);

}  // namespace marivent::platform
