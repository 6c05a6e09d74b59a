// The archives the browser has open: each top-level archive (a file, or the
// bytes of an uploaded one) and every archive nested in it, by id. An entry
// is only ever addressed by an archive's id and its index.
//
// A nested archive gets its id when its parent is listed, and is decoded and
// listed itself when first asked for: one request lists one level, so that
// an archive nested without end costs only what the user opens.
//
// Threads: the store is shared by every request thread. Its lock guards the
// table of ids only and is never held while an archive is read or listed.
// An archive is listed once, by the first request that asks for it (others
// asking for the same one wait for that listing, and only they); from then
// on it is immutable, and decoding its entries is safe from several threads
// at once (its stream reads at positions).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "core/platform.h"
#include "job/walk_limits.h"
#include "output/content_kinds.h"
#include "stream/stream.h"

namespace marivent::browse {

struct ParentRef {
  int archive = 0;
  std::uint32_t index = 0;
};

// One entry of a listing, as `list` shows it.
struct ListedEntry {
  std::uint32_t index = 0;
  std::string name;  // UTF-8, as list shows it
  std::string kind;  // png, ogg, wav, bmp, arc, text, data; error when it cannot be read
  std::uint32_t size = 0;
  std::uint32_t stored = 0;
  std::uint32_t width = 0;  // an image's, from its headers; 0 otherwise
  std::uint32_t height = 0;
  int child = 0;  // a nested archive's id; 0 for none
  Message error;  // the library's message when kind is error; kNone otherwise
};

// A failure as the server answers it: a message id of browse_text and its arguments.
struct Refusal {
  int status = 400;
  std::string id;
  std::vector<std::string> arguments;
  Message library;  // the library's message: the last argument, worded in the request's language
  // A damaged archive that a salvaging read would open: the entries it keeps, of how many.
  std::uint32_t salvageable = 0;
  std::uint32_t entries = 0;
};

class OpenedArchive {
 public:
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  int id() const { return id_; }
  const std::string& name() const { return name_; }
  // The file's path; for a nested archive its parent's path, "/" and its name.
  const std::string& path() const { return path_; }
  const std::optional<ParentRef>& parent() const { return parent_; }
  // For a top-level archive: its file (for an upload, the server's copy); empty otherwise.
  const std::string& filePath() const { return filePath_; }
  // How its index was read: kSalvage for a damaged archive opened for its whole entries.
  IndexReading reading() const { return reading_; }
  // The names of the nested archives above it joined by "/", each followed
  // by "/": where its entries' paths begin for --include ("" at the top).
  const std::string& filterPrefix() const { return filterPrefix_; }

  // Only once listed (ArchiveStore::Find answers listed archives).
  const std::vector<ListedEntry>& entries() const { return entries_; }
  // Why a nested archive could not be listed (the library's message); empty when it was.
  const Message& failure() const { return failure_; }

  // Decodes entry index. On failure *error holds the library's message.
  bool Decode(std::uint32_t index, ExtractedEntry* entry, Message* error) const;
  // The archive's own bytes, for a copy of it: its file's or its block's.
  Stream& stream() const { return stream_ ? *stream_ : *bytes_.stream; }
  ArcReader* reader() const { return reader_.get(); }

 private:
  friend class ArchiveStore;
  OpenedArchive() = default;

  int id_ = 0;
  std::string name_;
  std::string path_;
  std::string filePath_;
  std::string filterPrefix_;
  IndexReading reading_ = IndexReading::kStrict;
  // The file opened, when the system names it (not for uploads): the same
  // file opened again is this archive, not a second copy of it.
  std::optional<platform::FileIdentity> file_;
  std::optional<ParentRef> parent_;
  std::uint32_t nesting_ = 0;  // 0 for a top-level archive
  std::vector<ListedEntry> entries_;
  Message failure_;
  std::once_flag listed_;
  std::atomic<bool> done_{false};  // listed_ has run
  // What the reader reads: a file, or a nested archive's decoded bytes
  // under a memory stream.
  std::unique_ptr<Stream> stream_;
  ExtractedEntry bytes_;
  std::unique_ptr<ArcReader> reader_;
};

class ArchiveStore {
 public:
  explicit ArchiveStore(const WalkLimits& limits) : limits_(limits) {}

  // Opens and lists the archive file at path (absolute), shown by its path
  // or, for a copy of an uploaded file, as shownAs. Null with *refusal set
  // when it cannot. A file already open (by any of its names) answers the
  // archive open for it, with its edits; one replaced since is opened anew.
  // A damaged archive is refused with what is wrong with it, unless reading
  // is kSalvage: then its whole entries are opened, as `extract --salvage` takes them.
  std::shared_ptr<const OpenedArchive> OpenFile(const std::string& path, Refusal* refusal,
                                                const std::string& shownAs = "",
                                                IndexReading reading = IndexReading::kStrict);

  // The archive of id, listed (a nested one is listed now if it was not yet;
  // see failure()). Null for an unknown id.
  std::shared_ptr<const OpenedArchive> Find(int id);
  // The same, but null for a nested archive not listed yet: for answers that
  // must not open every level (matching a filter).
  std::shared_ptr<const OpenedArchive> FindListed(int id) const;
  // The top-level archives, and the nested ones listed so far, by id.
  std::vector<std::shared_ptr<const OpenedArchive>> All() const;
  const WalkLimits& limits() const { return limits_; }

 private:
  std::shared_ptr<OpenedArchive> Adopt(std::unique_ptr<OpenedArchive> archive, Refusal* refusal);
  // Lists archive's entries: one level, nested archives given ids for later.
  void List(OpenedArchive& archive);
  // Decodes and lists a nested archive, on its first Find.
  void LoadNested(OpenedArchive& archive);
  int Add(const std::shared_ptr<OpenedArchive>& archive);
  std::shared_ptr<const OpenedArchive> FindFile(const platform::FileIdentity& file) const;
  // Where the system gives no identity (Windows): an archive opened by a path
  // that leads to the same file now.
  std::shared_ptr<const OpenedArchive> FindSameFile(const std::string& path) const;

  WalkLimits limits_;
  mutable std::mutex mutex_;  // guards archives_ and nextId_ only
  std::map<int, std::shared_ptr<OpenedArchive>> archives_;
  int nextId_ = 1;
};

}  // namespace marivent::browse
