#include "paths/directory_listing.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/checked.h"
#include "core/path_rules.h"
#include "paths/folder_walk.h"

namespace marivent {
namespace {

constexpr std::uint32_t kResultGrowth = 64 * 1024;
constexpr char kAllFiles[] = "*";

// A listed file, by its path relative to the root; a MemAlloc record, so
// that a test can fail it and reach its message.
struct FileEntry : MemAllocated {
  MemBlock<char> name;
  FileEntry* next = nullptr;
};

std::uint32_t Length(const char* text) { return static_cast<std::uint32_t>(std::strlen(text)); }

// A pattern is appended to the path of each folder searched, so one that holds a separator would
// search some other folder than the one being walked.
bool ValidPattern(std::string_view pattern) {
  return !pattern.empty() && pattern != "." && pattern != ".." &&
         pattern.find(kPathSeparator) == std::string_view::npos;
}

// Unusable items are dropped silently: "*.bmp;;..;*.png" leaves "*.bmp" and "*.png". When nothing
// is left, as for ";", the list becomes "*". It must not stay empty, since the walk takes an empty
// list to mean that files come from the folder search itself.
std::vector<std::string> UsablePatterns(const char* patterns) {
  std::vector<std::string> usable;
  if (patterns != nullptr) {
    std::string_view rest(patterns);
    for (;;) {
      const std::size_t end = rest.find(';');
      const std::string_view item = rest.substr(0, end);
      if (ValidPattern(item)) usable.emplace_back(item);
      // This test has to come before remove_prefix: npos + 1 wraps to 0, so the last item would be
      // read again without end.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  if (usable.empty()) usable.emplace_back(kAllFiles);
  return usable;
}

// One call of ListDirectory: the files found so far, folder by folder, and
// the result block; all freed when it ends.
class DirectoryListing final : public FolderVisitor {
 public:
  DirectoryListing(const char* root, const ListingErrorCallback& onError)
      : root_(root), rootLength_(Length(root)), onError_(onError) {}

  // exchange moves the head on to the next entry before delete frees the old one.
  ~DirectoryListing() override {
    while (firstFile_ != nullptr) delete std::exchange(firstFile_, firstFile_->next);
  }

  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  bool Collect(const char* patterns, int depth) {
    FolderWalkRules rules;
    rules.order = WalkOrder::kBreadthFirst;
    rules.patterns = UsablePatterns(patterns);
    rules.depth = depth;
    // A linked folder is not entered: a link to a parent folder would make
    // the walk endless, and a linked tree may lie outside the root.
    rules.enterLinkedFolders = false;
    rules.stopAtFirstFailure = true;
    if (!WalkFolders(root_, rules, *this)) return false;
    if (fileCount_ == 0) return Fail(MessageId::kListingNoFileFound);
    return true;
  }

  bool WriteResult(MemBlock<char>* result);

  // Every folder within the depth.
  bool EnterFolder(std::string_view, const platform::FoundItem&) override { return true; }
  bool VisitFile(std::string_view relativeDir, const platform::FoundItem& item) override;
  void WalkFailed(WalkFailure failure, std::string_view) override { Fail(MessageFor(failure)); }

 private:
  static MessageId MessageFor(WalkFailure failure) {
    switch (failure) {
      case WalkFailure::kCannotSearch:
        return MessageId::kListingCannotRead;
      case WalkFailure::kSearchBroke:
        return MessageId::kListingCannotReadOn;
      case WalkFailure::kPathTooLong:
        return MessageId::kListingPathTooLong;
      case WalkFailure::kNoFolderMemory:
        return MessageId::kListingNoFolderMemory;
      case WalkFailure::kNoFolderPathMemory:
        return MessageId::kListingNoRelativeMemory;
      case WalkFailure::kNoSearchMemory:
        return MessageId::kListingNoTextMemory;
    }
    return MessageId::kListingCannotRead;
  }

  bool Fail(MessageId message) {
    if (onError_) onError_(message);
    return false;
  }

  const char* root_;
  std::uint32_t rootLength_;
  const ListingErrorCallback& onError_;
  FileEntry* firstFile_ = nullptr;
  FileEntry* lastFile_ = nullptr;
  // The first file of the folder whose files are being found.
  FileEntry* folderFirst_ = nullptr;
  // A view of the walk's own folder record, which stays valid until the walk ends.
  std::string_view folderDir_;
  std::uint32_t fileCount_ = 0;
};

bool DirectoryListing::VisitFile(std::string_view relativeDir, const platform::FoundItem& item) {
  // A pipe, socket or device is never read: reading a pipe could wait
  // forever. (A link to one is refused when it is opened.)
  if (!item.isRegular && !item.isLink) return true;
  if (folderFirst_ == nullptr || relativeDir != folderDir_) {
    folderFirst_ = nullptr;
    folderDir_ = relativeDir;
  }
  const std::string name = std::string(relativeDir) + item.name;
  // The same file found by two patterns comes back under the same name,
  // spelt as the folder stores it (also where names differing only in case
  // are one file), so the comparison is exact.
  for (const FileEntry* file = folderFirst_; file != nullptr; file = file->next) {
    if (name == file->name.get()) return true;
  }
  auto entry = std::unique_ptr<FileEntry>(new (std::nothrow) FileEntry());
  if (!entry) return Fail(MessageId::kListingNoFileListMemory);
  entry->name = CopyText(name);
  if (!entry->name) return Fail(MessageId::kListingNoNameMemory);
  FileEntry* added = entry.release();
  if (lastFile_ == nullptr) {
    firstFile_ = added;
  } else {
    lastFile_->next = added;
  }
  lastFile_ = added;
  if (folderFirst_ == nullptr) folderFirst_ = added;
  ++fileCount_;
  return true;
}

bool DirectoryListing::WriteResult(MemBlock<char>* result) {
  const auto rootSize = CheckedAdd(rootLength_, 1u);
  if (!CheckedAdd(rootLength_, 2u)) return Fail(MessageId::kListingRootPathTooLong);
  std::uint32_t capacity = CheckedAdd(*rootSize, kResultGrowth).value_or(*rootSize);
  MemBlock<char> block = AllocBlock<char>(capacity);
  if (!block) return Fail(MessageId::kListingNoPathListMemory);
  std::memcpy(block.get(), root_, *rootSize);
  std::uint32_t used = *rootSize;

  for (const FileEntry* file = firstFile_; file != nullptr; file = file->next) {
    const std::uint32_t nameLength = Length(file->name.get());
    const auto textSize = CheckedAdd(nameLength, 1u);
    if (!textSize) return Fail(MessageId::kListingPathTooLong);
    if (capacity - used < *textSize) {
      const auto needed = CheckedAdd(used, *textSize);
      if (!needed) return Fail(MessageId::kListingResultTooLong);
      const std::uint32_t grown = CheckedAdd(*needed, kResultGrowth).value_or(*needed);
      if (!ResizeBlock(block, grown)) return Fail(MessageId::kListingNoPathListOutMemory);
      capacity = grown;
    }
    std::memcpy(block.get() + used, file->name.get(), *textSize);
    used += *textSize;
  }

  const auto finalSize = CheckedAdd(used, 1u);
  if (!finalSize) return Fail(MessageId::kListingCannotTerminate);
  if (!ResizeBlock(block, *finalSize)) return Fail(MessageId::kListingNoPathListOutMemory);
  block[used] = '\0';
  *result = std::move(block);
  return true;
}

}  // namespace

bool ListDirectory(MemBlock<char>* result, const char* root, const char* patterns, int depth,
                   const ListingErrorCallback& onError) {
  if (result == nullptr) return false;
  result->reset();
  if (root == nullptr || *root == '\0') {
    if (onError) onError(MessageId::kListingInvalidRoot);
    return false;
  }

  MemBlock<char> rootCopy;
  if (!EndsWithSeparator(root)) {
    const std::uint32_t length = Length(root);
    if (!CheckedAdd(length, 2u)) {
      if (onError) onError(MessageId::kListingRootTooLongForCopy);
      return false;
    }
    rootCopy = CopyText(std::string(root, length) + kPathSeparator);
    if (!rootCopy) {
      if (onError) onError(MessageId::kListingNoRootMemory);
      return false;
    }
    root = rootCopy.get();
  }

  DirectoryListing listing(root, onError);
  return listing.Collect(patterns, depth) && listing.WriteResult(result);
}

}  // namespace marivent
