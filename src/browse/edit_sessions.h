// The browser's pending edits: for each top-level archive, once the page
// first replaces one of its entries (or one of a nested archive's), the
// archive opened for editing (src/edit), and what each edited entry now
// holds, by the open archive's id and the entry's index. Saving writes the
// new archive beside its path and renames it there.
//
// Threads: any request thread. Each archive's edits take that archive's own
// lock (converting an image happens under it, so two edits of one archive
// wait for each other); what previews read (IsReplaced, Replacement,
// Version) takes only the short lock of the table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "browse/archive_store.h"
#include "browse/memory_gate.h"
#include "edit/archive_edit.h"

namespace marivent::browse {

class EditSessions {
 public:
  EditSessions(ArchiveStore& store, MemoryGate& gate) : store_(store), gate_(gate) {}

  // Replaces the entry with an image file (PNG or BMP) in the entry's
  // bitmap form. False with *refusal (the server's own reasons) or with
  // *refused (the editing module's, when it refused the image).
  bool Replace(const OpenedArchive& archive, std::uint32_t index,
               std::span<const std::uint8_t> file, const ImageReplaceOptions& options,
               EditResult* refused, Refusal* refusal);
  // Undoes the entry's replacement; false with *refusal when there is none.
  bool Undo(const OpenedArchive& archive, std::uint32_t index, Refusal* refusal);

  bool IsReplaced(const OpenedArchive& archive, std::uint32_t index);
  // The entry's new decoded bytes; null when it is not replaced.
  std::shared_ptr<const std::string> Replacement(const OpenedArchive& archive, std::uint32_t index);
  // Changes with each replacement and undo of the entry (0: never edited),
  // so that cached previews of an earlier state are not shown.
  std::uint64_t Version(const OpenedArchive& archive, std::uint32_t index);

  // Writes the archive that holds archive (its top-level one) with every
  // edit to path. False with *refusal (409 exists, 409 same-archive unless
  // overwrite, 422 with the editing module's refusal in *refused).
  bool Save(const OpenedArchive& archive, const std::string& path, bool overwrite,
            EditResult* refused, Refusal* refusal);

 private:
  struct Session {
    std::mutex mutex;  // guards edit and every call on it
    std::unique_ptr<ArchiveEdit> edit;
    std::unique_ptr<MemoryHold> hold;  // the decoded archive's memory
  };
  using Key = std::pair<int, std::uint32_t>;
  struct Replaced {
    std::uint64_t version = 0;
    std::shared_ptr<const std::string> data;  // null once undone
  };

  // The top-level archive and the indices from it down to archive.
  std::shared_ptr<const OpenedArchive> TopOf(const OpenedArchive& archive,
                                             std::vector<std::uint32_t>* chain);
  // archive's session, opening the top-level archive for editing on first use.
  std::shared_ptr<Session> SessionOf(const OpenedArchive& top, Refusal* refusal);
  static ArchiveEdit* Navigate(ArchiveEdit& root, const std::vector<std::uint32_t>& chain);

  ArchiveStore& store_;
  MemoryGate& gate_;
  std::mutex mutex_;  // guards sessions_, replaced_ and nextVersion_
  std::map<int, std::shared_ptr<Session>> sessions_;  // by top-level archive id
  std::map<Key, Replaced> replaced_;
  std::uint64_t nextVersion_ = 1;
};

}  // namespace marivent::browse
