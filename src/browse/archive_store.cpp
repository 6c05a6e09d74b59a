#include "browse/archive_store.h"

#include <cstring>

#include "browse/entry_text.h"
#include "core/error_context.h"
#include "core/platform.h"
#include "job/arc_expander.h"
#include "output/content_kinds.h"
#include "stream/file_stream.h"
#include "stream/memory_stream.h"

namespace marivent::browse {
namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* KindOf(ExtractedEntry& entry) {
  const ContentTest* content = RecognizeContent(*entry.stream, entry.size, nullptr);
  if (content != nullptr) return content->name;
  if (DecodeEntryText({entry.buffer.get(), entry.size})) return "text";
  return "data";
}

}  // namespace

bool OpenedArchive::Decode(std::uint32_t index, ExtractedEntry* entry, std::string* error) const {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!errors) {
    *error = "out of memory";
    return false;
  }
  if (reader_->ExtractEntry(index, entry, *errors)) return true;
  *error = errors->GetErrorMessage();
  return false;
}

std::shared_ptr<const OpenedArchive> ArchiveStore::OpenFile(const std::string& path,
                                                            Refusal* refusal) {
  if (!platform::PathExists(path)) {
    *refusal = {404, "not-found-path", {path}};
    return nullptr;
  }
  if (!platform::IsRegularFile(path)) {
    *refusal = {422, "not-an-archive", {path}};
    return nullptr;
  }
  auto archive = std::unique_ptr<OpenedArchive>(new OpenedArchive());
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
  archive->name_ = BaseName(path);
  archive->path_ = path;
  archive->filePath_ = path;
  return Adopt(std::move(archive), refusal);
}

std::shared_ptr<const OpenedArchive> ArchiveStore::OpenBytes(std::vector<std::uint8_t> bytes,
                                                             const std::string& name,
                                                             Refusal* refusal) {
  auto archive = std::unique_ptr<OpenedArchive>(new OpenedArchive());
  archive->bytes_.buffer = AllocBlock<std::uint8_t>(bytes.size());
  if (!archive->bytes_.buffer && !bytes.empty()) {
    *refusal = {500, "out-of-memory", {}};
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(archive->bytes_.buffer.get(), bytes.data(), bytes.size());
  archive->bytes_.size = static_cast<std::uint32_t>(bytes.size());
  archive->bytes_.stream =
      CreateMemoryStream(archive->bytes_.buffer.get(), bytes.size(), kAccessRead);
  if (!archive->bytes_.stream) {
    *refusal = {500, "out-of-memory", {}};
    return nullptr;
  }
  archive->name_ = name;
  archive->path_ = name;
  return Adopt(std::move(archive), refusal);
}

std::shared_ptr<OpenedArchive> ArchiveStore::Adopt(std::unique_ptr<OpenedArchive> archive,
                                                   Refusal* refusal) {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!errors) {
    *refusal = {500, "out-of-memory", {}};
    return nullptr;
  }
  Stream& stream = archive->stream_ ? *archive->stream_ : *archive->bytes_.stream;
  archive->reader_ = CreateArcReader(stream, kRestOfStream, *errors);
  if (!archive->reader_) {
    if (errors->HasError()) {
      *refusal = {422, "damaged", {errors->GetErrorMessage()}};
    } else {
      *refusal = {422, "not-an-archive", {archive->path_}};
    }
    return nullptr;
  }
  std::shared_ptr<OpenedArchive> shared(archive.release());
  shared->id_ = ReserveId();
  ArchiveBudget budget(limits_);
  ListEntries(*shared, 1, budget);
  Publish(shared);
  return shared;
}

int ArchiveStore::ReserveId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nextId_++;
}

void ArchiveStore::Publish(const std::shared_ptr<OpenedArchive>& archive) {
  std::lock_guard<std::mutex> lock(mutex_);
  archives_[archive->id_] = archive;
}

void ArchiveStore::ListEntries(OpenedArchive& archive, int depth, ArchiveBudget& budget) {
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!errors) return;
  ArcReader& reader = *archive.reader_;
  for (std::uint32_t i = 0; i < reader.GetEntryCount(); ++i) {
    const ArcIndexEntry index = *reader.GetEntry(i);
    ListedEntry listed;
    listed.index = i;
    listed.name = reader.GetEntryName(i).value_or(std::string());
    listed.size = index.decodedSize;
    listed.stored = index.storedSize;
    errors->ClearError();
    auto child = std::unique_ptr<OpenedArchive>(new OpenedArchive());
    if (!reader.ExtractEntry(i, &child->bytes_, *errors)) {
      listed.kind = "error";
      listed.error = errors->GetErrorMessage();
      archive.entries_.push_back(std::move(listed));
      continue;
    }
    child->reader_ = CreateArcReader(*child->bytes_.stream, child->bytes_.size, *errors);
    if (child->reader_) {
      listed.kind = "arc";
      if (depth >= static_cast<int>(kMaxArchiveNesting)) {
        listed.error = "アーカイブの入れ子が深すぎます(ARC展開)";
      } else {
        child->name_ = listed.name;
        child->path_ = archive.path_ + "/" + listed.name;
        child->parent_ = ParentRef{archive.id_, i};
        std::shared_ptr<OpenedArchive> shared(child.release());
        shared->id_ = ReserveId();
        listed.child = shared->id_;
        ListEntries(*shared, depth + 1, budget);
        Publish(shared);
      }
    } else if (errors->HasError()) {
      listed.kind = "error";
      listed.error = errors->GetErrorMessage();
    } else {
      listed.kind = KindOf(child->bytes_);
      budget.Charge(index.decodedSize);
    }
    archive.entries_.push_back(std::move(listed));
  }
}

std::shared_ptr<const OpenedArchive> ArchiveStore::Find(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = archives_.find(id);
  return found == archives_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<const OpenedArchive>> ArchiveStore::All() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<const OpenedArchive>> all;
  for (const auto& [id, archive] : archives_) all.push_back(archive);
  return all;
}

}  // namespace marivent::browse
