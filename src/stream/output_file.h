// An output file that keeps its name only once its writer says it is
// complete: until then a failure, or dropping it, removes what was written.
// So no file is ever left cut short under the name a user sees.
//
// Owned by whoever writes it; it may be handed from the thread that created
// it to another that writes and commits it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/memory.h"
#include "core/platform.h"
#include "core/temporary_name.h"
#include "stream/stream.h"

namespace marivent {

// The record comes from MemAlloc, so a test can make the creation fail.
class OutputFile : public MemAllocated {
 public:
  // stream is open on writtenPath, a file this run created. finalPath is the
  // name the file has after Commit: the same path, or one the commit renames
  // it to, replacing a file there only with replaceFinal. heldFile, when
  // given, is the stream's file, whose name finalPath is held by a
  // placeholder (platform::CreateFileBelow with a HeldName), replaced by the
  // commit and removed with the file when it is dropped.
  OutputFile(std::unique_ptr<Stream> stream, std::string writtenPath, std::string finalPath,
             bool replaceFinal = false, platform::FileHandle heldFile = platform::kInvalidFile);
  // Discards the file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Open until Commit or Discard.
  Stream& stream() { return *stream_; }
  // The name the file has once committed.
  const std::string& path() const { return finalPath_; }

  // Closes the file and, when it was written beside its final name, renames
  // it over that name. flushToDisk: its data reach the disk first, for a file
  // that replaces one whose loss would matter. False when the flush, the
  // close (a write the system reports failed only then) or the rename
  // fails, with the system's reason as platform::LastSystemError; the
  // written file is then removed and a file it was to replace stays as it
  // was.
  bool Commit(bool flushToDisk);
  // Closes and removes the written file. Nothing happens after a Commit.
  void Discard();

 private:
  std::unique_ptr<Stream> stream_;
  std::string writtenPath_;
  std::string finalPath_;
  bool replaceFinal_;
  platform::FileHandle heldFile_;
  bool open_ = true;
  // The file made, so that only it is removed by its path.
  bool identified_ = false;
  platform::FileIdentity identity_;
  void Remove();
};

// A new empty file in target's folder under a hidden temporary name, which a
// Commit renames to target, over a file there when replaceTarget (target
// itself is not touched before). Null when no such file can be created or
// memory runs out.
std::unique_ptr<OutputFile> CreateFileBeside(const std::string& target, bool replaceTarget);
// The same for the file root + relative, its folders below root entered
// without following a link (platform::CreateFileBelow).
std::unique_ptr<OutputFile> CreateFileBeside(const std::string& root, const std::string& relative,
                                             bool replaceTarget);

}  // namespace marivent
