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
  return context;
}

ErrorContext::~ErrorContext() {
  if (nameSlots_ != nullptr) {
    for (std::uint32_t i = 0; i < nameSlotCount_; ++i) MemFree(nameSlots_[i]);
  }
  MemFree(nameSlots_);
  MemFree(message_);
}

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

bool ErrorContext::GrowNameSlots() {
  if (nameSlots_ != nullptr && nameTop_ < nameSlotCount_) return true;
  std::optional<std::uint32_t> count = CheckedAdd(nameTop_, kNameSlotGrowth);
  if (!count || !CheckedMul(*count, 4u)) count = CheckedAdd(nameTop_, 1u);
  if (!count) return false;
  auto* grown = static_cast<char**>(MemRealloc(nameSlots_, std::size_t{*count} * sizeof(char*)));
  if (grown == nullptr) return false;
  const std::uint32_t oldCount = nameSlots_ == nullptr ? 0 : nameSlotCount_;
  for (std::uint32_t i = oldCount; i < *count; ++i) grown[i] = nullptr;
  nameSlots_ = grown;
  nameSlotCount_ = *count;
  return true;
}

bool ErrorContext::PushName(const char* name) {
  if (name == nullptr || !GrowNameSlots()) return false;
  if (nameTop_ == UINT32_MAX) return false;
  ++nameTop_;
  if (!GrowNameSlots()) {
    --nameTop_;
    return false;
  }
  nameSlots_[nameTop_] = nullptr;
  const std::size_t length = std::strlen(name);
  auto* copy = static_cast<char*>(MemAlloc(length + 1));
  if (copy == nullptr) {
    PopName();
    return false;
  }
  std::memcpy(copy, name, length + 1);
  nameSlots_[nameTop_] = copy;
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
  if (!GrowNameSlots()) return false;
  MemFree(nameSlots_[nameTop_]);
  nameSlots_[nameTop_] = nullptr;
  if (nameTop_ == 0) return false;
  --nameTop_;
  return true;
}

void ErrorContext::ClearNames() {
  for (std::uint32_t i = 0; i <= nameTop_ && i < nameSlotCount_; ++i) {
    MemFree(nameSlots_[i]);
    nameSlots_[i] = nullptr;
  }
  nameTop_ = 0;
}

}  // namespace marivent
