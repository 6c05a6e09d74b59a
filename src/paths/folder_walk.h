// The one walk over a folder tree, behind pack and the batch listing: which
// folders are searched, in which order, and what a folder that cannot be read
// does. What a found file is worth, and which folders are entered, is the
// caller's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"

namespace marivent {

enum class WalkOrder {
  kDepthFirst,    // a sub-folder is walked where its parent's search finds it
  kBreadthFirst,  // every folder is found first, level by level; then each one's files
};

// What went wrong in the walk itself (the visitor reports its own failures).
enum class WalkFailure {
  kCannotSearch,        // a folder's search could not start
  kSearchBroke,         // a search failed after its first item
  kPathTooLong,         // a search path past what 32 bits count
  kNoFolderMemory,      // the record of a folder to walk
  kNoFolderPathMemory,  // the relative path of a folder to walk
  kNoSearchMemory,      // the buffer of the search path
};

struct FolderWalkRules {
  WalkOrder order = WalkOrder::kDepthFirst;
  // The file searches of every folder, in this order; what two of them find
  // is given twice. Empty: the files come from the one search of each folder
  // that also finds its sub-folders.
  std::vector<std::string> patterns;
  int depth = -1;  // levels below the root that are entered; -1: all
  // A linked folder may lead back to a parent: a walk that enters links needs
  // EnterFolder to end such loops.
  bool enterLinkedFolders = false;
  // True: the first failure, the walk's or the visitor's, ends the walk.
  // False: each one is reported and the walk goes on with the next item.
  bool stopAtFirstFailure = true;
};

// relativeDir is a folder's path below the root, ending in the separator, ""
// for the root itself; it stays valid until the walk ends.
class FolderVisitor {
 public:
  virtual ~FolderVisitor() = default;
  // Whether to enter the folder item found in relativeDir.
  virtual bool EnterFolder(std::string_view relativeDir, const platform::FoundItem& item) = 0;
  // Anything that is not a folder (files, links, pipes, devices). False: a
  // failure, already reported by the visitor.
  virtual bool VisitFile(std::string_view relativeDir, const platform::FoundItem& item) = 0;
  // Called at once, so that platform::LastSystemError() still tells why.
  virtual void WalkFailed(WalkFailure failure, std::string_view relativeDir) = 0;
};

// root ends in the separator. "." and ".." are never given. True when
// nothing failed, neither the walk nor a VisitFile.
bool WalkFolders(std::string_view root, const FolderWalkRules& rules, FolderVisitor& visitor);

// True when folder can be searched and holds nothing but "." and "..".
bool FolderIsEmpty(const std::string& folder);

}  // namespace marivent
