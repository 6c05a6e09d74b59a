// The per-job error record: the first message of the current unit of work (an
// id of the message table and its arguments, worded by each front end) and
// a stack of names saying what the work is about (the archive's path, then
// path and entry names joined with "/").
//
// Used by one thread at a time: created by a front end, then used only by the
// worker until the job ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/memory.h"
#include "core/messages.h"

namespace marivent {

class ErrorContext {
 public:
  ~ErrorContext();
  ErrorContext(const ErrorContext&) = delete;
  ErrorContext& operator=(const ErrorContext&) = delete;

  // The first message since the last ClearError wins; later ones are ignored.
  // When its arguments cannot be stored, the message stays known without them.
  void SetError(MessageId id) { Store(id, {}); }
  // A message of one text argument (a path, a number); a null argument is empty.
  void SetError(MessageId id, const char* argument);
  void SetError(const Message& message);
  // kOutOfMemoryFor: memory for purpose (a message of the table; kNone is
  // kPurposeData) of size bytes could not be had.
  void SetMemoryError(MessageId purpose, std::uint64_t size);
  // The message's reason (Message::reason), when the program knows it rather
  // than the system: the first since the last ClearError wins, and only a
  // message stored already takes one.
  void SetReason(MessageId reason);
  // Clears the message, its reason and the system's error beside it.
  void ClearError();
  bool HasError() const { return id_ != MessageId::kNone; }
  // The system's error code behind the failure (platform::LastSystemError),
  // kept beside the message for front ends that show the reason; 0 for none.
  // The first code since the last ClearError wins, as the message does.
  void SetSystemError(std::uint32_t code);
  std::uint32_t GetSystemError() const { return systemError_; }
  // kNone when nothing is stored.
  MessageId GetMessageId() const { return id_; }
  // The message with its arguments, for a front end to word (allocates).
  Message GetMessage() const;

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
  // How many name slots (the bottom one included) fit before the stack grows.
  std::uint32_t GetNameCapacity() const {
    return static_cast<std::uint32_t>(nameSlots_.capacity());
  }
  std::uint32_t GetNameTop() const { return static_cast<std::uint32_t>(nameSlots_.size() - 1); }

 private:
  friend std::unique_ptr<ErrorContext> CreateErrorContext(std::uint32_t capacity);
  ErrorContext() = default;

  bool GrowMessage(std::uint32_t needed);
  bool GrowNameSlots();
  struct Argument {
    const char* text;  // stands when id is kNone; null is empty
    MessageId id;
  };
  void Store(MessageId id, std::span<const Argument> arguments);

  static constexpr std::size_t kMaxArguments = 4;
  MessageId id_ = MessageId::kNone;
  MessageId reason_ = MessageId::kNone;
  // The arguments' texts one after the other, each ending in a zero; an
  // argument that is a message has its id in argumentIds_ and an empty text.
  std::array<MessageId, kMaxArguments> argumentIds_{};
  std::uint8_t argumentCount_ = 0;
  char* message_ = nullptr;
  std::uint32_t messageCapacity_ = 0;
  // Slot 0 is the bottom and never holds a name; the top slot is the current one.
  std::vector<MemBlock<char>, MemAllocator<MemBlock<char>>> nameSlots_;
  std::uint32_t systemError_ = 0;
};

// Only the low 16 bits of capacity count; 0 means 1024. Null when memory runs out.
std::unique_ptr<ErrorContext> CreateErrorContext(std::uint32_t capacity = 0);

}  // namespace marivent
