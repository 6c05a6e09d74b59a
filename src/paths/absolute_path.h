// Paths that users give (on a command line, in a drop) made absolute: users
// mean them relative to the current folder, while the library resolves a
// relative path against the executable's folder.
#pragma once

#include <string>

namespace marivent {

// path itself when it is absolute, else the current folder joined with it.
std::string AbsoluteFromCurrentFolder(const std::string& path);

}  // namespace marivent
