// marivent list INPUT...: the entries of archives in aligned columns with
// a header and totals, nested archives indented below the entry that holds
// them; or, with --json, one JSON document for scripts.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/arc_reader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/input_archive.h"
#include "cli/message_catalog.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "job/archive_walk.h"
#include "job/entry_filter.h"
#include "job/refused_entries.h"
#include "stream/file_stream.h"

namespace marivent::cli {
namespace {

struct ListOptions {
  FilterPatterns patterns;
  WalkLimits limits;
  bool human = false;  // sizes in KiB, MiB, GiB
  bool json = false;
  bool noRecursive = false;
  bool salvage = false;
  std::vector<std::string> inputs;
};

// Standard output in pieces of whole lines, so that what is held never grows
// with the listing. After a failed write nothing more is written.
class Output {
 public:
  void Add(std::string_view text) {
    if (failed_) return;
    pending_ += text;
    if (pending_.size() >= kPieceBytes && pending_.back() == '\n') Flush();
  }
  bool Flush() {
    if (!failed_ && !pending_.empty()) failed_ = !platform::WriteConsoleText(true, pending_);
    pending_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kPieceBytes = 64 * 1024;
  std::string pending_;
  bool failed_ = false;
};

// The one JSON document, written as it is walked, in the layout of
// nlohmann's dump(2) of the same document: two spaces a level, an empty
// array as [].
class JsonWriter {
 public:
  explicit JsonWriter(Output& out) : out_(out) {}

  void BeginArray() {
    out_.Add("[");
    open_.push_back(0);
  }
  void EndArray() { End("]"); }
  // An element of the innermost array or a field's value.
  void BeginObject() {
    out_.Add("{");
    open_.push_back(0);
  }
  void EndObject() { End("}"); }
  // Before an element of the innermost array.
  void Element() { Next(); }
  // A field of the innermost object; its value follows.
  void Key(const char* key) {
    Next();
    out_.Add(std::string("\"") + key + "\": ");
  }
  template <typename T>
  void Field(const char* key, const T& value) {
    Key(key);
    // A name that is no valid UTF-8 (a path from the command line) still gives valid JSON.
    out_.Add(nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

 private:
  void Next() {
    out_.Add(open_.back() != 0 ? ",\n" : "\n");
    ++open_.back();
    out_.Add(std::string(2 * open_.size(), ' '));
  }
  void End(const char* close) {
    const bool empty = open_.back() == 0;
    open_.pop_back();
    if (!empty) out_.Add("\n" + std::string(2 * open_.size(), ' '));
    out_.Add(close);
  }

  Output& out_;
  std::vector<std::size_t> open_;  // items written, per open array or object
};

// Lists the input archives, one walk each. A table's columns are as wide as
// their widest cell, which a walk learns only at its end: each archive is
// walked twice for a table, first to measure and then to print, so that
// nothing held grows with the entries. JSON is written in one walk.
class Lister final : public WalkVisitor {
 public:
  Lister(const ListOptions& options, Output& out)
      : options_(options), out_(out), json_(out), filter_(options.patterns.ToFilter()) {
    walk_.filter = &filter_;
    walk_.limits = options.limits;
    if (options_.json) json_.BeginArray();
  }

  // Ends the JSON document; false when standard output failed.
  bool Finish() {
    if (options_.json) {
      json_.EndArray();
      out_.Add("\n");
    }
    return out_.Flush() && std::fflush(stdout) == 0;
  }

  const EntryFilter& filter() const { return filter_; }

  // False when anything failed; each failure has been reported on stderr.
  bool ListArchive(const std::string& path, const std::string& shown) {
    // Said on stderr, and in --json, which names every input.
    auto refuse = [&](const Message& message, std::uint32_t systemError = 0) {
      if (options_.json) {
        std::string error = Text(message);
        if (systemError != 0) error += ": " + ReasonText(systemError);
        json_.Element();
        json_.BeginObject();
        json_.Field("path", shown);
        json_.Field("error", error);
        json_.EndObject();
      }
      return Fail(shown, message, systemError);
    };
    ok_ = true;
    InputArchive archive;
    if (!archive.Open(path, options_.salvage, options_.limits))
      return refuse(archive.failure(), archive.systemError());
    ArcReader& reader = archive.reader();
    ErrorContext& errors = archive.errors();
    shown_ = shown;
    if (options_.json) {
      json_.Element();
      json_.BeginObject();
      json_.Field("path", shown);
      if (options_.salvage) ListRefused(reader);
      json_.Key("entries");
      json_.BeginArray();
      WalkArchive(reader, walk_, *this, errors);
      json_.EndArray();
      json_.EndObject();
    } else {
      ListRefused(reader);
      mode_ = Mode::kMeasure;
      const std::vector<std::string> header = Header();
      for (std::size_t c = 0; c < 4; ++c) widths_[c] = DisplayWidth(header[c]);
      WalkArchive(reader, walk_, *this, errors);
      mode_ = Mode::kPrint;
      totals_ = {};
      if (tables_++ > 0) out_.Add("\n");
      out_.Add(Shown(shown) + "\n");
      Line(header);
      WalkArchive(reader, walk_, *this, errors);
      out_.Add(Text(MessageId::kListTotals,
                    {CountText(totals_.count, MessageId::kCountEntry, MessageId::kCountEntries),
                     Total(totals_.decoded), Total(totals_.stored)}) +
               "\n");
    }
    return ok_;
  }

  bool Continue() override { return !out_.failed(); }

  bool ArchiveStart(const WalkEntry& entry, ArcReader&) override {
    Row(entry, "arc", nullptr);
    if (options_.json) {
      json_.Key("entries");
      json_.BeginArray();
    }
    return true;
  }

  void ArchiveEnd(const WalkEntry&) override {
    if (!options_.json) return;
    json_.EndArray();
    json_.EndObject();
  }

  void File(const WalkEntry& entry, WalkFile& file) override {
    Row(entry, file.content != nullptr ? file.content->name : "data", nullptr);
    if (options_.json) json_.EndObject();
  }

  void EntryFailed(const WalkEntry& entry, WalkFailure failure, ErrorContext& errors) override {
    const Message& failed = errors.GetMessage();
    const std::string message = Text(failed);
    // An archive too deep is still an archive, a bitmap above the pixel limit
    // a bitmap, which extract refuses: its JSON says why.
    const char* kind = failure == WalkFailure::kTooDeep  ? "arc"
                       : failure == WalkFailure::kPixels ? "bmp"
                                                         : "error";
    Row(entry, kind, failure == WalkFailure::kTooDeep ? nullptr : &message);
    if (options_.json) {
      if (failure == WalkFailure::kTooDeep) {
        json_.Key("entries");
        json_.BeginArray();
        json_.EndArray();
      }
      json_.EndObject();
    }
    if (mode_ != Mode::kMeasure) Fail(shown_ + "/" + entry.path, failed);
  }

  void LimitReached(const WalkEntry&, Admission crossed) override {
    if (mode_ != Mode::kMeasure) Fail(shown_, AdmissionMessage(options_.limits, crossed));
  }

 private:
  enum class Mode { kMeasure, kPrint };

  // What a salvaging read left out, before the entries it kept: a line each
  // on stderr, and in JSON the archive's "refused" array.
  void ListRefused(const ArcReader& reader) {
    if (options_.json) {
      json_.Key("refused");
      json_.BeginArray();
    }
    for (std::uint32_t k = 0; k < reader.GetRefusedCount(); ++k) {
      const std::optional<RefusedEntry> refused = reader.GetRefused(k);
      const std::string name = reader.GetRefusedName(k).value_or("");
      const Message message = RefusedEntryMessage(refused->fault);
      if (options_.json) {
        json_.Element();
        json_.BeginObject();
        json_.Field("position", refused->position);
        json_.Field("name", name);
        json_.Field("size", refused->fields.decodedSize);
        json_.Field("stored", refused->fields.storedSize);
        json_.Field("offset", refused->fields.dataOffset);
        json_.Field("fault", EntryFaultCode(refused->fault));
        json_.Field("error", Text(message));
        json_.EndObject();
      }
      Fail(shown_ + "/" + name, message);
    }
    if (options_.json) json_.EndArray();
  }

  static std::vector<std::string> Header() {
    return {Text(MessageId::kColumnIndex), Text(MessageId::kColumnSize),
            Text(MessageId::kColumnStored), Text(MessageId::kColumnKind),
            Text(MessageId::kColumnName)};
  }

  // One entry's row; in JSON its object, left open for what follows it.
  void Row(const WalkEntry& entry, const char* kind, const std::string* error) {
    if (options_.json) {
      json_.Element();
      json_.BeginObject();
      json_.Field("index", entry.index);
      json_.Field("name", entry.name);
      json_.Field("size", entry.stored.decodedSize);
      json_.Field("stored", entry.stored.storedSize);
      json_.Field("kind", kind);
      if (error != nullptr) json_.Field("error", *error);
      return;
    }
    const std::vector<std::string> row = {
        std::to_string(entry.index), Size(entry.stored.decodedSize), Size(entry.stored.storedSize),
        kind, std::string(std::size_t{entry.nesting} * 2, ' ') + Shown(entry.name)};
    if (mode_ == Mode::kMeasure) {
      for (std::size_t c = 0; c < 4; ++c) widths_[c] = std::max(widths_[c], DisplayWidth(row[c]));
      return;
    }
    if (entry.nesting == 0) {
      ++totals_.count;
      totals_.decoded += entry.stored.decodedSize;
      totals_.stored += entry.stored.storedSize;
    }
    Line(row);
  }

  // A name as the table shows it: on a terminal, its control characters escaped.
  std::string Shown(const std::string& name) const {
    return terminal_ ? EscapeControls(name) : name;
  }

  // Numbers to the right, the kind to the left, the name last and as it is.
  void Line(const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < 3; ++c)
      line += std::string(widths_[c] - DisplayWidth(row[c]), ' ') + row[c] + "  ";
    line += row[3] + std::string(widths_[3] - DisplayWidth(row[3]), ' ') + "  " + row[4] + "\n";
    out_.Add(line);
  }

  // A column's size: digits alone, for scripts that read the table.
  std::string Size(std::uint64_t bytes) const {
    return options_.human && bytes >= 1024 ? ScaledBytes(bytes) : std::to_string(bytes);
  }
  // The totals line's, a sentence: digits in groups, as other summaries show them.
  std::string Total(std::uint64_t bytes) const {
    return options_.human && bytes >= 1024 ? ScaledBytes(bytes) : GroupedNumber(bytes);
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

  bool Fail(const std::string& subject, const Message& message, std::uint32_t systemError = 0) {
    // After what is listed so far, so that a line stays beside the archive it is about.
    out_.Flush();
    PrintFailure(subject, message, systemError);
    ok_ = false;
    return false;
  }

  const ListOptions& options_;
  const bool terminal_ = platform::StandardOutputIsTerminal();
  Output& out_;
  JsonWriter json_;
  EntryFilter filter_;
  ArchiveWalkOptions walk_;
  Mode mode_ = Mode::kPrint;
  std::size_t widths_[4] = {};
  struct Totals {
    std::uint64_t count = 0, decoded = 0, stored = 0;
  } totals_;
  std::size_t tables_ = 0;
  std::string shown_;
  bool ok_ = true;
};

int RunList(const ListOptions& options) {
  // Words after an archive that name no file are patterns for its entries.
  ListOptions taken = options;
  taken.inputs = TakeEntryArguments(options.inputs, &taken.patterns);
  Output out;
  Lister lister(taken, out);
  bool ok = true;
  for (const std::string& input : taken.inputs) {
    if (out.failed()) break;
    if (input == kStandardInputArgument) {
      ok = lister.ListArchive(input, kStandardInputName) && ok;
      continue;
    }
    const std::string path = AbsoluteFromCurrentFolder(input);
    if (!platform::IsDirectory(path)) {
      ok = lister.ListArchive(path, input) && ok;
      continue;
    }
    // A folder: every file below it, as extract takes them; each is shown
    // by its path below the folder as given.
    ok = ForEachFileBelow(
             input, path, !options.noRecursive, [&out] { out.Flush(); },
             [&](const std::string& file, const std::string& shown) {
               ok = lister.ListArchive(file, shown) && ok;
               return !out.failed();
             }) &&
         ok;
  }
  if (!lister.Finish()) {
    PrintFailure("", MessageId::kCannotWriteStdout);
    return kExitReported;
  }
  for (const std::string& pattern : lister.filter().UnmatchedIncludes()) {
    PrintFailure(pattern, UnmatchedPatternMessage(pattern));
    ok = false;
  }
  // 1 when any archive or entry could not be read, or a pattern took nothing.
  return ok ? kExitOk : kExitReported;
}

}  // namespace

CLI::App* AddListCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand("list", Text(MessageId::kHelpList));
  auto options = std::make_shared<ListOptions>();
  // -h is --human-readable, as for ls and du.
  command->set_help_flag("--help", Text(MessageId::kHelpHelp));
  AddFilterOptions(*command, options->patterns);
  AddLimitOptions(*command, options->limits);
  command->add_flag("-h,--human-readable", options->human, Text(MessageId::kHelpHumanReadable));
  command->add_flag("--json", options->json, Text(MessageId::kHelpJson));
  command->add_flag("--no-recursive", options->noRecursive, Text(MessageId::kHelpNoRecursive));
  AddSalvageOption(*command, options->salvage);
  command->add_option("ARCHIVE", options->inputs, Text(MessageId::kHelpListArchive))->required();
  command->footer(Text(MessageId::kHelpExitStatus));
  command->callback([status, options] { *status = RunList(*options); });
  return command;
}

}  // namespace marivent::cli
