// marivent browse: serves the archive browser's page on 127.0.0.1 and opens
// it in the user's web browser; runs until Ctrl-C or the page's Quit.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse_server.h"
#include "archive/archive_refusal.h"
#include "cli/browse_setup.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/input_archive.h"
#include "cli/message_catalog.h"
#include "cli/option_errors.h"
#include "core/path_rules.h"
#include "core/platform.h"

namespace marivent::cli {
namespace {

// How long the end waits for requests still being answered (the Quit's own
// answer among them).
constexpr std::uint32_t kEndingWaitMilliseconds = 500;

struct BrowseCommandOptions {
  int port = 0;
  bool noOpen = false;
  WalkLimits limits;
  std::vector<std::string> inputs;
};

// Ends the program with code at once, as the user asked: the browser's idle
// keep-alive connections would hold the server's threads until their
// time-out, seconds later, and nothing of them needs to be waited for.
int EndBrowse(browse::BrowseServer& server, int code) {
  if (!server.StopWithin(kEndingWaitMilliseconds)) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }
  return code;
}

int RunBrowse(const BrowseCommandOptions& options) {
  browse::BrowseServer server(BrowseSetup(options.port, options.limits));
  bool failed = false;
  for (const std::string& input : options.inputs) {
    const std::string path = AbsoluteFromCurrentFolder(input);
    // A file is refused as list refuses it, named as the user typed it.
    if (InputArchive archive; !platform::IsDirectory(path) && input != kStandardInputArgument &&
                              !archive.Open(input, false, options.limits)) {
      PrintFailure(archive.shown(), WithoutSalvageOffer(archive.failure()), archive.systemError());
      failed = true;
      continue;
    }
    std::string failure;
    if (!server.OpenPath(path, &failure, CurrentLanguage())) {
      PrintFailure("", failure);
      failed = true;
    }
  }
  if (failed) return kExitReported;
  browse::BrowseServer::StartFailure failure;
  if (!server.Start(&failure)) {
    PrintFailure(failure.subject, failure.message);
    return kExitReported;
  }
  platform::CatchInterrupt();
  const std::string address = server.Address();
  platform::WriteConsoleText(true, Text(MessageId::kBrowserAddress, {address}) + "\n");
  std::fflush(stdout);
  const auto cannotOpen = [] { PrintFailure("", MessageId::kCannotStartBrowser); };
  if (!options.noOpen && !platform::OpenInBrowser(address, cannotOpen)) cannotOpen();
  // The page's Quit ends with 0, Ctrl-C as an interrupt.
  while (!server.WaitForQuit(200)) {
    if (platform::InterruptRequested()) return EndBrowse(server, kExitInterrupted);
  }
  return EndBrowse(server, kExitOk);
}

}  // namespace

CLI::App* AddBrowseCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand("browse", Text(MessageId::kHelpBrowse));
  auto options = std::make_shared<BrowseCommandOptions>();
  CheckRange(
      command->add_option("--port", options->port, Text(MessageId::kHelpPort))->option_text("N"), 1,
      65535);
  command->add_flag("--no-open", options->noOpen, Text(MessageId::kHelpNoOpen));
  AddLimitOptions(*command, options->limits);
  command->add_option("ARCHIVE", options->inputs, Text(MessageId::kHelpBrowseArchive));
  command->footer(Text(MessageId::kHelpBrowseExitStatus));
  command->callback([status, options] { *status = RunBrowse(*options); });
  return command;
}

}  // namespace marivent::cli
