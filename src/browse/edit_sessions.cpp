/*
 * Keeps replaced images of opened archives in memory until they are saved. There is one session
 * per outermost archive file, and an edit inside a nested archive is made by walking down from
 * that file's ArchiveEdit. Replace and Undo change the edit and then record the result in
 * replaced_, from which Replacement and Version answer without touching the session. mutex_ guards
 * the two tables and a session's own mutex guards its edit. A thread may take mutex_ while holding
 * a session's mutex, but never the other way round, or two requests could deadlock.
 */
#include "browse/edit_sessions.h"

#include "core/error_context.h"
#include "core/platform.h"
#include "stream/file_stream.h"

namespace marivent::browse {

// Climbs from the archive to the file that holds it, putting each entry index at the front so that
// the chain reads from the outside in. For an archive at entry 5 of one that is itself entry 2 of
// the file, it inserts 5, then 2, and gives {2, 5}. The result is null when the store no longer
// finds one of them.
std::shared_ptr<const OpenedArchive> EditSessions::TopOf(const OpenedArchive& archive,
                                                         std::vector<std::uint32_t>* chain) {
  std::shared_ptr<const OpenedArchive> top = store_.Find(archive.id());
  chain->clear();
  while (top && top->parent()) {
    chain->insert(chain->begin(), top->parent()->index);
    top = store_.Find(top->parent()->archive);
  }
  return top;
}

// mutex_ is held only to fetch or create the slot; the slow load runs under the session's own
// mutex. A second request for the same file waits there and then finds the edit ready. After a
// failed load the slot stays without an edit, so the next call tries again.
std::shared_ptr<EditSessions::Session> EditSessions::SessionOf(const OpenedArchive& top,
                                                               Refusal* refusal) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Session>& slot = sessions_[top.id()];
    if (!slot) slot = std::make_shared<Session>();
    session = slot;
  }
  std::lock_guard<std::mutex> lock(session->mutex);
  if (session->edit) return session;
  // Editing holds every entry decoded: as much as the file decodes to.
  std::uint64_t decoded = 0;
  for (const ListedEntry& entry : top.entries()) decoded += entry.size;
  // Stays a local until the load has succeeded, so each failed return below gives the hold up.
  auto hold = std::make_unique<MemoryHold>(gate_, decoded);
  if (!hold->held()) {
    *refusal = {413, "too-large-to-edit", {std::to_string(decoded)}};
    return nullptr;
  }
  std::unique_ptr<Stream> file = CreateFileStream();
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  if (!file || !errors || !file->Open(top.filePath().c_str(), kAccessRead, kOpenExisting)) {
    *refusal = {422,
                "cannot-open",
                {top.path(), platform::SystemErrorText(platform::LastSystemError(), false)}};
    return nullptr;
  }
  // A damaged archive opened for its whole entries is edited as those.
  session->edit = ArchiveEdit::Open(*file, kRestOfStream, *errors, top.reading());
  if (!session->edit) {
    // No message: the file is no longer the archive it was (replaced since).
    *refusal = errors->HasError() ? Refusal{422, "damaged", {}, errors->GetMessage()}
                                  : Refusal{422, "not-an-archive", {top.path()}};
    return nullptr;
  }
  // From here the hold lives as long as the session that keeps the decoded entries.
  session->hold = std::move(hold);
  return session;
}

// The caller must hold the session's mutex. An empty chain gives the root itself; an index out of
// range or an entry that yields no nested archive gives null.
ArchiveEdit* EditSessions::Navigate(ArchiveEdit& root, const std::vector<std::uint32_t>& chain) {
  ArchiveEdit* edit = &root;
  for (const std::uint32_t index : chain) {
    edit = index < edit->GetEntryCount() ? edit->GetNested(index) : nullptr;
    if (edit == nullptr) return nullptr;
  }
  return edit;
}

// Two ways to fail: *refusal says that the archive or entry could not be reached, *refused holds
// what the edit itself objected to. When *refused is filled, *refusal is left untouched.
bool EditSessions::Replace(const OpenedArchive& archive, std::uint32_t index,
                           std::span<const std::uint8_t> file, const ImageReplaceOptions& options,
                           EditResult* refused, Refusal* refusal) {
  std::vector<std::uint32_t> chain;
  std::shared_ptr<const OpenedArchive> top = TopOf(archive, &chain);
  if (!top || top->filePath().empty()) {
    *refusal = {422, "no-such-archive", {}};
    return false;
  }
  std::shared_ptr<Session> session = SessionOf(*top, refusal);
  if (!session) return false;
  std::lock_guard<std::mutex> lock(session->mutex);
  ArchiveEdit* edit = Navigate(*session->edit, chain);
  if (edit == nullptr || index >= edit->GetEntryCount()) {
    *refusal = {404, "no-such-entry", {std::to_string(index)}};
    return false;
  }
  *refused = edit->ReplaceWithImage(index, file, options);
  if (!refused->empty()) return false;
  // Copied while the session is locked, so that readers can use the bytes later without that lock,
  // whatever edits follow.
  const std::span<const std::uint8_t> data = edit->GetEntryData(index);
  auto copy =
      std::make_shared<const std::string>(reinterpret_cast<const char*>(data.data()), data.size());
  std::lock_guard<std::mutex> table(mutex_);
  // Pixels equal to the original's give the original entry back.
  replaced_[{archive.id(), index}] = {
      nextVersion_++,
      edit->GetEntryState(index) == EntryState::kReplaced ? std::move(copy) : nullptr};
  return true;
}

// Looks for an existing session and never creates one: without a session nothing was replaced, and
// loading the whole archive would be wasted.
bool EditSessions::Undo(const OpenedArchive& archive, std::uint32_t index, Refusal* refusal) {
  std::vector<std::uint32_t> chain;
  std::shared_ptr<const OpenedArchive> top = TopOf(archive, &chain);
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // top may be null; end() then stands for "no session", as it does for a failed search.
    const auto found = top ? sessions_.find(top->id()) : sessions_.end();
    if (found != sessions_.end()) session = found->second;
  }
  if (!session) {
    *refusal = {409, "not-replaced", {}};
    return false;
  }
  std::lock_guard<std::mutex> lock(session->mutex);
  ArchiveEdit* edit = session->edit ? Navigate(*session->edit, chain) : nullptr;
  if (edit == nullptr || index >= edit->GetEntryCount()) {
    *refusal = {409, "not-replaced", {}};
    return false;
  }
  edit->RestoreEntry(index);
  std::lock_guard<std::mutex> table(mutex_);
  // The row stays, with no data but a new version, so the entry reads as not replaced while its
  // version still shows that it changed.
  replaced_[{archive.id(), index}] = {nextVersion_++, nullptr};
  return true;
}

bool EditSessions::IsReplaced(const OpenedArchive& archive, std::uint32_t index) {
  return Replacement(archive, index) != nullptr;
}

// The shared pointer keeps the bytes alive for the caller even if a Replace or Undo swaps the row
// meanwhile.
std::shared_ptr<const std::string> EditSessions::Replacement(const OpenedArchive& archive,
                                                             std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = replaced_.find({archive.id(), index});
  return found == replaced_.end() ? nullptr : found->second.data;
}

// 0 stands for an entry without a row, one neither replaced nor undone so far.
std::uint64_t EditSessions::Version(const OpenedArchive& archive, std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = replaced_.find({archive.id(), index});
  return found == replaced_.end() ? 0 : found->second.version;
}

// Writes the whole outermost file, with the edits of all its nested archives, even when archive is
// a nested one. The checks on the path come before SessionOf, so a refused path does not cost a
// load.
bool EditSessions::Save(const OpenedArchive& archive, const std::string& path, bool overwrite,
                        EditResult* refused, Refusal* refusal) {
  std::vector<std::uint32_t> chain;
  std::shared_ptr<const OpenedArchive> top = TopOf(archive, &chain);
  if (!top || top->filePath().empty()) {
    *refusal = {422, "no-such-archive", {}};
    return false;
  }
  // The open archive itself is written over only when asked twice.
  platform::FileIdentity open, target;
  // Comparing names is not enough, as one file can have several, for instance through a hard link;
  // volume and index then tell. A target that cannot be identified counts as a different file.
  const bool same =
      platform::FileNameKey(path) == platform::FileNameKey(top->filePath()) ||
      (platform::IdentifyFile(top->filePath(), &open) && platform::IdentifyFile(path, &target) &&
       open.volume == target.volume && open.index == target.index);
  if (same && !overwrite) {
    *refusal = {409, "same-archive", {path}};
    return false;
  }
  // Reached for the open archive only with overwrite set, so that case is reported as
  // "same-archive" and not as "exists".
  if (!same && platform::PathExists(path) && !overwrite) {
    *refusal = {409, "exists", {path}};
    return false;
  }
  std::shared_ptr<Session> session = SessionOf(*top, refusal);
  if (!session) return false;
  std::lock_guard<std::mutex> lock(session->mutex);
  *refused = session->edit->Write(path, overwrite);
  // A failed write leaves its reason in *refused and *refusal untouched. The session stays either
  // way, so editing can go on after a save.
  return refused->empty();
}

}  // namespace marivent::browse
