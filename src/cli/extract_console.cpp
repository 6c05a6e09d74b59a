#include "cli/extract_console.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "archive/archive_refusal.h"
#include "cli/cli_support.h"
#include "cli/help_format.h"
#include "cli/message_catalog.h"
#include "job/extraction_thread.h"
#include "stream/memory_stream.h"

namespace marivent::cli {
namespace {

// Often enough to look alive, rarely enough not to slow a job of small entries.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// A line as wide as the terminal would wrap where the cursor ends, and the
// next redraw could no longer clear it.
constexpr std::size_t kColumnsLeftFree = 1;
constexpr std::size_t kColumnsWithoutTerminal = 80;

std::string Number(std::uint64_t n) { return GroupedNumber(n); }

std::string Bytes(std::uint64_t bytes) {
  return bytes < 1024 ? Number(bytes) + " B" : ScaledBytes(bytes);
}

std::string Clock(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// The last columns of text (a path: its end says most), "..." in front.
std::string KeepEnd(const std::string& text, std::size_t columns) {
  if (DisplayColumns(text) <= columns) return text;
  if (columns <= 3) return "";
  std::size_t start = 0;
  while (start < text.size() && DisplayColumns(text.substr(start)) > columns - 3) {
    ++start;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  }
  return "..." + text.substr(start);
}

}  // namespace

std::string EntriesDoneText(std::uint32_t done, std::uint32_t total) {
  return Text(total == 1 ? MessageId::kEntryDone : MessageId::kEntriesDone,
              {Number(done), Number(total)});
}

std::string FilesWrittenText(std::uint32_t files) {
  return CountText(files, MessageId::kFileWritten, MessageId::kFilesWritten);
}

ExtractConsole::ExtractConsole(const ConsoleSettings& settings)
    : settings_(settings), started_(std::chrono::steady_clock::now()) {}

// The console's side of one job.
class ExtractConsole::JobView final : public JobMonitor {
 public:
  explicit JobView(ExtractConsole& console) : console_(console) {}

  bool StopRequested() override {
    if (!platform::InterruptRequested()) return false;
    std::lock_guard held(console_.mutex_);
    console_.NoticeInterruptLocked();
    // The walk counts the entries it leaves as done; how far it came is this,
    // unless the walk says below where it stopped.
    if (!console_.stopSeen_) console_.entriesAtStop_ = console_.GetEntriesDone();
    console_.stopSeen_ = true;
    return true;
  }
  void StopTaken() override {
    // Writes handed to workers before the stop end first; only then is it
    // known how far the walk came.
    std::lock_guard held(console_.mutex_);
    if (!console_.stopTaken_) console_.entriesAtStop_ = console_.GetEntriesDone();
    console_.stopTaken_ = true;
  }
  OutputFormat GetOutputFormat() override { return console_.settings_.format; }
  int GetCompressionLevel() override { return console_.settings_.level; }
  void ShowSource(const char* /*path*/) override {
    std::lock_guard held(console_.mutex_);
    ++console_.inputsStarted_;
    console_.DrawProgress(false);
  }
  void ShowDestination(const char* path) override {
    std::lock_guard held(console_.mutex_);
    console_.destination_ = path != nullptr ? path : "";
  }
  void ReportArchiveProgress(std::uint32_t /*done*/, std::uint32_t /*total*/) override {
    std::lock_guard held(console_.mutex_);
    console_.DrawProgress(false);
  }
  void ReportEntryProgress(std::uint32_t filesWritten, std::uint32_t entriesDone,
                           std::uint32_t entriesTotal) override {
    std::lock_guard held(console_.mutex_);
    const bool wrote = filesWritten > console_.job_.filesWritten;
    console_.job_ = {entriesDone, entriesTotal, filesWritten};
    if (wrote) console_.CountWritten(counts().bytesWritten - bytesCounted_);
    bytesCounted_ = counts().bytesWritten;
    console_.DrawProgress(false);
  }
  void ReportError(const Message& message, const char* fileName,
                   std::uint32_t systemError) override {
    console_.ReportLine(message, fileName, systemError);
  }
  void JobFinished() override {
    {
      std::lock_guard held(console_.mutex_);
      console_.base_.entriesDone += console_.job_.entriesDone;
      console_.base_.entriesTotal += console_.job_.entriesTotal;
      console_.base_.filesWritten += console_.job_.filesWritten;
      console_.filesRenamed_ += counts().filesRenamed;
      console_.entriesSkipped_ += counts().entriesSkipped;
      console_.job_ = Counts{};
      console_.DrawProgress(true);
    }
    // The last touch of the console by the worker.
    console_.finished_.Set();
  }

 private:
  ExtractConsole& console_;
  std::uint64_t bytesCounted_ = 0;  // of this job's, added to the console's
};

std::unique_ptr<JobMonitor> ExtractConsole::CreateMonitor() {
  std::lock_guard lock(mutex_);
  job_ = Counts{};
  return std::unique_ptr<JobMonitor>(new (std::nothrow) JobView(*this));
}

void ExtractConsole::CountWritten(std::uint64_t bytes) {
  bytesWritten_ += bytes;
  if (settings_.listFiles && !stdoutFailed_) {
    ClearProgress();
    // A reader that does not read holds the job here, not the main thread:
    // Ctrl-C is still answered meanwhile.
    writingStdout_ = true;
    const std::string line =
        ForTerminal(AsGiven(destination_, settings_.outputRoot, settings_.outputGiven) + "\n",
                    stdoutIsTerminal_);
    mutex_.unlock();
    const bool written = platform::WriteConsoleText(true, line) && std::fflush(stdout) == 0;
    mutex_.lock();
    writingStdout_ = false;
    if (!written) stdoutFailed_ = true;
  }
}

void ExtractConsole::ReportLine(const Message& message, const char* fileName,
                                std::uint32_t systemError) {
  if (message.id == MessageId::kNone && fileName == nullptr) return;
  if (message.id == MessageId::kStoppedByUser) {
    // Said once, with how far the run came, by StopLine.
    std::lock_guard lock(mutex_);
    stopReported_ = true;
    return;
  }
  Message said = message;
  if (message.id == MessageId::kNotAnArchive && fileName != nullptr) {
    // The job refuses every file alike; the command line says which are no
    // archive at all and what is wrong with a damaged one.
    ArchiveRefusal refusal;
    if (standardInput_ && std::strcmp(fileName, kStandardInputName) == 0) {
      const std::unique_ptr<MemoryStream> bytes = CreateReadingStream(*standardInput_);
      if (bytes) refusal = ExplainArchiveRefusal(*bytes);
    } else {
      refusal = ExplainArchiveRefusal(fileName);
    }
    if (refusal.notAnArchive && folderInput_) {
      std::lock_guard lock(mutex_);
      ++notArchives_;
      return;
    }
    if (!refusal.notAnArchive) said = refusal.message;
  }
  // An output file is named below the output folder as given.
  for (MessageArgument& argument : said.arguments)
    argument.text = AsGiven(argument.text, settings_.outputRoot, settings_.outputGiven);
  PrintFailure(AsGiven(fileName != nullptr ? fileName : "", absoluteInput_, givenInput_), said,
               systemError);
}

void ExtractConsole::PrintFailure(std::string_view subject, const Message& message,
                                  std::uint32_t systemError) {
  PrintLine(FailureLine(subject, message, systemError), true);
}

void ExtractConsole::PrintLine(const std::string& line, bool failure) {
  std::lock_guard lock(mutex_);
  PrintLocked(line, failure);
}

void ExtractConsole::PrintLocked(const std::string& line, bool failure) {
  ClearProgress();
  Emit(line + "\n");
  if (failure) ++failures_;
  DrawProgress(true);
}

void ExtractConsole::SetInputCount(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  inputs_ = count;
}

void ExtractConsole::SetFolderInput(bool folder) {
  std::lock_guard lock(mutex_);
  folderInput_ = folder;
}

void ExtractConsole::SetInputNames(const std::string& given, const std::string& absolute) {
  std::lock_guard lock(mutex_);
  givenInput_ = given;
  absoluteInput_ = absolute;
}

void ExtractConsole::SetStandardInput(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  std::lock_guard lock(mutex_);
  standardInput_ = std::move(bytes);
}

void ExtractConsole::Tick() {
  std::lock_guard lock(mutex_);
  if (platform::InterruptRequested()) NoticeInterruptLocked();
  DrawProgress(false);
}

void ExtractConsole::NoticeInterruptLocked() {
  if (interruptNoticed_) return;
  interruptNoticed_ = true;
  PrintLocked(FailureLine("", MessageId::kStopping), false);
}

void ExtractConsole::Emit(const std::string& text) {
  platform::WriteConsoleText(false, ForTerminal(text, stderrIsTerminal_));
  if (settings_.log != platform::kInvalidFile && !logFailed_) {
    std::uint32_t done = 0;
    if (!platform::WriteFile(settings_.log, text.data(), static_cast<std::uint32_t>(text.size()),
                             &done)) {
      logFailed_ = true;
      logError_ = platform::LastSystemError();
    }
  }
}

std::string ExtractConsole::StopLine() const {
  const std::uint32_t total = GetEntriesTotal();
  return Text(MessageId::kStoppedByUser) + ": " +
         Text(MessageId::kTwoParts,
              {EntriesDoneText(stopSeen_ ? entriesAtStop_ : GetEntriesDone(), total),
               FilesWrittenText(GetFilesWritten())});
}

std::string ExtractConsole::ProgressText(std::size_t columns) const {
  // A file is counted as written a moment before its entry is done.
  const std::uint32_t done = GetEntriesDone();
  const std::uint32_t total = GetEntriesTotal();
  const std::uint32_t archive = std::max<std::uint32_t>(inputsStarted_, 1);
  std::string line =
      Text(MessageId::kProgressArchive, {Number(std::min(archive, std::max(inputs_, archive))),
                                         Number(std::max(inputs_, archive))}) +
      Text(MessageId::kListSeparator) + EntriesDoneText(done, total) +
      Text(MessageId::kListSeparator) + Text(MessageId::kBytesWritten, {Bytes(bytesWritten_)}) +
      Text(MessageId::kListSeparator) +
      Number(total == 0 ? 0 : static_cast<std::uint64_t>(done) * 100 / total) + "%" +
      Text(MessageId::kListSeparator) + Clock(std::chrono::steady_clock::now() - started_);
  std::string current = destination_;
  const std::string& root = settings_.outputRoot;
  if (!root.empty() && current.starts_with(root)) {
    current.erase(0, root.size());
    while (!current.empty() && (current.front() == '/' || current.front() == '\\'))
      current.erase(0, 1);
  }
  if (!current.empty() && done < total) {
    const std::size_t used = DisplayColumns(line) + 2;
    if (used < columns) line += ": " + KeepEnd(EscapeControls(current), columns - used);
  }
  return line;
}

void ExtractConsole::DrawProgress(bool force) {
  if (!settings_.showProgress || progressEnded_ || writingStdout_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && progressDrawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const int terminal = platform::TerminalColumns(false);
  const std::size_t columns =
      (terminal > 0 ? static_cast<std::size_t>(terminal) : kColumnsWithoutTerminal) -
      kColumnsLeftFree;
  std::string line = ProgressText(columns);
  if (DisplayColumns(line) > columns) line = KeepEnd(line, columns);
  platform::WriteConsoleText(false, "\r\033[K" + line);
  std::fflush(stderr);
  progressDrawn_ = true;
}

void ExtractConsole::ClearProgress() {
  if (!progressDrawn_) return;
  platform::WriteConsoleText(false, "\r\033[K");
  progressDrawn_ = false;
}

void ExtractConsole::EndProgress() {
  std::lock_guard lock(mutex_);
  ClearProgress();
  progressEnded_ = true;
}

}  // namespace marivent::cli
