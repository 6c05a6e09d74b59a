#include "paths/directory_listing.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/checked.h"
#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent {
namespace {

constexpr char kInvalidRoot[] = "ディレクトリの指定が異常です(ディレクトリリスティング呼び出し)";
constexpr char kRootTooLongForCopy[] = "ディレクトリが長すぎます(ディレクトリリスティング呼び出し)";
constexpr char kNoRootCopyMemory[] = "ディレクトリ補正用のメモリ領域が確保できません(ディレクトリリスティング呼び出し)";
constexpr char kFindFirstFailed[] =
    "FindFirstFileでINVALID_HANDLE_VALUEが返った後の\r\nGetLastErrorがERROR_FILE_NOT_FOUND以外(ディレクトリリスティング)";
constexpr char kFindNextFailed[] =
    "FindNextFileで0が返った後のGetLastErrorが\r\nERROR_NO_MORE_FILES以外(ディレクトリリスティング)";
constexpr char kNoFileFound[] = "ファイルが見つかりません(ディレクトリリスティング)";
constexpr char kPathTooLong[] = "ファイルパスが長すぎます(ディレクトリリスティング)";
constexpr char kRootPathTooLong[] = "ルートパスが長過ぎます(ディレクトリリスティング)";
constexpr char kResultTooLong[] = "パス配列が長過ぎます(ディレクトリリスティング)";
constexpr char kCannotTerminate[] = "パスリストの終端が出来ません(ディレクトリリスティング)";
constexpr char kNoSearchBufferMemory[] = "文字列作成用メモリ領域が確保できません(ディレクトリリスティング)";
constexpr char kNoFolderNodeMemory[] = "ディレクトリ列挙用のメモリが確保できません(ディレクトリリスティング)";
constexpr char kNoRelativeDirMemory[] =
    "ディレクトリ列挙リストの相対パス用メモリ領域が確保できません(ディレクトリリスティング)";
constexpr char kNoFileEntryMemory[] = "ファイルリスト用のメモリ領域が確保できません(ディレクトリリスティング)";
constexpr char kNoFileNameMemory[] = "ファイル名用のメモリ領域が確保できません(ディレクトリリスティング)";
constexpr char kNoResultMemory[] = "パス配列用のメモリ領域が確保できません(ディレクトリリスティング)";
constexpr char kNoResultGrowMemory[] = "パス配列書き出し用メモリ領域が確保できません(ディレクトリリスティング)";

constexpr std::uint32_t kSearchBufferInitial = 261;
constexpr std::uint32_t kSearchBufferGrowth = 256;
constexpr std::uint32_t kResultGrowth = 64 * 1024;
constexpr char kAllFiles[] = "*";

struct FileEntry {
  MemBlock<char> name;
  FileEntry* next = nullptr;
};

struct FolderNode {
  MemBlock<char> relativeDir;  // ends in the separator; empty for the root
  int depthLeft = 0;           // -1: unlimited
  FileEntry* firstFile = nullptr;
  FileEntry* lastFile = nullptr;
  FolderNode* nextFolder = nullptr;
};

// Nodes and entries live in MemAlloc blocks so that each allocation can fail
// in a test and reach its own message.
template <class T>
T* NewRecord() {
  void* block = MemAlloc(sizeof(T));
  return block == nullptr ? nullptr : new (block) T();
}

template <class T>
void DeleteRecord(T* record) {
  record->~T();
  MemFree(record);
}

std::uint32_t Length(const char* text) { return static_cast<std::uint32_t>(std::strlen(text)); }

bool Regrow(MemBlock<char>& block, std::uint32_t size) {
  void* grown = MemRealloc(block.get(), size);
  if (grown == nullptr) return false;
  (void)block.release();
  block.reset(static_cast<char*>(grown));
  return true;
}

bool ValidPattern(std::string_view pattern) {
  return !pattern.empty() && pattern != "." && pattern != ".." &&
         pattern.find(kPathSeparator) == std::string_view::npos;
}

std::vector<std::string> UsablePatterns(const char* patterns) {
  std::vector<std::string> usable;
  if (patterns != nullptr) {
    std::string_view rest(patterns);
    for (;;) {
      const std::size_t end = rest.find(';');
      const std::string_view item = rest.substr(0, end);
      if (ValidPattern(item)) usable.emplace_back(item);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  if (usable.empty()) usable.emplace_back(kAllFiles);
  return usable;
}

void IgnoreListingError(void*, const char*) {}

// One call of ListDirectory: the folder list, the search buffer and the
// result block, all freed when it ends.
class DirectoryWalk {
 public:
  DirectoryWalk(const char* root, ListingErrorCallback callback, void* user)
      : root_(root), rootLength_(Length(root)), callback_(callback), user_(user) {}

  ~DirectoryWalk() {
    while (firstFolder_ != nullptr) {
      FolderNode* folder = firstFolder_;
      firstFolder_ = folder->nextFolder;
      while (folder->firstFile != nullptr) {
        FileEntry* file = folder->firstFile;
        folder->firstFile = file->next;
        DeleteRecord(file);
      }
      DeleteRecord(folder);
    }
  }

  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;

  bool CollectFolders(int depth);
  bool CollectFiles(const std::vector<std::string>& patterns);
  bool WriteResult(MemBlock<char>* result);

 private:
  bool Fail(const char* message) {
    callback_(user_, message);
    return false;
  }
  bool AppendFolder(const FolderNode& parent, const std::string& name);
  bool AppendFile(FolderNode& folder, const std::string& name);
  // Builds root + relativeDir + pattern in the search buffer.
  bool BuildSearchPath(const FolderNode& folder, const char* pattern);
  // Calls visit for every found item but "." and "..". A folder with no match
  // is no failure.
  template <class Visit>
  bool Search(const FolderNode& folder, const char* pattern, Visit visit);

  const char* root_;
  std::uint32_t rootLength_;
  ListingErrorCallback callback_;
  void* user_;
  FolderNode* firstFolder_ = nullptr;
  FolderNode* lastFolder_ = nullptr;
  std::uint32_t fileCount_ = 0;
  MemBlock<char> search_;
  std::uint32_t searchCapacity_ = 0;
};

bool DirectoryWalk::BuildSearchPath(const FolderNode& folder, const char* pattern) {
  const std::uint32_t relativeLength = Length(folder.relativeDir.get());
  const std::uint32_t patternLength = Length(pattern);
  auto needed = CheckedAdd(rootLength_, relativeLength);
  if (needed) needed = CheckedAdd(*needed, patternLength);
  if (needed) needed = CheckedAdd(*needed, 1u);
  if (!needed) return Fail(kPathTooLong);
  if (!search_ || *needed > searchCapacity_) {
    const std::uint32_t capacity =
        search_ ? CheckedAdd(*needed, kSearchBufferGrowth).value_or(*needed) : std::max(*needed, kSearchBufferInitial);
    if (!Regrow(search_, capacity)) return Fail(kNoSearchBufferMemory);
    searchCapacity_ = capacity;
  }
  char* out = search_.get();
  std::memcpy(out, root_, rootLength_);
  std::memcpy(out + rootLength_, folder.relativeDir.get(), relativeLength);
  std::memcpy(out + rootLength_ + relativeLength, pattern, patternLength + 1);
  return true;
}

template <class Visit>
bool DirectoryWalk::Search(const FolderNode& folder, const char* pattern, Visit visit) {
  if (!BuildSearchPath(folder, pattern)) return false;
  platform::FoundItem item;
  std::unique_ptr<platform::DirectorySearch> search;
  platform::SearchStatus status = platform::FindFirstFile(search_.get(), &item, &search);
  if (status == platform::SearchStatus::kNoMatch) return true;
  if (status != platform::SearchStatus::kFound) return Fail(kFindFirstFailed);
  for (;;) {
    if (item.name != "." && item.name != ".." && !visit(item)) return false;
    status = search->FindNext(&item);
    if (status == platform::SearchStatus::kNoMore) return true;
    if (status != platform::SearchStatus::kFound) return Fail(kFindNextFailed);
  }
}

bool DirectoryWalk::AppendFolder(const FolderNode& parent, const std::string& name) {
  const char* parentDir = parent.relativeDir ? parent.relativeDir.get() : "";
  const std::uint32_t parentLength = Length(parentDir);
  auto length = CheckedAdd(parentLength, static_cast<std::uint32_t>(name.size()));
  if (length) length = CheckedAdd(*length, 2u);
  if (!length) return Fail(kPathTooLong);
  FolderNode* node = NewRecord<FolderNode>();
  if (node == nullptr) return Fail(kNoFolderNodeMemory);
  // Linked first, so that the walk's destructor frees it on every later failure.
  lastFolder_->nextFolder = node;
  lastFolder_ = node;
  node->relativeDir = CopyText(std::string(parentDir, parentLength) + name + kPathSeparator);
  if (!node->relativeDir) return Fail(kNoRelativeDirMemory);
  node->depthLeft = parent.depthLeft == -1 ? -1 : parent.depthLeft - 1;
  return true;
}

bool DirectoryWalk::CollectFolders(int depth) {
  FolderNode* root = NewRecord<FolderNode>();
  if (root == nullptr) return Fail(kNoFolderNodeMemory);
  firstFolder_ = lastFolder_ = root;
  root->relativeDir = CopyText("");
  if (!root->relativeDir) return Fail(kNoRelativeDirMemory);
  root->depthLeft = depth;
  // Appending while walking the list gives breadth-first order.
  for (FolderNode* folder = firstFolder_; folder != nullptr; folder = folder->nextFolder) {
    if (folder->depthLeft == 0) continue;
    const bool listed = Search(*folder, kAllFiles, [&](const platform::FoundItem& item) {
      // A linked folder is not entered: a link to a parent folder would make
      // the walk endless, and a linked tree may lie outside the root.
      if (!item.isDirectory || item.isLink) return true;
      return AppendFolder(*folder, item.name);
    });
    if (!listed) return false;
  }
  return true;
}

bool DirectoryWalk::AppendFile(FolderNode& folder, const std::string& name) {
  // The same file found by two patterns comes back under the same name,
  // spelt as the folder stores it (also where names differing only in case
  // are one file), so the comparison is exact.
  for (const FileEntry* file = folder.firstFile; file != nullptr; file = file->next) {
    if (name == file->name.get()) return true;
  }
  FileEntry* entry = NewRecord<FileEntry>();
  if (entry == nullptr) return Fail(kNoFileEntryMemory);
  entry->name = CopyText(name);
  if (!entry->name) {
    DeleteRecord(entry);
    return Fail(kNoFileNameMemory);
  }
  if (folder.lastFile == nullptr) {
    folder.firstFile = entry;
  } else {
    folder.lastFile->next = entry;
  }
  folder.lastFile = entry;
  ++fileCount_;
  return true;
}

bool DirectoryWalk::CollectFiles(const std::vector<std::string>& patterns) {
  for (FolderNode* folder = firstFolder_; folder != nullptr; folder = folder->nextFolder) {
    for (const std::string& pattern : patterns) {
      const bool listed = Search(*folder, pattern.c_str(), [&](const platform::FoundItem& item) {
        // A pipe, socket or device is never read: reading a pipe could wait
        // forever. (A link to one is refused when it is opened.)
        return item.isDirectory || (!item.isRegular && !item.isLink) || AppendFile(*folder, item.name);
      });
      if (!listed) return false;
    }
  }
  if (fileCount_ == 0) return Fail(kNoFileFound);
  return true;
}

bool DirectoryWalk::WriteResult(MemBlock<char>* result) {
  const auto rootSize = CheckedAdd(rootLength_, 1u);
  if (!CheckedAdd(rootLength_, 2u)) return Fail(kRootPathTooLong);
  std::uint32_t capacity = CheckedAdd(*rootSize, kResultGrowth).value_or(*rootSize);
  MemBlock<char> block = AllocBlock<char>(capacity);
  if (!block) return Fail(kNoResultMemory);
  std::memcpy(block.get(), root_, *rootSize);
  std::uint32_t used = *rootSize;

  for (const FolderNode* folder = firstFolder_; folder != nullptr; folder = folder->nextFolder) {
    const std::uint32_t relativeLength = Length(folder->relativeDir.get());
    for (const FileEntry* file = folder->firstFile; file != nullptr; file = file->next) {
      const std::uint32_t nameLength = Length(file->name.get());
      auto textSize = CheckedAdd(relativeLength, nameLength);
      if (textSize) textSize = CheckedAdd(*textSize, 1u);
      if (!textSize) return Fail(kPathTooLong);
      if (capacity - used < *textSize) {
        const auto needed = CheckedAdd(used, *textSize);
        if (!needed) return Fail(kResultTooLong);
        const std::uint32_t grown = CheckedAdd(*needed, kResultGrowth).value_or(*needed);
        if (!Regrow(block, grown)) return Fail(kNoResultGrowMemory);
        capacity = grown;
      }
      std::memcpy(block.get() + used, folder->relativeDir.get(), relativeLength);
      std::memcpy(block.get() + used + relativeLength, file->name.get(), nameLength + 1);
      used += *textSize;
    }
  }

  const auto finalSize = CheckedAdd(used, 1u);
  if (!finalSize) return Fail(kCannotTerminate);
  if (!Regrow(block, *finalSize)) return Fail(kNoResultGrowMemory);
  block[used] = '\0';
  *result = std::move(block);
  return true;
}

}  // namespace

bool ListDirectory(MemBlock<char>* result, const char* root, const char* patterns, int depth,
                   ListingErrorCallback callback, void* user) {
  if (result == nullptr) return false;
  result->reset();
  if (callback == nullptr) callback = IgnoreListingError;
  if (root == nullptr || *root == '\0') {
    callback(user, kInvalidRoot);
    return false;
  }

  MemBlock<char> rootCopy;
  if (!EndsWithSeparator(root)) {
    const std::uint32_t length = Length(root);
    if (!CheckedAdd(length, 2u)) {
      callback(user, kRootTooLongForCopy);
      return false;
    }
    rootCopy = CopyText(std::string(root, length) + kPathSeparator);
    if (!rootCopy) {
      callback(user, kNoRootCopyMemory);
      return false;
    }
    root = rootCopy.get();
  }

  DirectoryWalk walk(root, callback, user);
  return walk.CollectFolders(depth) && walk.CollectFiles(UsablePatterns(patterns)) && walk.WriteResult(result);
}

}  // namespace marivent
