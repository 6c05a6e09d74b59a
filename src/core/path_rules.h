// The path rules that differ between platforms: the separator, and which
// paths are absolute and where their root ends. Every path algorithm asks
// these, so a port swaps them together with the platform layer
// (path_rules_posix.cpp, path_rules_win32.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace marivent {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Length of the root part of an absolute path ("/" here; "C:\" or a whole
// "\\server\share\" on Windows), 0 for a relative one. Normalising a path
// never climbs above this part.
std::size_t PathRootLength(std::string_view path);

// Where creating the folders of an absolute path starts: the first byte after
// the part that is never created ("/"; "C:\", or "\\server\share\" as far as
// the path has it). 0 for a relative path.
std::size_t AbsoluteFolderStart(std::string_view path);

// False for the characters a file name cannot hold here besides the separator
// (on Windows "<>:\"|?*": a ":" would even name a hidden stream of another file).
bool FileNameCanHold(char c);

inline bool IsAbsolutePath(std::string_view path) { return AbsoluteFolderStart(path) != 0; }

inline bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && path.back() == kPathSeparator;
}

}  // namespace marivent
