// Any bytes as names on their way to an output path: an archive's relative
// path, the names of nested archives and an entry's raw CP932 name go through
// the entry name conversion, the path manager and MakeOutputPath below a
// temporary root. Every path produced must lie inside the root, lexically and
// on disk, and nothing may appear beside the root.
//
// Input: fields separated by zero bytes. The first is the archive's relative
// path, the last the entry's raw name, those between nested archives' names.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_name.h"
#include "fuzz_check.h"
#include "paths/output_path.h"
#include "paths/path_manager.h"

namespace {

using namespace marivent;
namespace fs = std::filesystem;

constexpr std::size_t kMaxNesting = 8;
constexpr int kRunsBetweenCleanUps = 1000;
// Names within these limits must get a path; longer ones may meet the
// file system's own limits.
constexpr std::size_t kComfortableComponent = 200;
constexpr std::size_t kComfortablePath = 2000;

// <temporary>/out/ is the output root; <temporary>/beside/ holds one file
// that must stay alone and unchanged.
struct Sandbox {
  fs::path top;
  std::string root;
  fs::path beside;

  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "marivent-paths-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    top = pattern;
    root = (top / "out").string() + "/";
    beside = top / "beside";
    fs::create_directories(beside);
    std::ofstream(beside / "sentinel") << "untouched";
    Reset();
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }

  void Reset() {
    fs::remove_all(root);
    fs::create_directory(root);
  }

  void CheckBeside() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(beside)) {
      FUZZ_CHECK(entry.path().filename() == "sentinel");
      ++count;
    }
    FUZZ_CHECK(count == 1 && fs::file_size(beside / "sentinel") == 9);
    for (const auto& entry : fs::directory_iterator(top)) {
      FUZZ_CHECK(entry.path() == beside || entry.path().string() + "/" == root);
    }
  }
};

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

bool HasDotSegment(std::string_view path) {
  for (const std::string_view segment : Segments(path)) {
    if (segment == "." || segment == "..") return true;
  }
  return false;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = b < 0x80         ? 1
                               : (b >> 5) == 6  ? 2
                               : (b >> 4) == 14 ? 3
                               : (b >> 3) == 30 ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The conversion that GetEntryName applies: text safe to put in a path.
std::string ConvertName(std::string_view raw) {
  const std::string name = EntryNameToUtf8(raw);
  FUZZ_CHECK(ValidUtf8(name));
  for (const char c : name) {
    const auto b = static_cast<std::uint8_t>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F && c != '\\');
  }
  // What extraction writes packs back under the same name.
  const std::optional<std::string> packed = Utf8ToEntryName(name);
  FUZZ_CHECK(packed && EntryNameToUtf8(*packed) == name);
  return name;
}

void CheckNormalized(std::string text) {
  NormalizePath(text, PathRoot::kNone);
  FUZZ_CHECK(!HasDotSegment(text));
  std::string again = text;
  NormalizePath(again, PathRoot::kNone);
  FUZZ_CHECK(again == text);
  std::string rooted = "/" + text;
  NormalizePath(rooted, PathRoot::kKeep);
  FUZZ_CHECK(rooted == "/" + text);
}

// A folder the path manager stored: no dots left at all, ending in the separator.
void CheckStoredFolder(const char* folder) {
  FUZZ_CHECK(folder != nullptr);
  const std::string_view text(folder);
  FUZZ_CHECK(text.find('.') == std::string_view::npos);
  FUZZ_CHECK(text.empty() || text.back() == '/');
}

bool Comfortable(const std::string& path) {
  if (path.size() > kComfortablePath) return false;
  for (const std::string_view segment : Segments(path)) {
    if (segment.size() > kComfortableComponent) return false;
  }
  return true;
}

void CheckOutputPath(const Sandbox& sandbox, const std::string& path) {
  FUZZ_CHECK(path.compare(0, sandbox.root.size(), sandbox.root) == 0);
  FUZZ_CHECK(!HasDotSegment(std::string_view(path).substr(sandbox.root.size())));
  // The answer is a new empty file (never a link), and its folder exists inside the root.
  std::error_code error;
  FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(path, error)));
  FUZZ_CHECK(fs::file_size(path, error) == 0);
  const fs::path folder = fs::path(path).parent_path();
  FUZZ_CHECK(fs::is_directory(folder, error));
  const std::string canonical = fs::canonical(folder, error).string() + "/";
  FUZZ_CHECK(!error && canonical.compare(0, sandbox.root.size(), sandbox.root) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  static int runs = 0;
  if (++runs % kRunsBetweenCleanUps == 0) sandbox.Reset();

  std::vector<std::string> fields;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = input.find('\0', start);
    fields.emplace_back(
        input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string archivePath = fields.size() > 1 ? fields.front() : "data.arc";
  const std::string entryName = ConvertName(fields.back());
  CheckNormalized(entryName);
  CheckNormalized(archivePath);

  const std::unique_ptr<PathManager> owned = CreatePathManager();
  FUZZ_CHECK(owned);
  PathManager& paths = *owned;
  FUZZ_CHECK(SetOutputRoot(paths, sandbox.root.c_str()));
  FUZZ_CHECK(paths.GetOutputRoot() == sandbox.root);
  FUZZ_CHECK(PushArchiveDir(paths, archivePath.c_str()));
  CheckStoredFolder(CurrentDir(paths.GetArchiveDirs()));
  std::uint32_t pushed = 0;
  for (std::size_t i = 1; i + 1 < fields.size() && i <= kMaxNesting; ++i, ++pushed) {
    FUZZ_CHECK(PushEntryDir(paths, ConvertName(fields[i]).c_str()));
    CheckStoredFolder(CurrentDir(paths.GetEntryDirs()));
  }

  const char* extension = size % 2 == 0 ? nullptr : ".png";
  const std::optional<std::string> path = MakeOutputPath(paths, entryName.c_str(), extension);
  if (path) {
    CheckOutputPath(sandbox, *path);
    // The name was taken with an empty file; freed again, the sandbox holds
    // only folders, and a name the fuzzer repeats never runs out of candidates.
    std::error_code error;
    fs::remove(*path, error);
  } else {
    // Only a name that names no file, or one past the file system's limits, has no path.
    std::string normalized = entryName;
    NormalizePath(normalized, PathRoot::kNone);
    const char* entryDir = CurrentDir(paths.GetEntryDirs());
    const std::string whole = sandbox.root + CurrentDir(paths.GetArchiveDirs()) +
                              (entryDir ? entryDir : "") + normalized + "_________.png";
    FUZZ_CHECK(normalized.empty() || normalized.back() == '/' || !Comfortable(whole));
  }
  // The walk pops once for every push; the stacks end empty, and stay so.
  for (std::uint32_t i = 0; i < pushed; ++i) FUZZ_CHECK(PopEntryDir(paths));
  FUZZ_CHECK(CurrentDir(paths.GetEntryDirs()) == nullptr && !PopEntryDir(paths));
  ClearArchiveDirs(paths);
  FUZZ_CHECK(CurrentDir(paths.GetArchiveDirs()) == nullptr && !PopArchiveDir(paths));
  sandbox.CheckBeside();
  return 0;
}
