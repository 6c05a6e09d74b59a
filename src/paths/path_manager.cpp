#include "paths/path_manager.h"

#include <cstring>

#include "core/checked.h"
#include "core/memory.h"
#include "core/path_rules.h"

namespace marivent {
namespace {

constexpr std::uint32_t kStackGrowth = 256;

bool GrowStack(DirStack& stack) {
  if (stack.folders != nullptr && stack.topIndex < stack.capacity) return true;
  std::optional<std::uint32_t> capacity = CheckedAdd(stack.topIndex, kStackGrowth);
  if (!capacity || !CheckedMul<std::size_t>(*capacity, sizeof(char*))) {
    capacity = CheckedAdd<std::uint32_t>(stack.topIndex, 1);
    if (!capacity || !CheckedMul<std::size_t>(*capacity, sizeof(char*))) return false;
  }
  auto* folders = static_cast<char**>(MemRealloc(stack.folders, std::size_t{*capacity} * sizeof(char*)));
  if (folders == nullptr) return false;
  const std::uint32_t oldCapacity = stack.folders == nullptr ? 0 : stack.capacity;
  for (std::uint32_t i = oldCapacity; i < *capacity; ++i) folders[i] = nullptr;
  stack.folders = folders;
  stack.capacity = *capacity;
  return true;
}

// A MemAlloc copy of text, or null when memory runs out.
char* CopyText(const std::string& text) {
  auto* copy = static_cast<char*>(MemAlloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void AppendSeparator(std::string& text) {
  if (!text.empty() && !EndsWithSeparator(text)) text += kPathSeparator;
}

// The folder form every stack entry has: separator-terminated, normalised,
// and with each "." turned into "_" so that a folder data_arc can never
// collide with a file data.arc.
char* MakeFolderText(const char* text) {
  std::string folder = text;
  AppendSeparator(folder);
  NormalizePath(folder, false);
  for (char& c : folder) {
    if (c == '.') c = '_';
  }
  return CopyText(folder);
}

bool PushFolder(DirStack& stack, const char* text) {
  if (stack.topIndex == UINT32_MAX) return false;
  ++stack.topIndex;
  if (!GrowStack(stack)) {
    --stack.topIndex;
    return false;
  }
  stack.folders[stack.topIndex] = MakeFolderText(text);
  if (stack.folders[stack.topIndex] == nullptr) {
    --stack.topIndex;
    return false;
  }
  return true;
}

bool PopFolder(DirStack& stack) {
  if (!GrowStack(stack)) return false;
  MemFree(stack.folders[stack.topIndex]);
  stack.folders[stack.topIndex] = nullptr;
  if (stack.topIndex == 0) return false;
  --stack.topIndex;
  return true;
}

void ClearFolders(DirStack& stack) {
  if (!GrowStack(stack)) return;
  for (std::uint32_t i = 0; i <= stack.topIndex; ++i) {
    MemFree(stack.folders[i]);
    stack.folders[i] = nullptr;
  }
  for (std::uint32_t i = stack.topIndex + 1; i < stack.capacity; ++i) stack.folders[i] = nullptr;
  stack.topIndex = 0;
}

void FreeStack(DirStack& stack) {
  if (stack.folders != nullptr) ClearFolders(stack);
  MemFree(stack.folders);
  stack = DirStack();
}

}  // namespace

bool InitPathManager(PathManager& paths) {
  paths = PathManager();
  if (GrowStack(paths.archiveDirs) && GrowStack(paths.entryDirs)) return true;
  FreePathManager(paths);
  return false;
}

void FreePathManager(PathManager& paths) {
  MemFree(paths.outputRoot);
  FreeStack(paths.archiveDirs);
  FreeStack(paths.entryDirs);
  paths = PathManager();
}

bool SetOutputRoot(PathManager& paths, const char* folder) {
  if (folder == nullptr) return false;
  if (folder == paths.outputRoot) return true;
  std::string root = folder;  // copied first: folder may point into the old root
  MemFree(paths.outputRoot);
  AppendSeparator(root);
  NormalizePath(root, true);
  paths.outputRoot = CopyText(root);
  return paths.outputRoot != nullptr;
}

bool PushArchiveDir(PathManager& paths, const char* relativePath) {
  return relativePath != nullptr && PushFolder(paths.archiveDirs, relativePath);
}

bool PopArchiveDir(PathManager& paths) { return PopFolder(paths.archiveDirs); }

void ClearArchiveDirs(PathManager& paths) { ClearFolders(paths.archiveDirs); }

bool PushEntryDir(PathManager& paths, const char* entryName) {
  if (entryName == nullptr) return false;
  // The top holds the whole folder below the archive's, so each push extends it.
  const char* current = CurrentDir(paths.entryDirs);
  std::string joined = current == nullptr ? std::string() : std::string(current);
  joined += entryName;
  return PushFolder(paths.entryDirs, joined.c_str());
}

bool PopEntryDir(PathManager& paths) { return PopFolder(paths.entryDirs); }

void ClearEntryDirs(PathManager& paths) { ClearFolders(paths.entryDirs); }

const char* CurrentDir(const DirStack& stack) {
  return stack.folders == nullptr ? nullptr : stack.folders[stack.topIndex];
}

bool NormalizePath(std::string& text, bool keepRoot) {
  const std::size_t root = keepRoot ? PathRootLength(text) : 0;
  std::size_t read = root;
  std::size_t write = root;
  while (read < text.size()) {
    const std::size_t separator = text.find(kPathSeparator, read);
    const std::size_t end = separator == std::string::npos ? text.size() : separator + 1;
    const std::size_t start = read;
    const std::string_view name(text.data() + start, (separator == std::string::npos ? end : separator) - start);
    read = end;
    if (name == ".") continue;
    if (name == "..") {
      if (write > root) {
        // Back to just after the separator before the last written segment.
        const std::size_t previous = write - 1 > root ? text.rfind(kPathSeparator, write - 2) : std::string::npos;
        write = previous == std::string::npos || previous < root ? root : previous + 1;
      }
      continue;
    }
    // Segments only ever move towards the front, so an overlapping move is safe.
    std::memmove(text.data() + write, text.data() + start, end - start);
    write += end - start;
  }
  text.resize(write);
  return true;
}

}  // namespace marivent
