// marivent list ARCHIVE...: the entries of archives in aligned columns with
// a header and totals, nested archives indented below the entry that holds
// them; or, with --json, one JSON document for scripts.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/message_catalog.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "job/entry_filter.h"
#include "output/content_kinds.h"
#include "paths/directory_listing.h"
#include "stream/file_stream.h"

namespace marivent::cli {
namespace {

// Nested archives deeper than this are listed as entries but not opened: a
// crafted archive could nest without end, holding one entry per level.
constexpr int kMaxNesting = 32;

struct ListOptions {
  FilterPatterns patterns;
  WalkLimits limits;
  bool human = false;  // sizes in KiB, MiB, GiB
  bool json = false;
  bool noRecursive = false;
  std::vector<std::string> inputs;
};

struct ListedEntry {
  std::uint32_t index = 0;
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t stored = 0;
  std::string kind;                  // png, ogg, wav, bmp, data, arc or error
  std::string error;                 // for kind error: why it cannot be read
  std::vector<ListedEntry> entries;  // a nested archive's own
};

struct ListedArchive {
  std::string path;  // as given, or below the folder given
  std::vector<ListedEntry> entries;
  std::string error;  // why it cannot be listed at all: then it has no entries
};

// What the content of a plain (not archive) entry is, by the converter's own tests.
const char* ContentKindName(Stream& entry, std::uint64_t size) {
  const ContentTest* content = RecognizeContent(entry, size, nullptr);
  return content != nullptr ? content->name : "data";
}

std::string Human(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes);
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

class Lister {
 public:
  Lister(EntryFilter filter, const WalkLimits& limits, bool human)
      : filter_(std::move(filter)), limits_(limits), human_(human) {}

  // False when anything failed; each failure has been reported on stderr.
  bool ReadArchive(const std::string& path, const std::string& shown,
                   std::vector<ListedArchive>* archives) {
    // Said on stderr and kept for --json, which names every input.
    auto refuse = [&](const std::string& message, std::uint32_t systemError = 0) {
      std::string error = message;
      if (systemError != 0) error += ": " + platform::SystemErrorText(systemError, IsJapanese());
      archives->push_back({shown, {}, error});
      return Fail(shown, message, systemError);
    };
    std::unique_ptr<Stream> file = CreateFileStream();
    std::unique_ptr<ErrorContext> errors = CreateErrorContext();
    if (!file || !errors) return refuse(Text("out of memory"));
    if (!file->Open(path.c_str(), kAccessRead, kOpenExisting)) {
      return refuse(Text("cannot open the file"), platform::LastSystemError());
    }
    std::unique_ptr<ArcReader> reader = CreateArcReader(*file, kRestOfStream, *errors);
    if (!reader) {
      return refuse(errors->HasError() ? JobMessage(errors->GetErrorMessage())
                                       : Text("not an archive"));
    }
    ListedArchive archive{shown, {}, {}};
    ArchiveBudget budget(limits_);
    budget_ = &budget;
    limitReached_ = false;
    archive_ = shown;
    const bool ok = ReadEntries(*reader, shown, "", 1, *errors, &archive.entries) && !limitReached_;
    DestroyArcReader(std::move(reader), *errors);
    archives->push_back(std::move(archive));
    return ok;
  }

  std::string Table(const ListedArchive& archive) const {
    std::vector<std::vector<std::string>> rows;
    std::uint64_t count = 0, decoded = 0, stored = 0;
    for (const ListedEntry& entry : archive.entries) {
      AddRows(entry, 0, &rows);
      ++count;
      decoded += entry.size;
      stored += entry.stored;
    }
    const std::vector<std::string> header = {Text("index"), Text("size"), Text("stored"),
                                             Text("kind"), Text("name")};
    std::size_t widths[4] = {};
    for (std::size_t c = 0; c < 4; ++c) widths[c] = DisplayWidth(header[c]);
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < 4; ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    std::string out = archive.path + "\n";
    auto line = [&](const std::vector<std::string>& row) {
      // Numbers to the right, the kind to the left, the name last and as it is.
      for (std::size_t c = 0; c < 3; ++c)
        out += std::string(widths[c] - DisplayWidth(row[c]), ' ') + row[c] + "  ";
      out += row[3] + std::string(widths[3] - DisplayWidth(row[3]), ' ') + "  " + row[4] + "\n";
    };
    line(header);
    for (const auto& row : rows) line(row);
    out += Text("%s entries, %s decoded, %s stored",
                {std::to_string(count), Size(decoded), Size(stored)}) +
           "\n";
    return out;
  }

  static nlohmann::ordered_json Json(const std::vector<ListedEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedEntry& entry : entries) {
      nlohmann::ordered_json item = {{"index", entry.index},
                                     {"name", entry.name},
                                     {"size", entry.size},
                                     {"stored", entry.stored},
                                     {"kind", entry.kind}};
      if (entry.kind == "error") item["error"] = entry.error;
      if (entry.kind == "arc") item["entries"] = Json(entry.entries);
      list.push_back(std::move(item));
    }
    return list;
  }

  // A file of a folder that is no archive: said as extract says it.
  bool FailNotAnArchive(const std::string& shown) { return Fail(shown, Text("not an archive")); }

 private:
  // filterPrefix: the nested archives' names joined with "/" and ending in
  // one, as the filter sees the entries' paths.
  bool ReadEntries(ArcReader& reader, const std::string& chain, const std::string& filterPrefix,
                   int depth, ErrorContext& errors, std::vector<ListedEntry>* out) {
    bool ok = true;
    for (std::uint32_t i = 0; i < reader.GetEntryCount(); ++i) {
      const std::string name = reader.GetEntryName(i).value_or(std::string());
      const ArcIndexEntry index = *reader.GetEntry(i);
      const std::string entryChain = chain + "/" + name;
      // As the walk decides: by the name first, so that nothing left out is decoded.
      const std::string filterPath = filterPrefix + name;
      const bool taken = filter_.Selects(filterPath);
      if (!taken && !filter_.MayTakeEntriesOf(filterPath)) continue;
      ListedEntry listed{i, name, index.decodedSize, index.storedSize, "", "", {}};
      auto failed = [&](const std::string& message) {
        listed.kind = "error";
        listed.error = message;
        ok = Fail(entryChain, message);
        out->push_back(std::move(listed));
      };

      errors.ClearError();
      ExtractedEntry entry;
      if (!reader.ExtractEntry(i, &entry, errors)) {
        if (taken) failed(JobMessage(errors.GetErrorMessage()));
        continue;
      }
      std::unique_ptr<ArcReader> nested = CreateArcReader(*entry.stream, entry.size, errors);
      if (nested) {
        listed.kind = "arc";
        if (depth > kMaxNesting) {
          ok = Fail(entryChain, Text("archives nested too deeply; not opened"));
        } else if (limitReached_) {
          // Past a limit, as extract writes nothing more; said once for the archive.
        } else {
          ok = ReadEntries(*nested, entryChain, filterPath + "/", depth + 1, errors,
                           &listed.entries) &&
               ok;
        }
        DestroyArcReader(std::move(nested), errors);
        out->push_back(std::move(listed));
      } else if (errors.HasError()) {
        failed(JobMessage(errors.GetErrorMessage()));
      } else if (taken) {
        listed.kind = ContentKindName(*entry.stream, entry.size);
        out->push_back(std::move(listed));
        Charge(index.decodedSize);
      }
    }
    return ok;
  }

  void AddRows(const ListedEntry& entry, int depth,
               std::vector<std::vector<std::string>>* rows) const {
    rows->push_back({std::to_string(entry.index), Size(entry.size), Size(entry.stored), entry.kind,
                     std::string(static_cast<std::size_t>(depth) * 2, ' ') + entry.name});
    for (const ListedEntry& inner : entry.entries) AddRows(inner, depth + 1, rows);
  }

  std::string Size(std::uint64_t bytes) const {
    return human_ ? Human(bytes) : std::to_string(bytes);
  }

  // Columns hold digits, units and kinds; header words may be Japanese,
  // whose characters take two columns on a terminal.
  static std::size_t DisplayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if ((byte & 0xC0) == 0x80) continue;
      width += byte >= 0xE0 ? 2 : 1;
    }
    return width;
  }

  // Counts a listed file as extract counts a written one.
  void Charge(std::uint64_t size) {
    if (limitReached_) return;
    const ArchiveBudget::Verdict verdict = budget_->Charge(size);
    if (verdict == ArchiveBudget::Verdict::kWithin) return;
    limitReached_ = true;
    Fail(archive_,
         verdict == ArchiveBudget::Verdict::kFilesCrossed
             ? Text("more than %s files (--max-files); nested archives past them are not opened",
                    {std::to_string(limits_.maxFiles)})
             : Text("more than %s bytes (--max-bytes); nested archives past them are not opened",
                    {std::to_string(limits_.maxBytes)}));
  }

  bool Fail(const std::string& subject, const std::string& message, std::uint32_t systemError = 0) {
    PrintFailure(message, subject, systemError);
    return false;
  }

  EntryFilter filter_;
  WalkLimits limits_;
  ArchiveBudget* budget_ = nullptr;  // the current input archive's
  bool limitReached_ = false;
  std::string archive_;
  bool human_;
};

struct ListingFailure {
  bool failed = false;
};

void OnListingError(void* user, const char* message) {
  static_cast<ListingFailure*>(user)->failed = true;
  PrintFailure(JobMessage(message), "", platform::LastSystemError());
}

int RunList(const ListOptions& options) {
  const EntryFilter filter = options.patterns.ToFilter();
  Lister lister(filter, options.limits, options.human);
  std::vector<ListedArchive> archives;
  bool ok = true;
  for (const std::string& input : options.inputs) {
    const std::string path = AbsoluteFromCurrentFolder(input);
    if (!platform::IsDirectory(path)) {
      ok = lister.ReadArchive(path, input, &archives) && ok;
      continue;
    }
    // A folder: every file below it, as extract takes them; each is shown
    // by its path below the folder as given.
    MemBlock<char> listing;
    ListingFailure failure;
    if (!ListDirectory(&listing, path.c_str(), "*", options.noRecursive ? 0 : -1, OnListingError,
                       &failure)) {
      ok = false;
      continue;
    }
    const char* root = listing.get();
    std::string shownRoot = input;
    if (!shownRoot.empty() && shownRoot.back() != '/' && shownRoot.back() != kPathSeparator) {
      shownRoot += kPathSeparator;
    }
    for (const char* file = root + std::strlen(root) + 1; *file != '\0';
         file += std::strlen(file) + 1) {
      ok = lister.ReadArchive(std::string(root) + file, shownRoot + file, &archives) && ok;
    }
  }
  std::string text;
  if (options.json) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const ListedArchive& archive : archives) {
      if (!archive.error.empty()) {
        document.push_back({{"path", archive.path}, {"error", archive.error}});
      } else {
        document.push_back({{"path", archive.path}, {"entries", Lister::Json(archive.entries)}});
      }
    }
    // A name that is no valid UTF-8 (a path from the command line) still gives valid JSON.
    text = document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  } else {
    // An input that cannot be listed has said so on stderr.
    for (const ListedArchive& archive : archives) {
      if (!archive.error.empty()) continue;
      if (!text.empty()) text += "\n";
      text += lister.Table(archive);
    }
  }
  if (!platform::WriteConsoleText(true, text) || std::fflush(stdout) != 0) {
    PrintFailure(Text("cannot write to standard output"), "", 0);
    return kExitReported;
  }
  for (const std::string& pattern : filter.UnmatchedIncludes()) {
    PrintFailure(Text("%s matched no entry", {pattern}), "", 0);
    ok = false;
  }
  // 1 when any archive or entry could not be read, or a pattern took nothing.
  return ok ? kExitOk : kExitReported;
}

}  // namespace

CLI::App* AddListCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand(
      "list",
      "Lists the entries of archives (or of every archive below a folder): index, decoded size, stored "
      "size, kind and name, a nested archive's entries indented below it, and totals. With --include or "
      "--exclude, only the entries that extract would take, and the nested archives that hold them.");
  auto options = std::make_shared<ListOptions>();
  // -h is --human-readable, as for ls and du.
  command->set_help_flag("--help", "Print this help message and exit");
  AddFilterOptions(*command, options->patterns);
  AddLimitOptions(*command, options->limits, false);
  command->add_flag("-h,--human-readable", options->human, "Sizes in KiB, MiB and GiB");
  command->add_flag(
      "--json", options->json,
      "One JSON document: an array with an object per archive (path, entries); each entry has "
      "index, name, size, stored and kind, an error its error, a nested archive its entries");
  command->add_flag("--no-recursive", options->noRecursive,
                    "For a folder, only the files directly in it");
  command->add_option("ARCHIVE", options->inputs, "archive files, or folders of them, to list")
      ->required();
  command->footer(kExitStatusHelp);
  command->callback([status, options] { *status = RunList(*options); });
  return command;
}

}  // namespace marivent::cli
