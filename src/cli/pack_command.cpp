// marivent pack -o OUT.arc [--like ORIGINAL.arc] [--allow-resize] FOLDER:
// the command line over PackFolder (src/edit/folder_pack.h), which does the
// work; here are the options, the lines and the exit status.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/message_catalog.h"
#include "cli/option_errors.h"
#include "core/platform.h"
#include "edit/folder_pack.h"
#include "paths/absolute_path.h"

namespace marivent::cli {
namespace {

struct PackOptions {
  FolderPackRequest request;
  bool quiet = false;
};

// Every line on stderr, as the other commands print theirs.
// Files below FOLDER are named as below FOLDER as given.
class ConsoleReport final : public FolderPackReport {
 public:
  explicit ConsoleReport(const std::string& folder)
      : given_(folder), absolute_(AbsoluteFromCurrentFolder(folder)) {}

  void Refused(const std::string& subject, const EditRefusal& refusal) override {
    PrintFailure(Shown(subject), refusal.message, refusal.systemError);
  }
  void OriginalFailed(const std::string& subject, const Message& message) override {
    PrintFailure(Shown(subject), message);
  }
  void Skipped(const std::string& subject, const EditRefusal& reason) override {
    PrintFailure(Shown(subject), reason.message, reason.systemError);
  }
  bool StopRequested() override { return platform::InterruptRequested(); }

 private:
  std::string Shown(const std::string& subject) const {
    return AsGiven(subject, absolute_, given_);
  }

  const std::string given_, absolute_;
};

// "12 entries, 3,456 bytes (1,234 stored) in 0.5 s"
void PrintSummary(const std::string& output, const FolderPackSummary& summary, double seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%.1f", seconds);
  WriteShown(
      true,
      Text(MessageId::kPackSummary,
           {output, CountText(summary.entries, MessageId::kCountEntry, MessageId::kCountEntries),
            CountText(summary.bytes, MessageId::kCountByte, MessageId::kCountBytes),
            GroupedNumber(summary.stored), time}) +
          "\n");
}

int RunPack(const PackOptions& options) {
  // A stop asked for (Ctrl-C) ends the run before the archive takes its
  // name; a second one removes the temporary at once.
  platform::CatchInterrupt();
  const auto start = std::chrono::steady_clock::now();
  ConsoleReport report(options.request.folder);
  FolderPackSummary summary;
  switch (PackFolder(options.request, report, &summary)) {
    case FolderPackStatus::kWritten:
      if (!options.quiet) {
        PrintSummary(
            options.request.output, summary,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      return kExitOk;
    case FolderPackStatus::kStopped:
      PrintFailure(options.request.output, MessageId::kPackStopped);
      // As the shell reports a process the signal ended: 130 for Ctrl-C, 143 for SIGTERM.
      return 128 + platform::InterruptSignal();
    case FolderPackStatus::kRefused:
      break;
  }
  // Anything refused or failed: then nothing was written.
  return kExitReported;
}

}  // namespace

CLI::App* AddPackCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand("pack", Text(MessageId::kHelpPack));
  auto options = std::make_shared<PackOptions>();
  FolderPackRequest& request = options->request;
  AddOutputOption(*command, request.output, Text(MessageId::kHelpPackOutput), "OUT.arc")
      ->required();
  CLI::Option* like = command->add_option("--like", request.like, Text(MessageId::kHelpLike));
  like->option_text("ORIGINAL");
  command->add_flag("--allow-resize", request.images.allowResize, Text(MessageId::kHelpAllowResize))
      ->needs(like);
  CLI::Option* maxPixels =
      command
          ->add_option("--max-pixels", request.images.maxPixels,
                       Text(MessageId::kHelpPackMaxPixels, {std::to_string(kDefaultMaxPixels)}))
          ->option_text("N")
          ->needs(like);
  CheckCount(maxPixels);
  command->add_flag("--force", request.replaceOutput, Text(MessageId::kHelpForce));
  command->add_flag("--dereference", request.dereference, Text(MessageId::kHelpDereference));
  command->add_flag("-q,--quiet", options->quiet, Text(MessageId::kHelpPackQuiet));
  command->add_option("FOLDER", request.folder, Text(MessageId::kHelpFolder))->required();
  command->footer(Text(MessageId::kHelpExitStatus));
  command->callback([status, options] { *status = RunPack(*options); });
  return command;
}

}  // namespace marivent::cli
