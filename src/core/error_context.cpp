#include "core/error_context.h"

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
constexpr char kMemoryErrorFormat[] = "メモリの確保に失敗(用途: %s, size:%" PRIu64 "[Byte])";
constexpr char kDefaultMemoryPurpose[] = "データ用領域";

std::uint32_t Length(const char* text) {
  return text == nullptr ? 0 : static_cast<std::uint32_t>(std::strlen(text));
}

}  // namespace

std::unique_ptr<ErrorContext> CreateErrorContext(std::uint32_t capacity) {
  capacity &= 0xFFFF;
  if (capacity == 0) capacity = kDefaultMessageCapacity;
  std::unique_ptr<ErrorContext> context(new (std::nothrow) ErrorContext());
  if (!context) return nullptr;
  context->message_ = static_cast<char*>(MemAlloc(capacity));
  if (context->message_ == nullptr) return nullptr;
  context->message_[0] = '\0';
  context->messageCapacity_ = capacity;
  if (!context->GrowNameSlots()) return nullptr;
  context->nameSlots_.emplace_back();  // the bottom slot, in the room just reserved
  return context;
}

ErrorContext::~ErrorContext() { MemFree(message_); }

bool ErrorContext::GrowMessage(std::uint32_t needed) {
  if (message_ != nullptr && needed < messageCapacity_) return true;
  std::optional<std::uint32_t> capacity = CheckedAdd(needed, kMessageGrowth);
  if (!capacity) capacity = CheckedAdd(needed, 1u);
  if (!capacity) return false;
  auto* grown = static_cast<char*>(MemRealloc(message_, *capacity));
  if (grown == nullptr) {
    if (message_ != nullptr) message_[0] = '\0';
    return false;
  }
  message_ = grown;
  messageCapacity_ = *capacity;
  return true;
}

void ErrorContext::StoreFormatted(std::uint32_t needed, const char* format, const char* a,
                                  const char* b, std::uint64_t number) {
  if (hasError_) return;
  hasError_ = true;
  if (!GrowMessage(needed)) return;
  if (b != nullptr) {
    std::snprintf(message_, messageCapacity_, format, a, b);
  } else {
    std::snprintf(message_, messageCapacity_, format, a, number);
  }
}

void ErrorContext::SetError(const char* message) {
  if (message == nullptr || hasError_) return;
  const auto needed = CheckedAdd(Length(message), 1u);
  if (!needed) {
    hasError_ = true;
    return;
  }
  StoreFormatted(*needed, "%s%s", message, "", 0);
}

void ErrorContext::SetErrorWithDetail(const char* message, const char* detail) {
  if ((message == nullptr && detail == nullptr) || hasError_) return;
  if (message == nullptr) message = "";
  if (detail == nullptr) detail = "";
  auto needed = CheckedAdd(Length(message), Length(detail));
  if (needed) needed = CheckedAdd(*needed, 1u);
  if (!needed) {
    hasError_ = true;
    return;
  }
  StoreFormatted(*needed, "%s%s", message, detail, 0);
}

void ErrorContext::SetMemoryError(const char* purpose, std::uint64_t size) {
  if (hasError_) return;
  if (purpose == nullptr) purpose = kDefaultMemoryPurpose;
  auto needed = CheckedAdd(Length(purpose), static_cast<std::uint32_t>(sizeof kMemoryErrorFormat));
  if (needed) needed = CheckedAdd(*needed, 33u);
  if (!needed) {
    hasError_ = true;
    return;
  }
  StoreFormatted(*needed, kMemoryErrorFormat, purpose, nullptr, size);
}

void ErrorContext::ClearError() {
  hasError_ = false;
  systemError_ = 0;
  if (message_ != nullptr) message_[0] = '\0';
}

void ErrorContext::SetSystemError(std::uint32_t code) {
  if (systemError_ == 0) systemError_ = code;
}

// Room for one more slot, in steps of 256 slots while the count in bytes
// (four per slot, as the format's 32-bit slots take) fits 32 bits.
bool ErrorContext::GrowNameSlots() {
  return ReserveOneMore(nameSlots_, kNameSlotGrowth, 4, UINT32_MAX);
}

bool ErrorContext::PushName(const char* name) {
  if (name == nullptr || GetNameTop() == UINT32_MAX) return false;
  if (!GrowNameSlots()) return false;
  MemBlock<char> copy = CopyText(name);
  if (!copy) return false;
  nameSlots_.push_back(std::move(copy));  // cannot allocate: the room is there
  return true;
}

bool ErrorContext::PushChildName(const char* name) {
  if (name == nullptr) return false;
  const char* current = CurrentName();
  if (current == nullptr) current = "";
  auto sum = CheckedAdd(Length(current), Length(name));
  if (sum) sum = CheckedAdd(*sum, 2u);
  if (!sum) return false;
  MemBlock<char> joined = AllocBlock<char>(*sum);
  if (!joined) return false;
  std::snprintf(joined.get(), *sum, "%s/%s", current, name);
  return PushName(joined.get());
}

bool ErrorContext::PopName() {
  if (nameSlots_.size() <= 1) return false;
  nameSlots_.pop_back();
  return true;
}

void ErrorContext::ClearNames() { nameSlots_.resize(1); }

}  // namespace marivent
