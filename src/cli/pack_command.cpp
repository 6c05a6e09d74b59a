// marivent pack -o OUT.arc [--like ORIGINAL.arc] FOLDER: every file below
// FOLDER becomes one entry, named by its path relative to FOLDER, in byte
// order of those paths; with --like, the files that a raw extraction of
// ORIGINAL wrote come first, in its order and under its names.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "archive/arc_writer.h"
#include "archive/entry_name.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/message_catalog.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "job/raw_layout.h"
#include "stream/file_stream.h"
#include "stream/output_file.h"

namespace marivent::cli {
namespace {

struct PackOptions {
  std::string output;
  std::string folder;
  std::string like;  // empty: none
  bool force = false;
};

struct FoundFile {
  std::string relative;  // UTF-8, the platform's separator between folders
  std::string path;      // absolute
};

// One entry of the archive to write.
struct PlannedEntry {
  std::size_t file;  // into the found files
  std::string name;  // the raw CP932 name to store
};

// The entries of the --like archive: their names as shown and as stored.
struct OriginalNames {
  std::vector<std::string> shown;
  std::vector<std::string> stored;
};

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), kPathSeparator, '/');
  return path;
}

class Packer {
 public:
  explicit Packer(const PackOptions& options)
      : options_(options), root_(AbsoluteFromCurrentFolder(options.folder)) {
    while (root_.size() > 1 && EndsWithSeparator(root_)) root_.pop_back();
  }

  bool Run() {
    const std::string output = AbsoluteFromCurrentFolder(options_.output);
    if (!platform::IsDirectory(root_)) return Fail(options_.folder, "not a folder");
    if (!options_.force && platform::PathExists(output)) {
      return Fail(options_.output, "already exists (use --force to replace it)");
    }
    std::vector<FoundFile> files;
    if (!Walk("", &files)) return false;
    if (files.empty()) return Fail(options_.folder, "holds no files; an archive needs at least one entry");
    // In byte order of the paths with "/" between folders: the same archive on every platform.
    std::sort(files.begin(), files.end(),
              [](const FoundFile& a, const FoundFile& b) { return WithSlashes(a.relative) < WithSlashes(b.relative); });

    // Every name is checked before any data is read, so a refused name writes nothing.
    std::vector<PlannedEntry> plan;
    if (!PlanEntries(files, &plan)) return false;

    ArcWriter writer;
    bool readOk = true;
    for (const PlannedEntry& entry : plan) {
      std::vector<std::uint8_t> data;
      // Goes on after a failure, to report every file that cannot be read.
      if (!ReadWhole(files[entry.file].path, &data)) {
        readOk = false;
        continue;
      }
      if (!writer.AddEntry(entry.name, data)) {
        readOk = Fail(files[entry.file].path, "4 GiB or larger; an entry cannot hold it");
      }
    }
    if (!readOk) return false;
    return WriteArchive(writer, output);
  }

 private:
  // The entries in the order to store them: with --like, first the files that
  // stand for the original's entries, under the original's names; then every
  // other file, named by its path. False when a name cannot be stored (each
  // one reported) or the original cannot be read.
  bool PlanEntries(const std::vector<FoundFile>& files, std::vector<PlannedEntry>* plan) {
    std::vector<bool> planned(files.size(), false);
    if (!options_.like.empty()) {
      std::optional<OriginalNames> original = ReadOriginalNames();
      if (!original) return false;
      std::map<std::string, std::size_t> byPath;
      for (std::size_t k = 0; k < files.size(); ++k) byPath.emplace(files[k].relative, k);
      // Where raw extraction put each entry: duplicates of a name went to
      // "_name", "__name" and so on, and map back to the same name here.
      const std::vector<std::optional<std::string>> paths = RawOutputPaths(original->shown);
      for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const auto found = byPath.find(*paths[i]);
        if (found == byPath.end()) continue;  // removed from the folder: left out
        plan->push_back({found->second, original->stored[i]});
        planned[found->second] = true;
      }
      // Most likely a converted extraction, or the wrong folder: packed by
      // paths it would not be the archive the user asked for.
      if (plan->empty()) {
        return FailWith(options_.folder,
                        Text("holds none of the files of %s; the folder should come from extract --raw",
                             {options_.like}));
      }
    }
    bool namesOk = true;
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (planned[k]) continue;
      const FoundFile& file = files[k];
      std::optional<std::string> name = Utf8ToEntryName(file.relative);
      if (!name) {
        namesOk = Fail(file.path, "its name has a character that CP932 cannot hold");
      } else if (name->size() > kMaxEntryNameBytes) {
        namesOk = FailWith(file.path, Text("its name \"%s\" takes %s bytes in CP932; at most 19 fit",
                                           {file.relative, std::to_string(name->size())}));
      } else {
        plan->push_back({k, *name});
      }
    }
    return namesOk;
  }

  std::optional<OriginalNames> ReadOriginalNames() {
    std::unique_ptr<Stream> file = CreateFileStream();
    std::unique_ptr<ErrorContext> errors = CreateErrorContext();
    if (!file || !errors) {
      Fail(options_.like, "out of memory");
      return std::nullopt;
    }
    if (!file->Open(AbsoluteFromCurrentFolder(options_.like).c_str(), kAccessRead, kOpenExisting)) {
      Fail(options_.like, "cannot open the file", platform::LastSystemError());
      return std::nullopt;
    }
    std::unique_ptr<ArcReader> reader = CreateArcReader(*file, kRestOfStream, *errors);
    if (!reader) {
      if (errors->HasError()) {
        FailWith(options_.like, JobMessage(errors->GetErrorMessage()));
      } else {
        Fail(options_.like, "not an archive");
      }
      return std::nullopt;
    }
    OriginalNames names;
    for (std::uint32_t i = 0; i < reader->GetEntryCount(); ++i) {
      names.shown.push_back(reader->GetEntryName(i).value_or(std::string()));
      names.stored.push_back(reader->GetEntryRawName(i).value_or(std::string()));
    }
    DestroyArcReader(std::move(reader), *errors);
    return names;
  }

  bool Walk(const std::string& relativeFolder, std::vector<FoundFile>* files) {
    const std::string folder = relativeFolder.empty() ? root_ : root_ + kPathSeparator + relativeFolder;
    platform::FoundItem item;
    std::unique_ptr<platform::DirectorySearch> search;
    platform::SearchStatus status = platform::FindFirstFile(folder + kPathSeparator + "*", &item, &search);
    if (status == platform::SearchStatus::kNoMatch) return true;
    if (status != platform::SearchStatus::kFound) {
      return Fail(folder, "cannot read the folder", platform::LastSystemError());
    }
    for (; status == platform::SearchStatus::kFound; status = search->FindNext(&item)) {
      if (item.name == "." || item.name == "..") continue;
      const std::string relative = relativeFolder.empty() ? item.name : relativeFolder + kPathSeparator + item.name;
      if (!item.isDirectory) {
        // Reading a pipe could wait forever, and a device never ends. (A link
        // to one is refused when it is opened.)
        if (!item.isRegular && !item.isLink) {
          Fail(folder + kPathSeparator + item.name, "not a regular file (a pipe, socket or device)");
        } else {
          files->push_back({relative, folder + kPathSeparator + item.name});
        }
        continue;
      }
      // A folder whose own name fills the 19 bytes can hold no entry; not
      // descending also ends loops through linked folders.
      const std::optional<std::string> prefix = Utf8ToEntryName(relative + kPathSeparator);
      if (!prefix || prefix->size() >= kMaxEntryNameBytes) {
        if (!IsEmptyFolder(folder + kPathSeparator + item.name)) {
          Fail(folder + kPathSeparator + item.name, "no name below this folder fits 19 bytes of CP932");
        }
        continue;
      }
      Walk(relative, files);  // goes on after a failure, to report every one
    }
    if (status == platform::SearchStatus::kError) {
      return Fail(folder, "cannot read the folder", platform::LastSystemError());
    }
    return ok_;
  }

  static bool IsEmptyFolder(const std::string& folder) {
    platform::FoundItem item;
    std::unique_ptr<platform::DirectorySearch> search;
    platform::SearchStatus status = platform::FindFirstFile(folder + kPathSeparator + "*", &item, &search);
    for (; status == platform::SearchStatus::kFound; status = search->FindNext(&item)) {
      if (item.name != "." && item.name != "..") return false;
    }
    return status != platform::SearchStatus::kError;
  }

  bool ReadWhole(const std::string& path, std::vector<std::uint8_t>* data) {
    std::unique_ptr<Stream> file = CreateFileStream();
    std::uint64_t size = 0;
    if (!file || !file->Open(path.c_str(), kAccessRead, kOpenExisting) || !file->GetSize(&size)) {
      return Fail(path, "cannot open the file", platform::LastSystemError());
    }
    if (size > UINT32_MAX) return Fail(path, "4 GiB or larger; an entry cannot hold it");
    data->resize(static_cast<std::size_t>(size));
    if (size != 0 && file->Read(data->data(), static_cast<std::uint32_t>(size)) != size) {
      return Fail(path, "cannot read the file", platform::LastSystemError());
    }
    return true;
  }

  // Written beside OUT under a temporary name, which becomes OUT only once
  // the whole archive is on disk: an archive it replaces (with --force, the
  // --like original too) survives any failure, and no cut archive is left.
  bool WriteArchive(const ArcWriter& writer, const std::string& output) {
    std::unique_ptr<OutputFile> file = CreateFileBeside(output, options_.force);
    if (!file) return Fail(options_.output, "cannot create the file", platform::LastSystemError());
    if (!writer.Write(file->stream())) {
      return Fail(options_.output, "cannot write the archive (is the disk full, or above 4 GiB?)",
                  platform::LastSystemError());
    }
    if (!file->Commit(true)) {
      const std::uint32_t reason = platform::LastSystemError();
      if (!options_.force && platform::PathExists(output)) {
        return Fail(options_.output, "already exists (use --force to replace it)");
      }
      return Fail(options_.output, "cannot write the archive (is the disk full, or above 4 GiB?)", reason);
    }
    return true;
  }

  // message: one of the command's own texts, in English.
  bool Fail(const std::string& subject, const char* message, std::uint32_t systemError = 0) {
    return FailWith(subject, Text(message), systemError);
  }
  bool FailWith(const std::string& subject, const std::string& line, std::uint32_t systemError = 0) {
    PrintFailure(line, subject, systemError);
    ok_ = false;
    return false;
  }

  const PackOptions& options_;
  std::string root_;
  bool ok_ = true;
};

}  // namespace

CLI::App* AddPackCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand(
      "pack",
      "Packs every file below FOLDER into a new archive, named by its path relative to FOLDER in "
      "CP932 (\"%XX\" gives the byte XX), in byte order of those paths. Names must fit 19 bytes of "
      "CP932. An existing OUT is never replaced unless --force is given.");
  auto options = std::make_shared<PackOptions>();
  AddOutputOption(*command, options->output, "the archive to write", "OUT.arc")->required();
  command
      ->add_option("--like", options->like,
                   "FOLDER holds what extract --raw wrote of ORIGINAL (edited): its files are stored in "
                   "ORIGINAL's entry order under ORIGINAL's exact names (an empty name, a duplicate "
                   "extracted as _NAME, included); other files follow in byte order; entries whose "
                   "files are gone are left out")
      ->option_text("ORIGINAL");
  command->add_flag("--force", options->force, "replace OUT when it exists");
  command->add_option("FOLDER", options->folder, "the folder to pack")->required();
  command->callback([status, options] {
    Packer packer(*options);
    // 1 when anything was refused or failed; then nothing was written.
    *status = packer.Run() ? kExitOk : kExitReported;
  });
  return command;
}

}  // namespace marivent::cli
