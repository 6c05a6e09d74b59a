/*
 * Opened archives sit in one table under integer ids, shared between requests, and each is listed
 * once. OpenFile hands a new top-level archive to Adopt, which makes its reader, lists it and then
 * adds it. Listing goes one level deep: a nested archive is entered as a child with an id and a
 * parent reference but no reader. The first Find for that id decodes the child out of its parent,
 * loading ancestors first, and lists it in turn. The mutex guards the table and the id counter and
 * is not held during listing, because listing adds children through the same lock.
 */
#include "browse/archive_store.h"

#include <cstring>
#include <functional>

#include "archive/archive_refusal.h"
#include "browse/entry_media.h"
#include "browse/entry_text.h"
#include "core/error_context.h"
#include "core/platform.h"
#include "job/archive_walk.h"
#include "stream/file_stream.h"
#include "stream/memory_stream.h"

namespace marivent::browse {
namespace {

// Splits at either separator whatever the platform, so "a/b\c.arc" gives "c.arc"; a path that ends
// in a separator gives an empty name.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One level of an archive through the one walk: its entries as list tells
// them, and an id for each nested archive, which is not walked into here.
class LevelLister final : public WalkVisitor {
 public:
  using AddNested = std::function<int(const WalkEntry& entry)>;
  // nesting: the listed archive's (0 for a top-level one).
  LevelLister(std::vector<ListedEntry>& entries, std::uint32_t nesting, AddNested addNested)
      : entries_(entries), nesting_(nesting), addNested_(std::move(addNested)) {}

  // The listed reference stays good across addNested_, which adds to the store's table and not to
  // entries_; the next Add here may move it. An archive nested too deep keeps its row, with an
  // error and without a child to open.
  bool ArchiveStart(const WalkEntry& entry, ArcReader& /*nested*/) override {
    ListedEntry& listed = Add(entry, "arc");
    std::unique_ptr<ErrorContext> errors = CreateErrorContext();
    if (errors && NestedTooDeep(nesting_, *errors)) {
      listed.error = errors->GetMessage();
    } else {
      listed.child = addNested_(entry);
    }
    // False keeps the walk out of the nested archive; its own entries are listed when Find first
    // asks for it.
    return false;
  }

  void File(const WalkEntry& entry, WalkFile& file) override {
    const char* kind = "data";
    // Recognised content decides first, and the text test runs only on what was not recognised, so
    // "data" is what neither claims.
    if (file.content != nullptr) {
      kind = file.content->name;
    } else if (DecodeEntryText({file.data.buffer.get(), file.data.size}, !file.whole)) {
      kind = "text";
    }
    ListedEntry& listed = Add(entry, kind);
    // A bitmap the walk has already decoded gives its size directly; otherwise the size comes from
    // the data itself, and an entry that is no known image keeps its default width and height.
    if (file.bitmap) {
      listed.width = file.bitmap->width;
      listed.height = file.bitmap->rows;
    } else if (const auto image = DescribeImage({file.data.buffer.get(), file.data.size})) {
      listed.width = image->width;
      listed.height = image->height;
    }
  }

  void EntryFailed(const WalkEntry& entry, WalkFailure failure, ErrorContext& errors) override {
    // A bitmap above the pixel limit is still a bitmap; it is only not converted.
    ListedEntry& listed = Add(entry, failure == WalkFailure::kPixels ? "bmp" : "error");
    listed.error = errors.GetMessage();
  }

  void LimitReached(const WalkEntry& /*entry*/, Admission /*crossed*/) override {}

 private:
  ListedEntry& Add(const WalkEntry& entry, const char* kind) {
    ListedEntry listed;
    listed.index = entry.index;
    listed.name = entry.name;
    listed.kind = kind;
    listed.size = entry.stored.decodedSize;
    listed.stored = entry.stored.storedSize;
    entries_.push_back(std::move(listed));
    return entries_.back();
  }

  std::vector<ListedEntry>& entries_;
  std::uint32_t nesting_;
  AddNested addNested_;
};

}  // namespace

// Const, so that a child can decode its bytes from the shared parent. The reader is null when
// loading this archive failed, and then the call fails with a message instead of dereferencing it.
bool OpenedArchive::Decode(std::uint32_t index, ExtractedEntry* entry, Message* error) const {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!errors || !reader_) {
    *error = MessageId::kOutOfMemory;
    return false;
  }
  if (reader_->ExtractEntry(index, entry, *errors)) return true;
  *error = errors->GetMessage();
  return false;
}

std::shared_ptr<const OpenedArchive> ArchiveStore::OpenFile(const std::string& path,
                                                            Refusal* refusal,
                                                            const std::string& shownAs,
                                                            IndexReading reading) {
  if (!platform::PathExists(path)) {
    *refusal = {404, "not-found-path", {path}};
    return nullptr;
  }
  if (!platform::IsRegularFile(path)) {
    *refusal = {422, "not-an-archive", {path}};
    return nullptr;
  }
  auto archive = std::unique_ptr<OpenedArchive>(new OpenedArchive());
  // An empty shownAs means the file is opened under its own path, and one that is open already is
  // returned as it was first read, whatever reading asks for now. A refused file is not in the
  // table, so a second try with another reading opens it afresh.
  if (shownAs.empty()) {
    platform::FileIdentity file;
    if (platform::IdentifyFile(path, &file)) {
      if (std::shared_ptr<const OpenedArchive> open = FindFile(file)) return open;
      archive->file_ = file;
    } else if (std::shared_ptr<const OpenedArchive> open = FindSameFile(path)) {
      return open;
    }
  }
  archive->stream_ = CreateFileStream();
  if (!archive->stream_) {
    *refusal = {500, "out-of-memory", {}};
    return nullptr;
  }
  if (!archive->stream_->Open(path.c_str(), kAccessRead, kOpenExisting)) {
    *refusal = {
        422, "cannot-open", {path, platform::SystemErrorText(platform::LastSystemError(), false)}};
    return nullptr;
  }
  // With shownAs given, path_ and filePath_ differ, which is how FindSameFile tells a copy from a
  // file opened in place.
  archive->name_ = BaseName(shownAs.empty() ? path : shownAs);
  archive->path_ = shownAs.empty() ? path : shownAs;
  archive->filePath_ = path;
  archive->reading_ = reading;
  return Adopt(std::move(archive), refusal);
}

std::shared_ptr<OpenedArchive> ArchiveStore::Adopt(std::unique_ptr<OpenedArchive> archive,
                                                   Refusal* refusal) {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!errors) {
    *refusal = {500, "out-of-memory", {}};
    return nullptr;
  }
  archive->reader_ = CreateArcReader(archive->stream(), kRestOfStream, *errors, archive->reading_);
  // A null reader has two meanings: with an error set, reading failed; without one, the index was
  // refused, and the stream is examined again to say why.
  if (!archive->reader_) {
    if (errors->HasError()) {
      *refusal = {422, "cannot-open", {archive->path_}, errors->GetMessage()};
      return nullptr;
    }
    const ArchiveRefusal explained = ExplainArchiveRefusal(archive->stream());
    if (explained.notAnArchive) {
      *refusal = {422, "not-an-archive", {archive->path_}};
    } else {
      // The page makes the offer of a salvaging read itself.
      *refusal = {422, "damaged-archive", {archive->path_}, WithoutSalvageOffer(explained.message)};
      refusal->salvageable = explained.intact;
      refusal->entries = explained.entries;
    }
    return nullptr;
  }
  std::shared_ptr<OpenedArchive> shared(archive.release());
  {
    // Its id first: its nested archives name it as their parent.
    std::lock_guard<std::mutex> lock(mutex_);
    shared->id_ = nextId_++;
  }
  // Listed before it is added, so that no request sees it half listed.
  std::call_once(shared->listed_, [&] { List(*shared); });
  // Running List through listed_ also uses up that flag, so a later Find does not call LoadNested,
  // which dereferences parent_, and a top-level archive has none.
  shared->done_ = true;
  Add(shared);
  return shared;
}

// An id of 0 means none given yet. If nextId_ is 5, a top-level archive takes 5 in Adopt, its two
// nested archives get 6 and 7 here while it is listed, and it then arrives here itself and keeps
// 5.
int ArchiveStore::Add(const std::shared_ptr<OpenedArchive>& archive) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (archive->id_ == 0) archive->id_ = nextId_++;
  archives_[archive->id_] = archive;
  return archive->id_;
}

void ArchiveStore::List(OpenedArchive& archive) {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!errors) {
    archive.failure_ = MessageId::kEntryOutOfMemory;
    return;
  }
  // The child holds just names and its place in the parent. With the prefix "a.arc/", an entry
  // "b.arc" gets the prefix "a.arc/b.arc/".
  LevelLister lister(archive.entries_, archive.nesting_, [&](const WalkEntry& entry) {
    auto child = std::shared_ptr<OpenedArchive>(new OpenedArchive());
    child->name_ = entry.name;
    child->path_ = archive.path_ + "/" + entry.name;
    child->filterPrefix_ = archive.filterPrefix_ + entry.name + "/";
    child->parent_ = ParentRef{archive.id_, entry.index};
    child->nesting_ = archive.nesting_ + 1;
    return Add(child);
  });
  ArchiveWalkOptions options;
  options.limits = limits_;
  WalkArchive(*archive.reader_, options, lister, *errors);
}

// Needs parent_ to be set. It runs under the archive's once-flag, so a failure recorded in
// failure_ stays and is not tried again.
void ArchiveStore::LoadNested(OpenedArchive& archive) {
  std::shared_ptr<const OpenedArchive> parent = Find(archive.parent_->archive);
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!parent || !errors) {
    archive.failure_ = MessageId::kEntryOutOfMemory;
    return;
  }
  // The decoded bytes are kept in the archive itself, because its reader goes on reading from
  // their stream after this call.
  if (!parent->Decode(archive.parent_->index, &archive.bytes_, &archive.failure_)) return;
  archive.reader_ = CreateArcReader(*archive.bytes_.stream, archive.bytes_.size, *errors);
  if (!archive.reader_) {
    archive.failure_ = errors->GetMessage();
    return;
  }
  List(archive);
}

// May decode and list before it answers. The shared pointer copied under the lock keeps the
// archive alive once the lock is released. LoadNested calls back here for the parent, which has
// its own once-flag, so the recursion climbs to the top level without waiting on itself. An
// archive that failed to load is still returned, with its failure_ set.
std::shared_ptr<const OpenedArchive> ArchiveStore::Find(int id) {
  std::shared_ptr<OpenedArchive> archive;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = archives_.find(id);
    if (found == archives_.end()) return nullptr;
    archive = found->second;
  }
  // Outside the store's lock: only requests for this archive wait.
  std::call_once(archive->listed_, [&] { LoadNested(*archive); });
  archive->done_ = true;
  return archive;
}

// Does not load anything: a nested archive that no Find has finished listing answers null, just
// like an unknown id.
std::shared_ptr<const OpenedArchive> ArchiveStore::FindListed(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = archives_.find(id);
  if (found == archives_.end() || !found->second->done_) return nullptr;
  return found->second;
}

// Matches on volume and index together, so two paths to one file find the same archive. Nested
// archives and those opened with shownAs have no file_ and are passed over.
std::shared_ptr<const OpenedArchive> ArchiveStore::FindFile(
    const platform::FileIdentity& file) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, archive] : archives_) {
    if (archive->file_ && archive->file_->volume == file.volume &&
        archive->file_->index == file.index)
      return archive;
  }
  return nullptr;
}

// The fallback for when the file at path could not be identified; it compares paths through the
// platform instead.
std::shared_ptr<const OpenedArchive> ArchiveStore::FindSameFile(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, archive] : archives_) {
    // Only archives opened by their path: an upload's copy is not the file it came from.
    if (!archive->parent_ && archive->path_ == archive->filePath_ &&
        platform::SameFile(path, archive->filePath_))
      return archive;
  }
  return nullptr;
}

std::vector<std::shared_ptr<const OpenedArchive>> ArchiveStore::All() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<const OpenedArchive>> all;
  for (const auto& [id, archive] : archives_) {
    // Leaves out nested archives not opened yet as well as those whose loading failed, without
    // triggering a load.
    if (archive->done_ && archive->failure_.id == MessageId::kNone) all.push_back(archive);
  }
  return all;
}

}  // namespace marivent::browse
