// marivent extract: converts archives below an output folder, running the
// same job on the same worker thread as the dialog does.
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/extract_console.h"
#include "core/platform.h"
#include "job/extraction_thread.h"
#include "paths/directory_listing.h"

namespace marivent::cli {
namespace {

struct ExtractOptions {
  std::string outputDir;  // empty: the current folder
  std::string format = "bmp";
  int level = kDefaultCompressionLevel;
  bool noRecursive = false;
  bool raw = false;
  FilterPatterns patterns;
  bool quiet = false;
  unsigned jobs = 0;  // 0: every core the process may use
  std::string logFile;
  std::vector<std::string> inputs;
};

// The job's input list as the dialog would give it: a folder is listed with
// its sub-folders (or alone), a file stands for itself. False (reported) when
// the folder cannot be listed.
bool BuildInputSource(const std::string& input, const ExtractOptions& options, ExtractConsole& console,
                      std::string* source) {
  if (!platform::IsDirectory(input)) {
    // A file, or a path that is gone: the job reports it when it cannot open it.
    *source = input;
    source->append(2, '\0');
    return true;
  }
  MemBlock<char> listing;
  if (!ListDirectory(&listing, input.c_str(), "*", options.noRecursive ? 0 : -1, ExtractConsole::ListingError,
                     &console)) {
    return false;
  }
  const char* end = listing.get();
  while (*end != '\0') end += std::strlen(end) + 1;
  source->assign(static_cast<const char*>(listing.get()), end + 1);
  return true;
}

// Runs one job to its end on the worker thread. False when it could not run.
bool RunJob(const std::string& source, const std::string& outputRoot, const ExtractOptions& options,
            ExtractConsole& console) {
  auto job = std::make_unique<JobRequest>();
  InitInputFileList(job->files);
  job->errors = CreateErrorContext(0);
  job->monitor = CreateJobMonitor();
  if (!job->errors || !job->monitor || !FillInputFileList(job->files, source.c_str())) {
    std::fputs("marivent extract: out of memory\n", stderr);
    return false;
  }
  console.Attach(*job->monitor);
  job->outputRoot = outputRoot;
  job->walk.raw = options.raw;
  job->walk.filter = options.patterns.ToFilter();
  job->workers = options.jobs != 0 ? options.jobs : platform::UsableCoreCount();
  console.finished().Reset();
  if (!StartExtractionThread(&job)) {
    std::fputs("marivent extract: cannot start the worker thread\n", stderr);
    return false;
  }
  // Woken by JobFinished; the time-out only bounds each wait.
  while (!console.finished().Wait(60 * 1000)) {
  }
  return true;
}

int RunExtract(const ExtractOptions& options) {
  const std::optional<std::string> cwd = platform::GetCurrentDirectory();
  if (!cwd) {
    std::fputs("marivent extract: cannot read the current folder\n", stderr);
    return kExitReported;
  }
  // Caught from here on: a Ctrl-C while the log is being opened stops the job too.
  platform::CatchInterrupt();
  std::FILE* log = nullptr;
  if (!options.logFile.empty()) {
    log = std::fopen(options.logFile.c_str(), "wb");
    if (log == nullptr) {
      std::fprintf(stderr, "marivent extract: cannot write the log file %s: %s\n", options.logFile.c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
  }
  const std::string outputRoot = options.outputDir.empty() ? *cwd : AbsoluteFromCurrentFolder(options.outputDir);
  const std::map<std::string, int> formats{{"bmp", kFormatBmp}, {"png", kFormatPng}, {"alpha", kFormatPngForAlpha}};
  ExtractConsole console(formats.at(options.format), options.level, !options.quiet && platform::StandardErrorIsTerminal(), log);

  // One job per input: each keeps its own base folder, so an archive's output
  // folder is named after its path below the folder given, or after its own
  // name for a file given.
  bool failed = false;
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    // A job sees a stop before each of its archives; between jobs it is
    // seen here, and said once as the job would say it.
    if (i > 0 && platform::InterruptRequested()) {
      if (!console.stopReported()) console.ReportLine(kStoppedByUserMessage, nullptr);
      break;
    }
    std::string source;
    if (!BuildInputSource(AbsoluteFromCurrentFolder(options.inputs[i]), options, console, &source)) continue;
    if (!RunJob(source, outputRoot, options, console)) {
      failed = true;
      break;
    }
  }
  console.EndProgress();
  if (log != nullptr && std::fclose(log) != 0) {
    std::fprintf(stderr, "marivent extract: cannot write the log file %s\n", options.logFile.c_str());
    failed = true;
  }
  // 1 when anything went wrong that the user should look at.
  return failed || console.linesReported() > 0 ? kExitReported : kExitOk;
}

}  // namespace

CLI::App* AddExtractCommand(CLI::App& app, int* status) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand("extract", "Converts every entry of archives into files.");
  command->add_option("-o", options->outputDir, "Output folder (default: the current folder)")
      ->option_text("DIR");
  command
      ->add_option("-f", options->format,
                   "Bitmaps as BMP, as PNG, or as PNG only when they have an alpha channel (default: bmp)")
      ->option_text("bmp|png|alpha")
      ->check(CLI::IsMember({"bmp", "png", "alpha"}));
  command->add_option("-l", options->level, "PNG compression level (default: 9)")
      ->option_text("0-9")
      ->check(CLI::Range(0, 9));
  command->add_flag("--no-recursive", options->noRecursive, "For a folder, only the files directly in it");
  command->add_flag("--raw", options->raw,
                    "Every entry exactly as stored once decoded, under its own name: no bitmap conversion, "
                    "no extension added, nested archives written as files, for editing and packing again "
                    "(-f and -l do not apply)");
  AddFilterOptions(*command, options->patterns);
  command->add_option("-j,--jobs", options->jobs,
                      "Entries converted side by side (default: every core the process may use; 1: one at a time)")
      ->option_text("N")
      ->check(CLI::Range(1u, 1024u));
  command->add_flag("-q", options->quiet, "No progress line");
  command->add_option("--log", options->logFile, "Also write every reported line to FILE")->option_text("FILE");
  command->add_option("INPUT", options->inputs, "Archive files, or folders whose files are converted")
      ->required();
  command->callback([options, status] { *status = RunExtract(*options); });
  return command;
}

}  // namespace marivent::cli
