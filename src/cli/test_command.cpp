// marivent test INPUT...: every entry decoded whole, nested archives
// included, nothing written; a line for each damaged entry or archive, and a
// summary. The same walk as list and cat, asked for every byte.
#include <memory>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/input_archive.h"
#include "cli/message_catalog.h"
#include "core/platform.h"
#include "job/archive_walk.h"
#include "job/refused_entries.h"
#include "output/pixel_fault.h"

namespace marivent::cli {
namespace {

struct TestOptions {
  WalkLimits limits;
  bool quiet = false;
  bool salvage = false;
  bool noRecursive = false;
  std::vector<std::string> archives;
};

class ArchiveTester final : public WalkVisitor {
 public:
  explicit ArchiveTester(const TestOptions& options) : options_(options) {}

  // False when the archive, or any entry of it, is damaged; each is said.
  // inFolder: a file found below a folder INPUT, which may be no archive at
  // all (notes, an earlier run's output): counted so, not as damaged.
  bool Test(const std::string& given, bool inFolder = false) {
    damaged_ = false;
    InputArchive archive;
    if (!archive.Open(given, options_.salvage, options_.limits)) {
      if (inFolder && archive.failure().id == MessageId::kNotAnArchiveShort) {
        ++notArchives_;
        return true;
      }
      // A file the system would not give (missing, unreadable) says nothing of its contents.
      if (archive.systemError() != 0) ++notReadCount_;
      return Fail(archive.shown(), archive.failure(), archive.systemError());
    }
    archive_ = archive.shown();
    ++archives_;
    ArcReader& reader = archive.reader();
    // What a salvaging read left out of the index is damaged as surely as
    // an entry that does not decode.
    for (std::uint32_t k = 0; k < reader.GetRefusedCount(); ++k) {
      ++entries_;
      Fail(archive_ + "/" + reader.GetRefusedName(k).value_or(""),
           RefusedEntryMessage(reader.GetRefused(k)->fault));
    }
    ArchiveWalkOptions walk;
    walk.limits = options_.limits;
    WalkArchive(reader, walk, *this, archive.errors());
    return !damaged_;
  }

  EntryDecoding Decoding(const WalkEntry&) override { return EntryDecoding::kWhole; }
  bool ArchiveStart(const WalkEntry&, ArcReader&) override {
    ++archives_;
    return true;
  }
  void File(const WalkEntry& entry, WalkFile& file) override {
    ++entries_;
    // A bitmap whose pixels cannot be decoded is damaged as surely: extract
    // and cat could not convert it.
    if (file.parsed == nullptr) return;
    if (const MessageId fault = PixelDataFault(*file.parsed); fault != MessageId::kNone)
      Fail(archive_ + "/" + entry.path, {MessageId::kCannotConvertBitmap, {}, fault});
  }
  void EntryFailed(const WalkEntry& entry, WalkFailure, ErrorContext& errors) override {
    ++entries_;
    Fail(archive_ + "/" + entry.path, errors.GetMessage());
  }
  void LimitReached(const WalkEntry&, Admission crossed) override {
    Fail(archive_, AdmissionMessage(options_.limits, crossed));
  }

  // How many archives and entries were tested, how many of them (or of the
  // inputs) are damaged, and how many inputs could not be read at all.
  std::string Summary() const {
    const std::string separator = Text(MessageId::kListSeparator);
    std::string summary =
        CountText(archives_, MessageId::kTestedArchive, MessageId::kTestedArchives) + separator +
        CountText(entries_, MessageId::kEntryTested, MessageId::kEntriesTested) + separator +
        Text(MessageId::kDamaged, {GroupedNumber(damagedCount_ - notReadCount_)});
    if (notReadCount_ != 0)
      summary += separator + Text(MessageId::kNotRead, {GroupedNumber(notReadCount_)});
    if (notArchives_ != 0)
      summary +=
          separator + CountText(notArchives_, MessageId::kNotOneArchive, MessageId::kNotArchives);
    return summary;
  }

 private:
  bool Fail(const std::string& subject, const Message& message, std::uint32_t systemError = 0) {
    damaged_ = true;
    ++damagedCount_;
    PrintFailure(subject, message, systemError);
    return false;
  }

  const TestOptions& options_;
  std::string archive_;
  bool damaged_ = false;
  std::uint32_t archives_ = 0, entries_ = 0;
  std::uint32_t damagedCount_ = 0;  // lines said
  std::uint32_t notReadCount_ = 0;  // of them, inputs the system would not give
  std::uint32_t notArchives_ = 0;   // files below a folder that are no archive
};

int RunTest(const TestOptions& options) {
  ArchiveTester tester(options);
  bool ok = true;
  for (const std::string& input : options.archives) {
    const std::string path =
        input == kStandardInputArgument ? input : AbsoluteFromCurrentFolder(input);
    if (input == kStandardInputArgument || !platform::IsDirectory(path)) {
      ok = tester.Test(input) && ok;
      continue;
    }
    // A folder: every file below it, as extract and list take them.
    ok = ForEachFileBelow(
             input, path, !options.noRecursive, [] {},
             [&tester, &ok](const std::string&, const std::string& shown) {
               ok = tester.Test(shown, true) && ok;
               return true;
             }) &&
         ok;
  }
  if (!options.quiet) platform::WriteConsoleText(false, tester.Summary() + "\n");
  // 1 when anything is damaged, as extract's status would be.
  return ok ? kExitOk : kExitReported;
}

}  // namespace

CLI::App* AddTestCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand("test", Text(MessageId::kHelpTest));
  auto options = std::make_shared<TestOptions>();
  AddLimitOptions(*command, options->limits);
  command->add_flag("-q,--quiet", options->quiet, Text(MessageId::kHelpTestQuiet));
  AddSalvageOption(*command, options->salvage);
  command->add_flag("--no-recursive", options->noRecursive, Text(MessageId::kHelpNoRecursive));
  command->add_option("INPUT", options->archives, Text(MessageId::kHelpTestArchive))->required();
  command->footer(Text(MessageId::kHelpExitStatus));
  command->callback([status, options] { *status = RunTest(*options); });
  return command;
}

}  // namespace marivent::cli
