#include "job/input_file_list.h"

#include <cstring>

#include "core/checked.h"
#include "core/memory.h"
#include "core/path_rules.h"

namespace marivent {
namespace {

char* CopyText(const char* text, std::size_t length) {
  auto* copy = static_cast<char*>(MemAlloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Position of the last separator, -1 when there is none. Texts are UTF-8, so
// a byte search cannot stop inside a character.
long LastSeparator(const char* text, std::size_t length) {
  for (std::size_t i = length; i > 0; --i) {
    if (text[i - 1] == kPathSeparator) return static_cast<long>(i - 1);
  }
  return -1;
}

bool FillDirectoryShape(InputFileList& list, const char* names, std::size_t baseLength, long lastSeparator) {
  // An empty folder text becomes a lone separator.
  if (baseLength == 0 || lastSeparator != static_cast<long>(baseLength) - 1) {
    list.baseDir[baseLength] = kPathSeparator;
    list.baseDir[baseLength + 1] = '\0';
  }
  std::uint32_t count = 0;
  for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1) {
    if (!CheckedAdd(count, 1u)) return false;
    ++count;
  }
  if (!CheckedMul(count, static_cast<std::uint32_t>(sizeof(char*)))) return false;
  list.names = static_cast<char**>(MemAlloc(std::size_t{count} * sizeof(char*)));
  if (list.names == nullptr) return false;
  list.nameCount = count;
  for (std::uint32_t i = 0; i < count; ++i) list.names[i] = nullptr;
  const char* name = names;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t length = std::strlen(name);
    list.names[i] = CopyText(name, length);
    if (list.names[i] == nullptr) return false;
    name += length + 1;
  }
  return true;
}

bool FillSinglePathShape(InputFileList& list, std::size_t baseLength, long lastSeparator) {
  list.names = static_cast<char**>(MemAlloc(sizeof(char*)));
  if (list.names == nullptr) return false;
  list.nameCount = 1;
  const std::size_t nameStart = static_cast<std::size_t>(lastSeparator + 1);
  list.names[0] = CopyText(list.baseDir + nameStart, baseLength - nameStart);
  if (list.names[0] == nullptr) return false;
  list.baseDir[nameStart] = '\0';
  return true;
}

}  // namespace

void InitInputFileList(InputFileList& list) {
  list.nameCount = 0;
  list.baseDir = nullptr;
  list.names = nullptr;
}

void FreeInputFileList(InputFileList& list) {
  MemFree(list.baseDir);
  if (list.names != nullptr) {
    for (std::uint32_t i = 0; i < list.nameCount; ++i) MemFree(list.names[i]);
  }
  MemFree(list.names);
  InitInputFileList(list);
}

bool FillInputFileList(InputFileList& list, const char* source) {
  if (source == nullptr) return false;
  FreeInputFileList(list);
  const std::size_t baseLength = std::strlen(source);
  // Room for an added separator and the zero.
  list.baseDir = static_cast<char*>(MemAlloc(baseLength + 4));
  if (list.baseDir == nullptr) return false;
  std::memcpy(list.baseDir, source, baseLength + 1);
  const long lastSeparator = LastSeparator(source, baseLength);
  const char* next = source + baseLength + 1;
  const bool filled = *next != '\0' ? FillDirectoryShape(list, next, baseLength, lastSeparator)
                                    : FillSinglePathShape(list, baseLength, lastSeparator);
  if (!filled) FreeInputFileList(list);
  return filled;
}

std::uint32_t InputFileCount(const InputFileList& list) { return list.names != nullptr ? list.nameCount : 0; }

int BaseDirLength(const InputFileList& list) {
  return list.baseDir == nullptr ? -1 : static_cast<int>(std::strlen(list.baseDir));
}

std::optional<std::string> InputFilePath(const InputFileList& list, std::uint32_t i) {
  if (list.names == nullptr || i >= list.nameCount) return std::nullopt;
  std::string path = list.baseDir != nullptr ? list.baseDir : "";
  path += list.names[i];
  return path;
}

}  // namespace marivent
