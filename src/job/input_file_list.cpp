/*
 * Splits a buffer of zero-terminated texts into a base folder and names, and joins them again into
 * full paths on request. FillInputFileList copies the first text into the base folder, then lets
 * the text after it decide which of two private methods stores the names. Both rely on that copy
 * being in place. On an empty list the readers give 0, -1 and null.
 */
#include "job/input_file_list.h"

#include <cstring>
#include <new>
#include <string_view>

#include "core/checked.h"
#include "core/path_rules.h"

namespace marivent {
namespace {

// Position of the last separator, -1 when there is none. Texts are UTF-8, so
// a byte search cannot stop inside a character.
long LastSeparator(const char* text, std::size_t length) {
  for (std::size_t i = length; i > 0; --i) {
    if (text[i - 1] == kPathSeparator) return static_cast<long>(i - 1);
  }
  return -1;
}

}  // namespace

bool InputFileList::FillDirectoryShape(const char* names, std::size_t baseLength,
                                       long lastSeparator) {
  // An empty folder text becomes a lone separator.
  if (baseLength == 0 || lastSeparator != static_cast<long>(baseLength) - 1) {
    baseDir_[baseLength] = kPathSeparator;
    baseDir_[baseLength + 1] = '\0';
  }
  std::uint32_t count = 0;
  for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1) {
    if (!CheckedAdd(count, 1u)) return false;
    ++count;
  }
  // Refuses a count whose pointer array would not fit in 32 bits.
  if (!CheckedMul(count, static_cast<std::uint32_t>(sizeof(char*)))) return false;
  try {
    names_.reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1) {
    MemBlock<char> copy = CopyText(name);
    if (!copy) return false;
    names_.push_back(std::move(copy));  // cannot allocate: the room is there
  }
  return true;
}

bool InputFileList::FillSinglePathShape(std::size_t baseLength, long lastSeparator) {
  try {
    names_.reserve(1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // With no separator, -1 + 1 gives 0: the whole text is the name and the base folder becomes
  // empty, not null.
  const std::size_t nameStart = static_cast<std::size_t>(lastSeparator + 1);
  MemBlock<char> name =
      CopyText(std::string_view(baseDir_.get() + nameStart, baseLength - nameStart));
  if (!name) return false;
  names_.push_back(std::move(name));
  // Cuts only after the name is copied out: "/a/b.arc" has nameStart 3, giving "b.arc" and "/a/".
  baseDir_[nameStart] = '\0';
  return true;
}

bool FillInputFileList(InputFileList& list, const char* source) {
  if (source == nullptr) return false;
  // Frees the old texts, so source must not point into this list.
  list = InputFileList();
  const std::size_t baseLength = std::strlen(source);
  // Room for an added separator and the zero.
  list.baseDir_ = AllocBlock<char>(baseLength + 4);
  if (!list.baseDir_) return false;
  std::memcpy(list.baseDir_.get(), source, baseLength + 1);
  const long lastSeparator = LastSeparator(source, baseLength);
  // Reads past the first zero, so even a single path needs the closing empty text.
  const char* next = source + baseLength + 1;
  const bool filled = *next != '\0' ? list.FillDirectoryShape(next, baseLength, lastSeparator)
                                    : list.FillSinglePathShape(baseLength, lastSeparator);
  if (!filled) list = InputFileList();
  return filled;
}

std::uint32_t InputFileCount(const InputFileList& list) {
  return static_cast<std::uint32_t>(list.names_.size());
}

int BaseDirLength(const InputFileList& list) {
  return list.GetBaseDir() == nullptr ? -1 : static_cast<int>(std::strlen(list.GetBaseDir()));
}

std::optional<std::string> InputFilePath(const InputFileList& list, std::uint32_t i) {
  if (i >= list.names_.size()) return std::nullopt;
  std::string path = list.GetBaseDir() != nullptr ? list.GetBaseDir() : "";
  path += list.names_[i].get();
  return path;
}

}  // namespace marivent
