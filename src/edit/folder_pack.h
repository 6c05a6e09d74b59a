// Packing a folder into an archive, through ArchiveEdit: every file below
// the folder becomes one entry, named by its path relative to the folder, in
// byte order of those paths. With an original, the folder holds what an
// extraction of it wrote (raw, or converted in any output format), edited:
// each file goes back into the entry it was written for, in the original's
// order and under its name; an untouched file gives back the entry's stored
// bytes, an edited image is written in the form of the bitmap it came from,
// the folder of a nested archive is packed into that entry again, files no
// entry was written to are added, and entries whose files are gone are left
// out.
//
// Runs on the caller's thread; everything it reports goes to the
// FolderPackReport before PackFolder returns. Nothing is written unless
// every file went in.
#pragma once

#include <cstdint>
#include <string>

#include "edit/archive_edit.h"

namespace marivent {

// Paths as the user gave them (relative ones from the current folder), for
// the messages to name them so.
struct FolderPackRequest {
  std::string folder;
  std::string output;
  std::string like;  // the original; empty: none
  bool replaceOutput = false;
  ImageReplaceOptions images;  // for edited images, with an original
  // Links that lead out of the folder are followed instead of skipped.
  bool dereference = false;
};

// What a run reports, in the order it happens. subject is a path as the
// request gave it, or an absolute one below the folder.
class FolderPackReport {
 public:
  virtual ~FolderPackReport() = default;
  // A file, folder or the output that stops the archive from being written.
  virtual void Refused(const std::string& subject, const EditRefusal& refusal) = 0;
  // The original could not be read: the job's message, from its error record.
  virtual void OriginalFailed(const std::string& subject, const Message& message) = 0;
  // Something left out on purpose, which does not stop the archive.
  virtual void Skipped(const std::string& subject, const EditRefusal& reason) = 0;
  // Asked between files and before the archive takes its name: true stops
  // the run, and nothing is written.
  virtual bool StopRequested() = 0;
};

struct FolderPackSummary {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;   // decoded, every entry of the top archive
  std::uint64_t stored = 0;  // the archive's size
};

enum class FolderPackStatus {
  kWritten,
  kRefused,  // reported; nothing written
  kStopped,  // StopRequested; nothing written
};

FolderPackStatus PackFolder(const FolderPackRequest& request, FolderPackReport& report,
                            FolderPackSummary* summary);

}  // namespace marivent
