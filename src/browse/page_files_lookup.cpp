/*
 * Finds a built-in page file by its exact name, and a content type by the name's ending in any
 * letter case. Both are linear scans over short tables.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "browse/page_files.h"

namespace marivent::browse {

const PageFile* FindPageFile(std::string_view name) {
  for (const PageFile& file : PageFiles()) {
    if (name == file.name) return &file;
  }
  return nullptr;
}

const char* ContentTypeOf(std::string_view name) {
  struct Type {
    const char* extension;
    const char* contentType;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
  };
  std::string lower(name);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Extensions include their dot, so "app.mjs" does not match ".js" and the order of the table
  // does not matter.
  for (const Type& type : kTypes) {
    if (lower.ends_with(type.extension)) return type.contentType;
  }
  return "application/octet-stream";
}

}  // namespace marivent::browse
