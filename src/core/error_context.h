// The per-job error record: the first message of the current unit of work and
// a stack of names saying what the work is about (the archive's path, then
// path and entry names joined with "/").
//
// Used by one thread at a time: created by a front end, then used only by the
// worker until the job ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory.h"

namespace marivent {

class ErrorContext {
 public:
  ~ErrorContext();
  ErrorContext(const ErrorContext&) = delete;
  ErrorContext& operator=(const ErrorContext&) = delete;

  // The first message since the last ClearError wins; later ones are ignored.
  // When the text cannot be stored, the error stays known with an empty text.
  void SetError(const char* message);
  // message and detail joined with nothing between; either may be null.
  void SetErrorWithDetail(const char* message, const char* detail);
  // "メモリの確保に失敗(用途: purpose, size:N[Byte])"; a null purpose is "データ用領域".
  void SetMemoryError(const char* purpose, std::uint64_t size);
  // Clears the message and the system's error beside it.
  void ClearError();
  bool HasError() const { return hasError_; }
  // The system's error code behind the failure (platform::LastSystemError),
  // kept beside the message for front ends that show the reason; 0 for none.
  // The first code since the last ClearError wins, as the message does.
  void SetSystemError(std::uint32_t code);
  std::uint32_t GetSystemError() const { return systemError_; }
  // Owned by the context; the empty text when nothing is stored.
  const char* GetErrorMessage() const { return message_; }

  // A failed push (its memory comes from MemAlloc) leaves the stack as it
  // was and answers false.
  bool PushName(const char* name);
  // Pushes "current/name" (the current name counts as empty when the slot is).
  bool PushChildName(const char* name);
  // Frees nothing but the top name, so it cannot fail; false only at the
  // bottom, which is always empty.
  bool PopName();
  // The current slot's text, or null when the slot is empty.
  const char* CurrentName() const { return nameSlots_.back().get(); }
  void ClearNames();

  std::uint32_t GetMessageCapacity() const { return messageCapacity_; }
  std::uint32_t GetNameSlotCount() const {
    return static_cast<std::uint32_t>(nameSlots_.capacity());
  }
  std::uint32_t GetNameTop() const { return static_cast<std::uint32_t>(nameSlots_.size() - 1); }

 private:
  friend std::unique_ptr<ErrorContext> CreateErrorContext(std::uint32_t capacity);
  ErrorContext() = default;

  bool GrowMessage(std::uint32_t needed);
  bool GrowNameSlots();
  void StoreFormatted(std::uint32_t needed, const char* format, const char* a, const char* b,
                      std::uint64_t number);

  char* message_ = nullptr;
  std::uint32_t messageCapacity_ = 0;
  // Slot 0 is the bottom and never holds a name; the top slot is the current one.
  std::vector<MemBlock<char>, MemAllocator<MemBlock<char>>> nameSlots_;
  bool hasError_ = false;
  std::uint32_t systemError_ = 0;
};

// Only the low 16 bits of capacity count; 0 means 1024. Null when memory runs out.
std::unique_ptr<ErrorContext> CreateErrorContext(std::uint32_t capacity = 0);

}  // namespace marivent
