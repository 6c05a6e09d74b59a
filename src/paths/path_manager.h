// Where output goes: the output root, a stack of archive folders and a stack
// of nested-archive folders. Output of an entry lands in
//   outputRoot + current archive folder + current entry folder + entry name.
// Every stored folder is relative (but the root), normalised, ends in the
// separator and has each "." turned into "_", so data.arc gets data_arc/.
//
// Texts and slot arrays come from MemAlloc, so a test can make any push fail;
// a failed push leaves everything as it was. Pops and clears only free.
//
// Used by the worker thread alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/memory.h"
#include "core/platform.h"
#include "paths/created_files.h"

namespace marivent {

class PathManager;

// A stack of folder texts. Slot 0 is the bottom and never holds a folder, so
// GetTopIndex() 0 means empty.
class DirStack {
 public:
  // The top folder, null when the stack is empty.
  const char* GetCurrent() const { return slots_.back().get(); }
  // The folder in slot i (1 to GetTopIndex()); null for any other i.
  const char* GetFolder(std::uint32_t i) const {
    return i < slots_.size() ? slots_[i].get() : nullptr;
  }
  std::uint32_t GetTopIndex() const { return static_cast<std::uint32_t>(slots_.size() - 1); }
  // Slots there is room for, the bottom one included; grows by 256.
  std::uint32_t GetCapacity() const { return static_cast<std::uint32_t>(slots_.capacity()); }

  // Pushes text in the folder form; a failed push leaves the stack as it was.
  bool Push(const char* text);
  // False only on an empty stack.
  bool Pop();
  void Clear() { slots_.resize(1); }

 private:
  friend std::unique_ptr<PathManager> CreatePathManager();

  bool Grow();

  std::vector<MemBlock<char>, MemAllocator<MemBlock<char>>> slots_;
};

// For names whose first output candidate was occupied: how many candidates,
// from the first, the job has found occupied (see WalkOutputNames).
using KnownOccupiedNames = std::unordered_map<std::string, int>;

// What becomes of an entry whose output file exists already.
enum class ExistingFiles {
  kRename,     // the entry goes under the next free name ("_name", ...)
  kSkip,       // the entry is not written
  kOverwrite,  // the existing file is replaced, unless this job wrote it
};

class PathManager : public MemAllocated {
 public:
  PathManager(const PathManager&) = delete;
  PathManager& operator=(const PathManager&) = delete;

  // Null until SetOutputRoot succeeds.
  const char* GetOutputRoot() const { return outputRoot_.get(); }
  const DirStack& GetArchiveDirs() const { return archiveDirs_; }
  const DirStack& GetEntryDirs() const { return entryDirs_; }
  KnownOccupiedNames& GetKnownOccupied() { return knownOccupied_; }

  // The output naming's own records, open to it and to the job.
  ExistingFiles existing = ExistingFiles::kRename;
  // Every file this run has created under kSkip or kOverwrite, so that they
  // tell a file of an earlier run from one of their own (a second entry of
  // a name, or an input of the same name). Empty under kRename, which never
  // asks. Its own set until a run that spans several jobs shares one.
  std::shared_ptr<CreatedFiles> created = std::make_shared<CreatedFiles>();
  // Entries named so far that went under a new name, their own being occupied,
  // and that were not written, their file existing (kSkip).
  std::uint32_t renamed = 0;
  std::uint32_t skipped = 0;
  // The output root as last made ready for files, and the folder below it
  // that the last file went to, still open, so that a run of entries into
  // one folder costs one create each.
  std::string readyRoot;
  platform::FolderCache folders;

 private:
  friend std::unique_ptr<PathManager> CreatePathManager();
  friend bool SetOutputRoot(PathManager& paths, const char* folder);
  friend bool PushArchiveDir(PathManager& paths, const char* relativePath);
  friend bool PopArchiveDir(PathManager& paths);
  friend void ClearArchiveDirs(PathManager& paths);
  friend bool PushEntryDir(PathManager& paths, const char* entryName);
  friend bool PopEntryDir(PathManager& paths);
  friend void ClearEntryDirs(PathManager& paths);
  PathManager() = default;

  MemBlock<char> outputRoot_;
  DirStack archiveDirs_;
  DirStack entryDirs_;
  KnownOccupiedNames knownOccupied_;
};

// Both stacks empty with room for 256 folders, no output root. Null when
// memory runs out.
std::unique_ptr<PathManager> CreatePathManager();

// A failed set leaves no root.
bool SetOutputRoot(PathManager& paths, const char* folder);
bool PushArchiveDir(PathManager& paths, const char* relativePath);
// False only on an empty stack.
bool PopArchiveDir(PathManager& paths);
void ClearArchiveDirs(PathManager& paths);
bool PushEntryDir(PathManager& paths, const char* entryName);
bool PopEntryDir(PathManager& paths);
void ClearEntryDirs(PathManager& paths);

// The current text of a stack, null when it is empty.
inline const char* CurrentDir(const DirStack& stack) { return stack.GetCurrent(); }

// What NormalizePath makes of a root part ("/", "C:\\", "\\\\srv\\share\\").
enum class PathRoot {
  kNone,  // the text is relative throughout: a leading separator is an empty segment
  kKeep,  // the root part stays, and ".." never climbs above it
};

// Removes "." segments and resolves ".." ones in place, never climbing above
// the root part.
void NormalizePath(std::string& text, PathRoot root);

// Drops the empty segments of a path below a root: a run of separators
// becomes one, and a leading separator goes. The system reads them so, but
// an output path must say what it is ("a//b" and "a/b" are one file).
void DropEmptySegments(std::string& text);

}  // namespace marivent
