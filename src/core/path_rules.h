// The path rules that differ between platforms: the separator, and which
// paths are absolute and where their root ends. Every path algorithm asks
// these, so a port swaps them together with the platform layer.
#pragma once

#include <cstddef>
#include <string_view>

namespace marivent {

constexpr char kPathSeparator = '/';

// Length of the root part of an absolute path ("/" here), 0 for a relative one.
std::size_t PathRootLength(std::string_view path);

inline bool IsAbsolutePath(std::string_view path) { return PathRootLength(path) != 0; }

inline bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && path.back() == kPathSeparator;
}

}  // namespace marivent
