// The archives the browser has open: each top-level archive (a file, or the
// bytes of an uploaded one) and every archive nested in it, by id. An entry
// is only ever addressed by an archive's id and its index.
//
// Threads: the store is shared by every request thread. Its lock guards the
// table of ids only and is never held while an archive is read or listed;
// an OpenedArchive is immutable once listed, and decoding its entries is
// safe from several threads at once (its stream reads at positions).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "job/walk_limits.h"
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
  int child = 0;      // a nested archive's id; 0 for none
  std::string error;  // the library's message (in Japanese) when kind is error or
                      // a nested archive was not opened
};

// A failure as the server answers it: a message id of browse_text and its arguments.
struct Refusal {
  int status = 400;
  std::string id;
  std::vector<std::string> arguments;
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
  const std::vector<ListedEntry>& entries() const { return entries_; }
  // For a top-level archive opened from a file: the file; empty otherwise.
  const std::string& filePath() const { return filePath_; }

  // Decodes entry index. On failure *error holds the library's message.
  bool Decode(std::uint32_t index, ExtractedEntry* entry, std::string* error) const;

 private:
  friend class ArchiveStore;
  OpenedArchive() = default;

  int id_ = 0;
  std::string name_;
  std::string path_;
  std::string filePath_;
  std::optional<ParentRef> parent_;
  std::vector<ListedEntry> entries_;
  // What the reader reads: a file, or a block of memory (an upload, or a
  // nested archive's decoded bytes) under a memory stream.
  std::unique_ptr<Stream> stream_;
  ExtractedEntry bytes_;
  std::unique_ptr<ArcReader> reader_;
};

class ArchiveStore {
 public:
  explicit ArchiveStore(const WalkLimits& limits) : limits_(limits) {}

  // Opens and lists the archive file at path (absolute), with every archive
  // nested in it. Null with *refusal set when it cannot.
  std::shared_ptr<const OpenedArchive> OpenFile(const std::string& path, Refusal* refusal);
  // The same for the bytes of a file that the page uploaded, shown as name.
  std::shared_ptr<const OpenedArchive> OpenBytes(std::vector<std::uint8_t> bytes,
                                                 const std::string& name, Refusal* refusal);

  std::shared_ptr<const OpenedArchive> Find(int id) const;
  // Every open archive, nested ones included, by id.
  std::vector<std::shared_ptr<const OpenedArchive>> All() const;
  const WalkLimits& limits() const { return limits_; }

 private:
  std::shared_ptr<OpenedArchive> Adopt(std::unique_ptr<OpenedArchive> archive, Refusal* refusal);
  void ListEntries(OpenedArchive& archive, int depth, ArchiveBudget& budget);
  // An id is taken before an archive is listed (its nested archives name
  // it as their parent) and the archive published only once complete, so
  // that no request sees it half listed.
  int ReserveId();
  void Publish(const std::shared_ptr<OpenedArchive>& archive);

  WalkLimits limits_;
  mutable std::mutex mutex_;  // guards archives_ and nextId_ only
  std::map<int, std::shared_ptr<OpenedArchive>> archives_;
  int nextId_ = 1;
};

}  // namespace marivent::browse
