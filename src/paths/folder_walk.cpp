/*
 * Walks a folder tree by wildcard searches and hands what is found to a visitor. WalkFolders makes
 * one FolderWalk, whose Run starts a linked list with the root's record; SearchFolder appends a
 * record for each sub-folder entered, and SearchFiles runs the pattern searches on a record. Both
 * go through Search, which builds the path in one buffer shared by the whole walk and passes items
 * from SearchItems to a lambda. The bool handed back through these steps says only whether to go
 * on; failures are kept in ok_, so a walk can reach its end and still return false.
 */
#include "paths/folder_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "core/checked.h"
#include "core/memory.h"
#include "core/path_rules.h"

namespace marivent {
namespace {

constexpr std::uint32_t kSearchBufferInitial = 261;
constexpr std::uint32_t kSearchBufferGrowth = 256;
constexpr char kAllItems[] = "*";

// kStopped means that visit answered false, kBroke that a later step failed when earlier items may
// already have been visited.
enum class SearchEnd { kDone, kStopped, kCannotSearch, kBroke };

// Calls visit for every item of one search but "." and "..", until visit
// answers false. A folder with no match is done at once.
template <class Visit>
SearchEnd SearchItems(const std::string& pathPattern, Visit visit) {
  // FindNext writes into this same item, so visit must copy whatever it keeps beyond its call.
  platform::FoundItem item;
  std::unique_ptr<platform::DirectorySearch> search;
  platform::SearchStatus status = platform::FindFirstFile(pathPattern, &item, &search);
  if (status == platform::SearchStatus::kNoMatch) return SearchEnd::kDone;
  if (status != platform::SearchStatus::kFound) return SearchEnd::kCannotSearch;
  for (;;) {
    if (item.name != "." && item.name != ".." && !visit(item)) return SearchEnd::kStopped;
    status = search->FindNext(&item);
    if (status == platform::SearchStatus::kNoMore) return SearchEnd::kDone;
    if (status != platform::SearchStatus::kFound) return SearchEnd::kBroke;
  }
}

std::uint32_t Length(const char* text) { return static_cast<std::uint32_t>(std::strlen(text)); }

// Records and paths come from MemAlloc, so that a test can fail each one and
// reach its caller's message.
struct FolderNode : MemAllocated {
  MemBlock<char> relativeDir;  // ends in the separator; empty for the root
  int depthLeft = 0;           // -1: unlimited
  FolderNode* next = nullptr;
};

// One call of WalkFolders. The internal steps answer whether the walk goes
// on; ok_ remembers whether anything failed.
class FolderWalk {
 public:
  FolderWalk(std::string_view root, const FolderWalkRules& rules, FolderVisitor& visitor)
      : root_(root), rules_(rules), visitor_(visitor) {}

  // Linked records are freed only here, so the relativeDir views given to the visitor stay valid
  // while folders are still being added.
  ~FolderWalk() {
    while (first_ != nullptr) delete std::exchange(first_, first_->next);
  }

  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  bool Run() {
    FolderNode* root = new (std::nothrow) FolderNode();
    // Without a root record nothing can be walked, so Fail's answer is dropped and the walk ends
    // even under rules that go on after failures.
    if (root == nullptr) return Fail(WalkFailure::kNoFolderMemory, ""), false;
    // Linked before its path is allocated, so that the destructor frees the record when CopyText
    // fails.
    first_ = last_ = root;
    root->relativeDir = CopyText("");
    if (!root->relativeDir) return Fail(WalkFailure::kNoFolderPathMemory, ""), false;
    root->depthLeft = rules_.depth;
    if (rules_.order == WalkOrder::kDepthFirst) {
      // The answer can be ignored: it is false only after a failure, which ok_ already holds.
      WalkDepthFirst(*root);
      return ok_;
    }
    // Appending while going through the list gives breadth-first order.
    for (FolderNode* folder = first_; folder != nullptr; folder = folder->next) {
      if (!SearchFolder(*folder)) return false;
    }
    for (FolderNode* folder = first_; folder != nullptr; folder = folder->next) {
      if (!SearchFiles(*folder)) return false;
    }
    return ok_;
  }

 private:
  static std::string_view Dir(const FolderNode& folder) { return folder.relativeDir.get(); }

  // Reports a failure; answers whether the walk goes on.
  bool Fail(WalkFailure failure, std::string_view relativeDir) {
    visitor_.WalkFailed(failure, relativeDir);
    ok_ = false;
    return !rules_.stopAtFirstFailure;
  }

  bool File(const FolderNode& folder, const platform::FoundItem& item) {
    if (visitor_.VisitFile(Dir(folder), item)) return true;
    ok_ = false;
    return !rules_.stopAtFirstFailure;
  }

  bool WalkDepthFirst(FolderNode& folder) { return SearchFolder(folder) && SearchFiles(folder); }

  // The search that finds the folder's sub-folders (and, without patterns,
  // its files).
  bool SearchFolder(FolderNode& folder) {
    const bool descend = folder.depthLeft != 0;
    const bool files = rules_.patterns.empty();
    // With no levels left and patterns given, this search could yield nothing of use; SearchFiles
    // alone reads the folder.
    if (!descend && !files) return true;
    return Search(folder, kAllItems, [&](const platform::FoundItem& item) {
      if (!item.isDirectory) return !files || File(folder, item);
      if (!descend || (item.isLink && !rules_.enterLinkedFolders)) return true;
      if (!visitor_.EnterFolder(Dir(folder), item)) return true;
      FolderNode* child = nullptr;
      if (!AppendFolder(folder, item.name, &child)) return false;
      // A null child is a failure already reported in a walk that goes on. Breadth first, Run's
      // loop reaches the child later through the list.
      if (child == nullptr || rules_.order == WalkOrder::kBreadthFirst) return true;
      // The parent's search stays open during this call, so open searches and stack use grow with
      // the depth of the tree.
      return WalkDepthFirst(*child);
    });
  }

  bool SearchFiles(const FolderNode& folder) {
    for (const std::string& pattern : rules_.patterns) {
      const bool goOn = Search(folder, pattern.c_str(), [&](const platform::FoundItem& item) {
        return item.isDirectory || File(folder, item);
      });
      if (!goOn) return false;
    }
    return true;
  }

  // *child is the new folder, or null when it could not be made (reported).
  bool AppendFolder(const FolderNode& parent, const std::string& name, FolderNode** child) {
    const std::uint32_t parentLength = Length(parent.relativeDir.get());
    auto length = CheckedAdd(parentLength, static_cast<std::uint32_t>(name.size()));
    // The 2 is for the trailing separator and the closing zero: "a/" and "bc" give 2 + 2 + 2 = 6,
    // five characters of "a/bc/" and the zero.
    if (length) length = CheckedAdd(*length, 2u);
    if (!length) return Fail(WalkFailure::kPathTooLong, Dir(parent));
    auto node = std::unique_ptr<FolderNode>(new (std::nothrow) FolderNode());
    if (!node) return Fail(WalkFailure::kNoFolderMemory, Dir(parent));
    node->relativeDir = CopyText(std::string(Dir(parent)) + name + kPathSeparator);
    if (!node->relativeDir) return Fail(WalkFailure::kNoFolderPathMemory, Dir(parent));
    // Depth 2 at the root gives its children 1 and their children 0, where SearchFolder stops
    // descending.
    node->depthLeft = parent.depthLeft == -1 ? -1 : parent.depthLeft - 1;
    // Linked only once complete; until then the unique_ptr frees it on an early return. last_ is
    // not null, since Run links the root first.
    last_->next = node.get();
    last_ = node.release();
    *child = last_;
    return true;
  }

  // Builds root + relativeDir + pattern in the search buffer; null when it did.
  std::optional<WalkFailure> BuildSearchPath(const FolderNode& folder, const char* pattern) {
    const std::uint32_t rootLength = static_cast<std::uint32_t>(root_.size());
    const std::uint32_t relativeLength = Length(folder.relativeDir.get());
    const std::uint32_t patternLength = Length(pattern);
    auto needed = CheckedAdd(rootLength, relativeLength);
    if (needed) needed = CheckedAdd(*needed, patternLength);
    if (needed) needed = CheckedAdd(*needed, 1u);
    if (!needed) return WalkFailure::kPathTooLong;
    // The buffer only grows. A first path needing 300 gets exactly 300; a later one needing 310
    // gets 566, or just what it needs if the spare part would overflow.
    if (!search_ || *needed > searchCapacity_) {
      const std::uint32_t capacity =
          search_ ? CheckedAdd(*needed, kSearchBufferGrowth).value_or(*needed)
                  : std::max(*needed, kSearchBufferInitial);
      if (!ResizeBlock(search_, capacity)) return WalkFailure::kNoSearchMemory;
      searchCapacity_ = capacity;
    }
    char* out = search_.get();
    // root_ is a view that need not end in a zero, so it is copied by length; the pattern's own
    // zero closes the whole path.
    std::memcpy(out, root_.data(), rootLength);
    std::memcpy(out + rootLength, folder.relativeDir.get(), relativeLength);
    std::memcpy(out + rootLength + relativeLength, pattern, patternLength + 1);
    return std::nullopt;
  }

  template <class Visit>
  bool Search(const FolderNode& folder, const char* pattern, Visit visit) {
    if (const std::optional<WalkFailure> failure = BuildSearchPath(folder, pattern))
      return Fail(*failure, Dir(folder));
    bool goOn = true;
    // SearchItems takes a std::string, so the path is copied for the length of this call. A nested
    // walk can therefore rewrite or resize search_ while this search is still running.
    const SearchEnd end = SearchItems(
        search_.get(), [&](const platform::FoundItem& item) { return goOn = visit(item); });
    switch (end) {
      case SearchEnd::kCannotSearch:
        return Fail(WalkFailure::kCannotSearch, Dir(folder));
      case SearchEnd::kBroke:
        return Fail(WalkFailure::kSearchBroke, Dir(folder));
      case SearchEnd::kDone:
      case SearchEnd::kStopped:
        break;
    }
    return goOn;
  }

  std::string_view root_;
  const FolderWalkRules& rules_;
  FolderVisitor& visitor_;
  FolderNode* first_ = nullptr;
  FolderNode* last_ = nullptr;
  MemBlock<char> search_;
  std::uint32_t searchCapacity_ = 0;
  bool ok_ = true;
};

}  // namespace

bool WalkFolders(std::string_view root, const FolderWalkRules& rules, FolderVisitor& visitor) {
  FolderWalk walk(root, rules, visitor);
  return walk.Run();
}

// The lambda refuses the first real item, so a folder holding anything ends as kStopped, and one
// that cannot be searched is not called empty either. A separator is added here, so folder comes
// without one.
bool FolderIsEmpty(const std::string& folder) {
  return SearchItems(folder + kPathSeparator + kAllItems,
                     [](const platform::FoundItem&) { return false; }) == SearchEnd::kDone;
}

}  // namespace marivent
