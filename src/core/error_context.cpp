/*
 * Keeps the first error that is set, as an id with arguments, and a stack of names. Both SetError
 * forms and SetMemoryError go through Store, which ignores further errors until ClearError, and
 * GetMessage rebuilds a Message from what was stored. The argument texts lie one after another in
 * message_, each ended by a null, with argumentIds_ telling which arguments are messages
 * themselves.
 */
#include "core/error_context.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/checked.h"
#include "core/memory.h"

namespace marivent {
namespace {

constexpr std::uint32_t kDefaultMessageCapacity = 1024;
constexpr std::uint32_t kMessageGrowth = 1024;
constexpr std::uint32_t kNameSlotGrowth = 256;

std::uint32_t Length(const char* text) {
  return text == nullptr ? 0 : static_cast<std::uint32_t>(std::strlen(text));
}

}  // namespace

std::unique_ptr<ErrorContext> CreateErrorContext(std::uint32_t capacity) {
  // Only the low 16 bits count, so 0 and 65536 both lead to the default of 1024.
  capacity &= 0xFFFF;
  if (capacity == 0) capacity = kDefaultMessageCapacity;
  std::unique_ptr<ErrorContext> context(new (std::nothrow) ErrorContext());
  if (!context) return nullptr;
  context->message_ = static_cast<char*>(MemAlloc(capacity));
  if (context->message_ == nullptr) return nullptr;
  context->message_[0] = '\0';
  context->messageCapacity_ = capacity;
  // On failure context is destroyed on return, and its destructor frees message_.
  if (!context->GrowNameSlots()) return nullptr;
  context->nameSlots_.emplace_back();  // the bottom slot, in the room just reserved
  return context;
}

ErrorContext::~ErrorContext() { MemFree(message_); }

bool ErrorContext::GrowMessage(std::uint32_t needed) {
  if (message_ != nullptr && needed < messageCapacity_) return true;
  // Asks for 1024 bytes to spare, and for just one when that sum would overflow 32 bits.
  std::optional<std::uint32_t> capacity = CheckedAdd(needed, kMessageGrowth);
  if (!capacity) capacity = CheckedAdd(needed, 1u);
  if (!capacity) return false;
  auto* grown = static_cast<char*>(MemRealloc(message_, *capacity));
  if (grown == nullptr) {
    // message_ is kept and emptied, which relies on MemRealloc leaving the old block in place when
    // it fails.
    if (message_ != nullptr) message_[0] = '\0';
    return false;
  }
  message_ = grown;
  messageCapacity_ = *capacity;
  return true;
}

void ErrorContext::Store(MessageId id, std::span<const Argument> arguments) {
  if (id_ != MessageId::kNone || id == MessageId::kNone) return;
  // Set before anything can fail: if the arguments find no room, the error is still known by its
  // id, with no arguments.
  id_ = id;
  argumentCount_ = 0;
  if (arguments.size() > kMaxArguments) return;
  // One byte plus each text with its null: "abc" and a null pointer need 1 + 4 + 1 = 6.
  std::uint32_t needed = 1;
  for (const Argument& argument : arguments) {
    const auto sum = CheckedAdd(needed, Length(argument.text) + 1);
    if (!sum) return;
    needed = *sum;
  }
  if (!GrowMessage(needed)) return;
  char* out = message_;
  for (const Argument& argument : arguments) {
    // An argument that is a message leaves an empty string here, so that GetMessage can step over
    // every argument alike.
    const bool isText = argument.id == MessageId::kNone;
    const std::uint32_t length = isText ? Length(argument.text) : 0;
    if (length > 0) std::memcpy(out, argument.text, length);
    out[length] = '\0';
    out += length + 1;
    argumentIds_[argumentCount_++] = argument.id;
  }
}

void ErrorContext::SetError(MessageId id, const char* argument) {
  const Argument arguments[] = {{argument, MessageId::kNone}};
  Store(id, arguments);
}

void ErrorContext::SetError(const Message& message) {
  std::array<Argument, kMaxArguments> arguments{};
  // Arguments beyond the limit are cut off here, because Store would drop all of them.
  const std::size_t count = std::min(message.arguments.size(), kMaxArguments);
  for (std::size_t i = 0; i < count; ++i) {
    arguments[i] = {message.arguments[i].text.c_str(), message.arguments[i].id};
  }
  // Noted before Store changes id_, so that the reason of an ignored message is not attached to
  // the earlier error.
  const bool first = id_ == MessageId::kNone;
  Store(message.id, std::span<const Argument>(arguments.data(), count));
  if (first) SetReason(message.reason);
}

void ErrorContext::SetReason(MessageId reason) {
  if (id_ != MessageId::kNone && reason_ == MessageId::kNone) reason_ = reason;
}

void ErrorContext::SetMemoryError(MessageId purpose, std::uint64_t size) {
  // In Store kNone would mark this argument as text, and its text is null.
  if (purpose == MessageId::kNone) purpose = MessageId::kPurposeData;
  // Room for the 20 digits of the largest 64-bit number and the null.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%" PRIu64, size);
  const Argument arguments[] = {{nullptr, purpose}, {digits, MessageId::kNone}};
  Store(MessageId::kOutOfMemoryFor, arguments);
}

Message ErrorContext::GetMessage() const {
  Message message(id_);
  message.reason = reason_;
  const char* text = message_;
  for (std::size_t i = 0; i < argumentCount_; ++i) {
    if (argumentIds_[i] != MessageId::kNone) {
      message.arguments.emplace_back(argumentIds_[i]);
    } else {
      message.arguments.emplace_back(text);
    }
    text += std::strlen(text) + 1;
  }
  return message;
}

// Lets Store accept an error again; the names and the buffer stay.
void ErrorContext::ClearError() {
  id_ = MessageId::kNone;
  reason_ = MessageId::kNone;
  argumentCount_ = 0;
  systemError_ = 0;
}

void ErrorContext::SetSystemError(std::uint32_t code) {
  // The first non-zero code is kept.
  if (systemError_ == 0) systemError_ = code;
}

// Room for one more slot, in steps of 256 slots while the count in bytes
// (four per slot, as the format's 32-bit slots take) fits 32 bits.
bool ErrorContext::GrowNameSlots() {
  return ReserveOneMore(nameSlots_, kNameSlotGrowth, 4, UINT32_MAX);
}

bool ErrorContext::PushName(const char* name) {
  if (name == nullptr || GetNameTop() == UINT32_MAX) return false;
  // Room and copy are obtained before the stack changes, so a failure leaves it as it was.
  if (!GrowNameSlots()) return false;
  MemBlock<char> copy = CopyText(name);
  if (!copy) return false;
  nameSlots_.push_back(std::move(copy));  // cannot allocate: the room is there
  return true;
}

bool ErrorContext::PushChildName(const char* name) {
  if (name == nullptr) return false;
  const char* current = CurrentName();
  // Without a current name, the child "x" becomes "/x".
  if (current == nullptr) current = "";
  auto sum = CheckedAdd(Length(current), Length(name));
  // The 2 are the slash and the null: "a" and "bc" need 5 bytes.
  if (sum) sum = CheckedAdd(*sum, 2u);
  if (!sum) return false;
  MemBlock<char> joined = AllocBlock<char>(*sum);
  if (!joined) return false;
  std::snprintf(joined.get(), *sum, "%s/%s", current, name);
  return PushName(joined.get());
}

bool ErrorContext::PopName() {
  // The bottom slot is never popped.
  if (nameSlots_.size() <= 1) return false;
  nameSlots_.pop_back();
  return true;
}

// Cuts back to the bottom slot that CreateErrorContext placed.
void ErrorContext::ClearNames() { nameSlots_.resize(1); }

}  // namespace marivent
