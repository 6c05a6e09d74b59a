// The page's files (src/browse/page/), built into the program by CMake
// (cmake/embed_page.cmake), and the Content-Type each is served with.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace marivent::browse {

struct PageFile {
  const char* name;  // as in the folder: "index.html", "app.js"
  const unsigned char* data;
  std::size_t size;
};

// Every file of the folder, sorted by name; static storage.
std::span<const PageFile> PageFiles();

// The file of that name, or null.
const PageFile* FindPageFile(std::string_view name);

// The Content-Type of a file by its extension (text types with charset=utf-8);
// application/octet-stream for an extension the server does not know.
const char* ContentTypeOf(std::string_view name);

}  // namespace marivent::browse
