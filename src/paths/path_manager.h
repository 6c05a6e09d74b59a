// Where output goes: the output root, a stack of archive folders and a stack
// of nested-archive folders. Output of an entry lands in
//   outputRoot + current archive folder + current entry folder + entry name.
// Every stored folder is relative (but the root), normalised, ends in the
// separator and has each "." turned into "_", so data.arc gets data_arc/.
//
// Used by the worker thread alone.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace marivent {

// A growable stack of folder texts. Entry 0 is the bottom and is never filled,
// so topIndex 0 means empty. Owns its texts and array.
struct DirStack {
  char** folders = nullptr;
  std::uint32_t topIndex = 0;
  std::uint32_t capacity = 0;
};

// For names whose first output candidate was taken: how many candidates,
// from the first, the job has found taken (see WalkOutputNames).
using KnownTakenNames = std::unordered_map<std::string, int>;

// What becomes of an entry whose output file exists already.
enum class ExistingFiles {
  kRename,     // the entry goes under the next free name ("_name", ...)
  kSkip,       // the entry is not written
  kOverwrite,  // the existing file is replaced, unless this job wrote it
};

struct PathManager {
  char* outputRoot = nullptr;
  DirStack archiveDirs;
  DirStack entryDirs;
  KnownTakenNames knownTaken;
  ExistingFiles existing = ExistingFiles::kRename;
  // Every file this job has taken, so that kSkip and kOverwrite tell a
  // file of an earlier run from one of their own (a second entry of a name).
  std::unordered_set<std::string> taken;
  // Entries named so far that went under a new name, their own being taken,
  // and that were not written, their file existing (kSkip).
  std::uint32_t renamed = 0;
  std::uint32_t skipped = 0;
};

bool InitPathManager(PathManager& paths);
void FreePathManager(PathManager& paths);
bool SetOutputRoot(PathManager& paths, const char* folder);
bool PushArchiveDir(PathManager& paths, const char* relativePath);
bool PopArchiveDir(PathManager& paths);
void ClearArchiveDirs(PathManager& paths);
bool PushEntryDir(PathManager& paths, const char* entryName);
bool PopEntryDir(PathManager& paths);
void ClearEntryDirs(PathManager& paths);

// The current text of a stack, null when it is empty.
const char* CurrentDir(const DirStack& stack);

// Removes "." segments and resolves ".." ones in place, never climbing above
// the root part (kept only with keepRoot). False only for a null text.
bool NormalizePath(std::string& text, bool keepRoot);

}  // namespace marivent
