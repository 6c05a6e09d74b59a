// The archives of a job: one base folder and names relative to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace marivent {

struct InputFileList {
  std::uint32_t nameCount = 0;
  char* baseDir = nullptr;  // ends in the separator unless empty
  char** names = nullptr;
};

void InitInputFileList(InputFileList& list);
void FreeInputFileList(InputFileList& list);
// source: zero-terminated texts closed by an empty text; either one full path,
// or a folder followed by names relative to it. False (list empty) on failure.
bool FillInputFileList(InputFileList& list, const char* source);
std::uint32_t InputFileCount(const InputFileList& list);
// Length of baseDir in bytes, -1 when there is none.
int BaseDirLength(const InputFileList& list);
// baseDir + name i; null when i is out of range or memory runs out.
std::optional<std::string> InputFilePath(const InputFileList& list, std::uint32_t i);

}  // namespace marivent
