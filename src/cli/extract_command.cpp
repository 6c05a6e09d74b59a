// marivent extract: converts archives below an output folder, running the
// same job on the same worker thread as the dialog does.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/extract_console.h"
#include "cli/input_archive.h"
#include "cli/message_catalog.h"
#include "cli/option_errors.h"
#include "core/path_rules.h"
#include "core/platform.h"
#include "job/extraction_thread.h"
#include "paths/directory_listing.h"
#include "paths/output_folder.h"
#include "paths/path_manager.h"

namespace marivent::cli {
namespace {

struct ExtractOptions {
  std::string outputDir;  // empty: the current folder
  std::string format = "bmp";
  int level = kDefaultCompressionLevel;
  bool noRecursive = false;
  bool raw = false;
  FilterPatterns patterns;
  WalkLimits limits;
  bool quiet = false;
  bool verbose = false;
  bool skipExisting = false;
  bool overwrite = false;
  bool salvage = false;
  unsigned jobs = 0;  // 0: every core the process may use
  std::string logFile;
  std::vector<std::string> inputs;
};

// One INPUT made ready before the run: its input list as the dialog would
// give it (a folder listed with its sub-folders, or alone; a file standing
// for itself), or the lines that say why it cannot be taken, printed in the
// input's turn.
struct PreparedInput {
  std::string given;   // as typed
  std::string path;    // absolute
  std::string source;  // empty when it is refused
  std::uint32_t files = 0;
  bool folder = false;
  std::vector<std::string> failures;  // whole lines (FailureLine)
  // Standard input's bytes, read before the run; the source names it kStandardInputName.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

PreparedInput PrepareStandardInput(const ExtractOptions& options) {
  PreparedInput prepared;
  prepared.given = kStandardInputName;
  prepared.path = kStandardInputName;
  StandardInputBytes input = ReadStandardInputArchive(options.limits);
  if (!input.bytes) {
    prepared.failures.push_back(FailureLine(kStandardInputName, input.failure, input.systemError));
    return prepared;
  }
  prepared.bytes = std::move(input.bytes);
  prepared.source = kStandardInputName;
  prepared.source.append(2, '\0');
  prepared.files = 1;
  return prepared;
}

PreparedInput PrepareInput(const std::string& given, const ExtractOptions& options) {
  PreparedInput prepared;
  prepared.given = given;
  prepared.path = AbsoluteFromCurrentFolder(given);
  const std::string& input = prepared.path;
  if (!platform::IsDirectory(input)) {
    // Reading a pipe could wait forever, and a device never ends.
    if (IsSpecialFile(input)) {
      prepared.failures.push_back(FailureLine(given, MessageId::kNotRegularFile));
      return prepared;
    }
    // A file, or a path that is gone: the job reports it when it cannot open it.
    prepared.source = input;
    prepared.source.append(2, '\0');
    prepared.files = 1;
    return prepared;
  }
  prepared.folder = true;
  MemBlock<char> listing;
  // Listing runs on this thread: the thread's last error is the listing's.
  if (!ListDirectory(&listing, input.c_str(), "*", options.noRecursive ? 0 : -1,
                     [&prepared](MessageId message) {
                       prepared.failures.push_back(
                           FailureLine(prepared.given, message, platform::LastSystemError()));
                     })) {
    return prepared;
  }
  // The folder itself, then its files.
  const char* end = listing.get();
  for (; *end != '\0'; ++prepared.files) end += std::strlen(end) + 1;
  if (prepared.files > 0) --prepared.files;
  prepared.source.assign(static_cast<const char*>(listing.get()), end + 1);
  return prepared;
}

// How often the main thread looks at the console while a job runs.
constexpr std::uint32_t kTickMilliseconds = 50;

// Runs one job to its end on the worker thread. False (reported) when it could not run.
bool RunJob(const PreparedInput& input, const std::string& outputRoot, const WalkOptions& walk,
            IndexReading reading, unsigned workers, ExtractConsole& console) {
  const std::string& source = input.source;
  auto job = std::make_unique<JobRequest>();
  job->errors = CreateErrorContext(0);
  job->monitor = console.CreateMonitor();
  if (!job->errors || !job->monitor || !FillInputFileList(job->files, source.c_str())) {
    console.PrintFailure("", MessageId::kOutOfMemory);
    return false;
  }
  job->outputRoot = outputRoot;
  job->walk = walk;
  job->reading = reading;
  job->inputBytes = input.bytes;
  job->workers = workers;
  job->unopenableEndsJob = false;
  console.GetFinishedEvent().Reset();
  if (!StartExtractionThread(&job)) {
    console.PrintFailure("", MessageId::kCannotStartWorker);
    return false;
  }
  // Woken by JobFinished; meanwhile the console answers Ctrl-C and keeps its clock going.
  while (!console.GetFinishedEvent().Wait(kTickMilliseconds)) console.Tick();
  return true;
}

// The output folder made ready, said once (named as given) when it cannot be used.
bool PrepareOutputFolder(const std::string& root, const std::string& given, std::string* failure) {
  std::uint32_t systemError = 0;
  const OutputFolderStatus status = marivent::PrepareOutputFolder(root, &systemError);
  if (status == OutputFolderStatus::kReady) return true;
  *failure =
      FailureLine(given,
                  status == OutputFolderStatus::kCannotCreate ? MessageId::kCannotCreateFolder
                                                              : MessageId::kCannotWriteFolder,
                  systemError);
  return false;
}

// Whether the log would be written over an input: the same file under any
// name, or an existing file below a folder given as input.
bool LogIsAnInput(const std::string& logPath, const std::vector<std::string>& inputs) {
  if (!platform::PathExists(logPath)) return false;
  for (const std::string& given : inputs) {
    const std::string input = AbsoluteFromCurrentFolder(given);
    if (platform::SameFile(logPath, input)) return true;
    if (!platform::IsDirectory(input)) continue;
    // The log's folders, from its own up to the root.
    for (std::size_t at = logPath.rfind(kPathSeparator); at != std::string::npos && at > 0;
         at = logPath.rfind(kPathSeparator, at - 1)) {
      if (platform::SameFile(logPath.substr(0, at), input)) return true;
    }
  }
  return false;
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(elapsed).count());
  return text;
}

int RunExtract(const ExtractOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::string> cwd = platform::GetCurrentDirectory();
  if (!cwd) {
    PrintFailure("", MessageId::kCannotReadCurrentFolder, platform::LastSystemError());
    return kExitReported;
  }
  // Caught from here on: a Ctrl-C while the log is being opened stops the job too.
  platform::CatchInterrupt();
  ConsoleSettings settings;
  // The option's own check has let only these names through.
  settings.format = OutputFormatNamed(options.format).value_or(OutputFormat::kBmp);
  settings.level = options.level;
  settings.showProgress = !options.quiet && platform::StandardErrorIsTerminal();
  settings.listFiles = options.verbose;
  const std::string outputRoot =
      options.outputDir.empty() ? *cwd : AbsoluteFromCurrentFolder(options.outputDir);
  // As the job names the files below it ("out/../x" as "x"), so that they are found below it.
  settings.outputRoot = outputRoot;
  NormalizePath(settings.outputRoot, PathRoot::kKeep);
  settings.outputGiven = options.outputDir;
  if (!options.logFile.empty()) {
    const std::string logPath = AbsoluteFromCurrentFolder(options.logFile);
    if (LogIsAnInput(logPath, options.inputs)) {
      PrintFailure(options.logFile, MessageId::kLogIsInput);
      return kExitUsage;
    }
    settings.log = platform::OpenFile(logPath, false, true, platform::Creation::kCreateAlways);
    if (settings.log == platform::kInvalidFile) {
      PrintFailure(options.logFile, MessageId::kCannotWriteLog, platform::LastSystemError());
      return kExitUsage;
    }
    platform::KeepOnInterrupt(settings.log);
  }
  ExtractConsole console(settings);
  WalkOptions walk;
  walk.raw = options.raw;
  if (options.skipExisting) walk.existing = ExistingFiles::kSkip;
  if (options.overwrite) walk.existing = ExistingFiles::kOverwrite;
  walk.createdByRun = std::make_shared<CreatedFiles>();
  FilterPatterns patterns = options.patterns;
  const std::vector<std::string> inputs = TakeEntryArguments(options.inputs, &patterns);
  walk.filter = patterns.ToFilter();
  walk.limits = options.limits;
  const unsigned workers = options.jobs != 0 ? options.jobs : platform::UsableCoreCount();

  bool failed = false;
  std::string folderFailure;
  if (!PrepareOutputFolder(outputRoot, options.outputDir.empty() ? outputRoot : options.outputDir,
                           &folderFailure)) {
    console.PrintLine(folderFailure, true);
    failed = true;
  }
  // Every input is listed first, so that the progress line can count the whole run.
  std::vector<PreparedInput> prepared;
  std::uint32_t inputCount = 0;
  for (std::size_t i = 0; !failed && i < inputs.size(); ++i) {
    if (platform::InterruptRequested()) break;
    prepared.push_back(inputs[i] == kStandardInputArgument ? PrepareStandardInput(options)
                                                           : PrepareInput(inputs[i], options));
    inputCount += prepared.back().files;
  }
  console.SetInputCount(inputCount);
  // One job per input: each keeps its own base folder, so an archive's output
  // folder is named after its path below the folder given, or after its own
  // name for a file given.
  for (const PreparedInput& input : prepared) {
    // A job sees a stop before each of its archives; between jobs it is seen here.
    console.Tick();
    if (failed || platform::InterruptRequested()) break;
    for (const std::string& line : input.failures) console.PrintLine(line, true);
    console.SetFolderInput(input.folder);
    console.SetInputNames(input.given, input.path);
    console.SetStandardInput(input.bytes);
    const IndexReading reading = options.salvage ? IndexReading::kSalvage : IndexReading::kStrict;
    if (!input.source.empty() && !RunJob(input, outputRoot, walk, reading, workers, console))
      failed = true;
  }
  const bool interrupted = platform::InterruptRequested();
  // As tar does: an include pattern that took nothing is worth a line, unless
  // the run was cut before it could.
  if (!interrupted && !failed) {
    for (const std::string& pattern : walk.filter.UnmatchedIncludes()) {
      console.PrintFailure(pattern, UnmatchedPatternMessage(pattern));
    }
  }
  if (interrupted) console.Tick();  // the notice, when no job has said it yet
  console.EndProgress();
  if (interrupted) {
    console.PrintLine(console.StopLine(), false);
  } else if (!options.quiet) {
    std::string written = FilesWrittenText(console.GetFilesWritten());
    // Said only when there were any, so that a run of archives alone reads as before.
    if (const std::uint32_t others = console.GetNotArchives(); others > 0) {
      written =
          Text(MessageId::kTwoParts,
               {written, CountText(others, MessageId::kNotOneArchive, MessageId::kNotArchives)});
    }
    console.PrintLine(
        Text(MessageId::kSummary,
             {written, GroupedNumber(console.GetFilesRenamed()),
              GroupedNumber(console.GetEntriesSkipped()), GroupedNumber(console.GetFailures()),
              Seconds(std::chrono::steady_clock::now() - started)}),
        false);
  }
  if (console.HasStdoutFailed()) PrintFailure("", MessageId::kCannotWriteStdout);
  if (settings.log != platform::kInvalidFile) {
    const bool closed = platform::CloseFile(settings.log);
    if (console.HasLogFailed() || !closed) {
      PrintFailure(options.logFile, MessageId::kCannotWriteLog,
                   console.HasLogFailed() ? console.GetLogError() : platform::LastSystemError());
      failed = true;
    }
  }
  // As the shell reports a process the signal ended: 130 for Ctrl-C, 143 for SIGTERM, 129 for
  // SIGHUP.
  if (interrupted) return 128 + platform::InterruptSignal();
  // 1 when anything went wrong that the user should look at.
  return failed || console.GetFailures() > 0 || console.HasStdoutFailed() ? kExitReported : kExitOk;
}

}  // namespace

CLI::App* AddExtractCommand(CLI::App& app, int* status) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand("extract", Text(MessageId::kHelpExtract));
  AddOutputOption(*command, options->outputDir, Text(MessageId::kHelpOutputFolder), "DIR");
  CLI::Option* format =
      command->add_option("-f,--format", options->format, Text(MessageId::kHelpExtractFormat))
          ->option_text("bmp|png|alpha");
  CheckChoice(format, {"bmp", "png", "alpha"});
  CLI::Option* level =
      command->add_option("-l,--level", options->level, Text(MessageId::kHelpLevel))
          ->option_text("0-9");
  CheckRange(level, 0, 9);
  command->add_flag("--no-recursive", options->noRecursive, Text(MessageId::kHelpNoRecursive));
  command->add_flag("--raw", options->raw, Text(MessageId::kHelpRaw))
      ->excludes(format)
      ->excludes(level);
  AddFilterOptions(*command, options->patterns);
  AddLimitOptions(*command, options->limits);
  CLI::Option* skip = command->add_flag("--skip-existing", options->skipExisting,
                                        Text(MessageId::kHelpSkipExisting));
  command->add_flag("--overwrite", options->overwrite, Text(MessageId::kHelpOverwrite))
      ->excludes(skip);
  CheckRange(
      command->add_option("-j,--jobs", options->jobs, Text(MessageId::kHelpJobs))->option_text("N"),
      0, 1024);
  AddSalvageOption(*command, options->salvage);
  command->add_flag("-q,--quiet", options->quiet, Text(MessageId::kHelpExtractQuiet));
  command->add_flag("-v,--verbose", options->verbose, Text(MessageId::kHelpVerbose));
  command->add_option("--log", options->logFile, Text(MessageId::kHelpLog))->option_text("FILE");
  command->add_option("INPUT", options->inputs, Text(MessageId::kHelpExtractInput))->required();
  command->footer(Text(MessageId::kHelpExitStatus));
  command->callback([options, status] { *status = RunExtract(*options); });
  return command;
}

}  // namespace marivent::cli
