// marivent list ARCHIVE...: one line per entry, nested archives indented
// below the entry that holds them.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "job/entry_filter.h"
#include "output/bitmap.h"
#include "output/entry_writer.h"
#include "stream/file_stream.h"

namespace marivent::cli {
namespace {

constexpr const char* kCommand = "list";
// Nested archives deeper than this are listed as entries but not opened: a
// crafted archive could nest without end, holding one entry per level.
constexpr int kMaxNesting = 32;

// What the content of a plain (not archive) entry is, by the same tests and in
// the same order as the converter applies them.
const char* ContentKind(Stream& entry, std::uint64_t size) {
  bool failed = false;
  if (RecognizePngStream(entry, size, &failed)) return "png";
  if (RecognizeOggStream(entry, size, &failed)) return "ogg";
  if (RecognizeWaveStream(entry, size, &failed)) return "wav";
  if (RecognizeBitmapStream(entry, size, nullptr, &failed)) return "bmp";
  return "data";
}

class Lister {
 public:
  explicit Lister(EntryFilter filter) : filter_(std::move(filter)) {}

  // False when anything failed; each failure has been reported on stderr.
  bool ListArchive(const std::string& argument) {
    const std::string path = AbsoluteFromCurrentFolder(argument);
    std::unique_ptr<Stream> file = CreateFileStream();
    std::unique_ptr<ErrorContext> errors = CreateErrorContext();
    if (!file || !errors) {
      PrintFailure(kCommand, argument, "out of memory");
      return false;
    }
    if (!file->Open(path.c_str(), kAccessRead, kOpenExisting)) {
      PrintFailure(kCommand, argument, "cannot open the file");
      return false;
    }
    std::unique_ptr<ArcReader> reader = CreateArcReader(*file, kRestOfStream, *errors);
    if (!reader) {
      PrintFailure(kCommand, argument, errors->HasError() ? errors->GetErrorMessage() : "not an archive");
      return false;
    }
    std::printf("%s\n", argument.c_str());
    ok_ = true;
    ListEntries(*reader, argument, "", 1, *errors);
    DestroyArcReader(std::move(reader), *errors);
    return ok_;
  }

 private:
  // filterPrefix: the nested archives' names joined with "/" and ending in
  // one, as the filter sees the entries' paths.
  void ListEntries(ArcReader& reader, const std::string& chain, const std::string& filterPrefix, int depth,
                   ErrorContext& errors) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (std::uint32_t i = 0; i < reader.GetEntryCount(); ++i) {
      const std::string name = reader.GetEntryName(i).value_or(std::string());
      const ArcIndexEntry index = *reader.GetEntry(i);
      const std::string entryChain = chain + "/" + name;
      // As the walk decides: by the name first, so that nothing left out is decoded.
      const std::string filterPath = filterPrefix + name;
      const bool taken = filter_.Selects(filterPath);
      if (!taken && !filter_.MayTakeEntriesOf(filterPath)) continue;
      auto printRow = [&](const char* kind) {
        std::printf("%s%u\t%s\t%u\t%u\t%s\n", indent.c_str(), i, name.c_str(), index.decodedSize,
                    index.storedSize, kind);
      };

      errors.ClearError();
      ExtractedEntry entry;
      if (!reader.ExtractEntry(i, &entry, errors)) {
        if (!taken) continue;
        printRow("error");
        Fail(entryChain, errors.GetErrorMessage());
        continue;
      }
      std::unique_ptr<ArcReader> nested = CreateArcReader(*entry.stream, entry.size, errors);
      if (nested) {
        printRow("arc");
        if (depth > kMaxNesting) {
          Fail(entryChain, "archives nested too deeply; not opened");
        } else {
          ListEntries(*nested, entryChain, filterPath + "/", depth + 1, errors);
        }
        DestroyArcReader(std::move(nested), errors);
      } else if (errors.HasError()) {
        printRow("error");
        Fail(entryChain, errors.GetErrorMessage());
      } else if (taken) {
        printRow(ContentKind(*entry.stream, entry.size));
      }
    }
  }

  void Fail(const std::string& subject, const std::string& message) {
    std::fflush(stdout);  // keep the listing and its messages in order on a terminal
    PrintFailure(kCommand, subject, message);
    ok_ = false;
  }

  EntryFilter filter_;
  bool ok_ = true;
};

}  // namespace

CLI::App* AddListCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand(
      "list",
      "Lists the entries of archives: index, name, decoded size, stored size and content kind "
      "(tab-separated); a nested archive's entries are indented below it. With --include or "
      "--exclude, only the entries that extract would take, and the nested archives that hold them.");
  auto archives = std::make_shared<std::vector<std::string>>();
  auto patterns = std::make_shared<FilterPatterns>();
  AddFilterOptions(*command, *patterns);
  command->add_option("ARCHIVE", *archives, "archive files to list")->required();
  command->callback([status, archives, patterns] {
    Lister lister(patterns->ToFilter());
    bool ok = true;
    for (const std::string& archive : *archives) ok = lister.ListArchive(archive) && ok;
    // 1 when any archive or entry could not be read.
    *status = ok ? kExitOk : kExitReported;
  });
  return command;
}

}  // namespace marivent::cli
