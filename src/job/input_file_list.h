// The archives of a job: one base folder and names relative to it. The texts
// come from MemAlloc, so a test can make filling the list fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/memory.h"

namespace marivent {

class InputFileList {
 public:
  // Null while the list is empty; ends in the separator unless empty.
  const char* GetBaseDir() const { return baseDir_.get(); }

 private:
  friend bool FillInputFileList(InputFileList& list, const char* source);
  friend std::uint32_t InputFileCount(const InputFileList& list);
  friend std::optional<std::string> InputFilePath(const InputFileList& list, std::uint32_t i);

  bool FillDirectoryShape(const char* names, std::size_t baseLength, long lastSeparator);
  bool FillSinglePathShape(std::size_t baseLength, long lastSeparator);

  MemBlock<char> baseDir_;
  std::vector<MemBlock<char>, MemAllocator<MemBlock<char>>> names_;
};

// source: zero-terminated texts closed by an empty text; either one full path,
// or a folder followed by names relative to it. What the list held before is
// replaced. False (list empty) when source is null or memory runs out.
bool FillInputFileList(InputFileList& list, const char* source);
std::uint32_t InputFileCount(const InputFileList& list);
// Length of the base folder in bytes, -1 when there is none.
int BaseDirLength(const InputFileList& list);
// Base folder + name i; null when i is out of range.
std::optional<std::string> InputFilePath(const InputFileList& list, std::uint32_t i);

}  // namespace marivent
