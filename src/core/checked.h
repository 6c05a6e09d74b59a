// Checked arithmetic for sizes that come from files. Every sum or product of
// untrusted numbers goes through these, before the result is used.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace marivent {

template <class T>
requires std::is_unsigned_v<T>
constexpr std::optional<T> CheckedAdd(T a, T b) {
  if (a > std::numeric_limits<T>::max() - b) return std::nullopt;
  return static_cast<T>(a + b);
}

template <class T>
requires std::is_unsigned_v<T>
constexpr std::optional<T> CheckedMul(T a, T b) {
  if (a != 0 && b > std::numeric_limits<T>::max() / a) return std::nullopt;
  return static_cast<T>(a * b);
}

}  // namespace marivent
