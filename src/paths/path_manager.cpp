#include "paths/path_manager.h"

#include <cstring>
#include <new>

#include "core/checked.h"
#include "core/memory.h"
#include "core/path_rules.h"

namespace marivent {
namespace {

constexpr std::uint32_t kStackGrowth = 256;

void AppendSeparator(std::string& text) {
  if (!text.empty() && !EndsWithSeparator(text)) text += kPathSeparator;
}

// The folder form every stack entry has: separator-terminated, normalised,
// and with each "." turned into "_" so that a folder data_arc can never
// collide with a file data.arc.
MemBlock<char> MakeFolderText(const char* text) {
  std::string folder = text;
  AppendSeparator(folder);
  NormalizePath(folder, PathRoot::kNone);
  DropEmptySegments(folder);
  for (char& c : folder) {
    if (c == '.') c = '_';
  }
  return CopyText(folder);
}

}  // namespace

// Room for the slot at index size().
bool DirStack::Grow() { return ReserveOneMore(slots_, kStackGrowth, sizeof(char*), SIZE_MAX); }

bool DirStack::Push(const char* text) {
  if (GetTopIndex() == UINT32_MAX || !Grow()) return false;
  MemBlock<char> folder = MakeFolderText(text);
  if (!folder) return false;
  slots_.push_back(std::move(folder));  // cannot allocate: the room is there
  return true;
}

bool DirStack::Pop() {
  if (slots_.size() <= 1) return false;
  slots_.pop_back();
  return true;
}

std::unique_ptr<PathManager> CreatePathManager() {
  std::unique_ptr<PathManager> paths(new (std::nothrow) PathManager());
  if (!paths) return nullptr;
  for (DirStack* stack : {&paths->archiveDirs_, &paths->entryDirs_}) {
    if (!stack->Grow()) return nullptr;
    stack->slots_.emplace_back();  // the bottom slot, in the room just reserved
  }
  return paths;
}

bool SetOutputRoot(PathManager& paths, const char* folder) {
  if (folder == nullptr) return false;
  if (folder == paths.outputRoot_.get()) return true;
  std::string root = folder;  // copied first: folder may point into the old root
  paths.outputRoot_.reset();
  AppendSeparator(root);
  NormalizePath(root, PathRoot::kKeep);
  paths.outputRoot_ = CopyText(root);
  return paths.outputRoot_ != nullptr;
}

bool PushArchiveDir(PathManager& paths, const char* relativePath) {
  return relativePath != nullptr && paths.archiveDirs_.Push(relativePath);
}

bool PopArchiveDir(PathManager& paths) { return paths.archiveDirs_.Pop(); }

void ClearArchiveDirs(PathManager& paths) { paths.archiveDirs_.Clear(); }

bool PushEntryDir(PathManager& paths, const char* entryName) {
  if (entryName == nullptr) return false;
  // The top holds the whole folder below the archive's, so each push extends it.
  const char* current = paths.entryDirs_.GetCurrent();
  std::string joined = current == nullptr ? std::string() : std::string(current);
  joined += entryName;
  return paths.entryDirs_.Push(joined.c_str());
}

bool PopEntryDir(PathManager& paths) { return paths.entryDirs_.Pop(); }

void ClearEntryDirs(PathManager& paths) { paths.entryDirs_.Clear(); }

void NormalizePath(std::string& text, PathRoot rootPart) {
  const std::size_t root = rootPart == PathRoot::kKeep ? PathRootLength(text) : 0;
  std::size_t read = root;
  std::size_t write = root;
  while (read < text.size()) {
    const std::size_t separator = text.find(kPathSeparator, read);
    const std::size_t end = separator == std::string::npos ? text.size() : separator + 1;
    const std::size_t start = read;
    const std::string_view name(text.data() + start,
                                (separator == std::string::npos ? end : separator) - start);
    read = end;
    if (name == ".") continue;
    if (name == "..") {
      if (write > root) {
        // Back to just after the separator before the last written segment.
        const std::size_t previous =
            write - 1 > root ? text.rfind(kPathSeparator, write - 2) : std::string::npos;
        write = previous == std::string::npos || previous < root ? root : previous + 1;
      }
      continue;
    }
    // Segments only ever move towards the front, so an overlapping move is safe.
    std::memmove(text.data() + write, text.data() + start, end - start);
    write += end - start;
  }
  text.resize(write);
}

void DropEmptySegments(std::string& text) {
  std::size_t write = 0;
  for (std::size_t read = 0; read < text.size(); ++read) {
    if (text[read] == kPathSeparator && (write == 0 || text[write - 1] == kPathSeparator)) continue;
    text[write++] = text[read];
  }
  text.resize(write);
}

}  // namespace marivent
