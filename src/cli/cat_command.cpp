// marivent cat ARCHIVE ENTRY: one entry to stdout, found by the name `list`
// shows (an entry of a nested archive below its name: inner.arc/a.bmp),
// decoded as stored or, with -f, a bitmap converted to PNG or BMP. The limits
// are extract's: cat refuses what extract would not write.
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/arc_reader.h"
#include "cli/cat_checks.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/input_archive.h"
#include "cli/message_catalog.h"
#include "cli/option_errors.h"
#include "core/memory.h"
#include "core/platform.h"
#include "job/archive_walk.h"
#include "job/refused_entries.h"
#include "output/bitmap.h"
#include "output/bmp_writer.h"
#include "output/content_kinds.h"
#include "output/pixel_fault.h"
#include "output/png_encoder.h"
#include "stream/file_stream.h"

namespace marivent::cli {
namespace {

struct CatOptions {
  std::string archive;
  std::string entry;
  std::string format;  // empty: as stored
  int level = 9;
  WalkLimits limits;
  bool salvage = false;
};

// The encoders' output going to stdout as they write it. Writing is all it
// can do: it has no position to go back to.
class StandardOutputStream final : public Stream {
 public:
  bool Open(const char*, std::uint32_t, std::uint32_t) override { return false; }
  bool Close() override { return true; }
  std::uint32_t Read(void*, std::uint32_t) override { return 0; }
  std::uint32_t Write(const void* buffer, std::uint32_t count) override {
    const std::size_t n = std::fwrite(buffer, 1, count, stdout);
    written_ += n;
    return static_cast<std::uint32_t>(n);
  }
  bool Tell(std::uint64_t* position) override {
    *position = written_;
    return true;
  }
  bool Seek(std::int64_t, int) override { return false; }
  bool GetSize(std::uint64_t* size) override {
    *size = written_;
    return true;
  }
  bool Flush() override { return std::fflush(stdout) == 0; }
  const char* GetName() const override { return nullptr; }

 private:
  std::uint64_t written_ = 0;
};

// Walks as extract walks, so that an entry extract would not reach (nested
// too deep, past a limit) is refused with extract's reason; every entry
// before the one wanted is decoded only as far as the limits need. The first
// entry in index order whose name is the one wanted is written.
class EntryCat final : public WalkVisitor {
 public:
  explicit EntryCat(const CatOptions& options) : options_(options) {}

  int Run() {
    InputArchive archive;
    if (!archive.Open(options_.archive, options_.salvage, options_.limits))
      return Fail(archive.shown(), archive.failure(), archive.systemError());
    shownArchive_ = archive.shown();
    ArcReader& reader = archive.reader();
    // An entry a salvaging read left out is said only when it is the one wanted.
    for (std::uint32_t k = 0; k < reader.GetRefusedCount(); ++k) {
      const std::string name = reader.GetRefusedName(k).value_or("");
      if (SameName(name, options_.entry)) {
        return Fail(shownArchive_ + "/" + name, RefusedEntryMessage(reader.GetRefused(k)->fault));
      }
    }
    ArchiveWalkOptions walk;
    walk.limits = options_.limits;
    WalkArchive(reader, walk, *this, archive.errors());
    if (status_ != kNotFound) return status_;
    return Fail(shownArchive_ + "/" + options_.entry, MessageId::kNoSuchEntry);
  }

  bool Continue() override { return status_ == kNotFound; }

  // The entry wanted is written as it is, even when it is an archive.
  Choice Choose(const WalkEntry& entry, Choice) override { return {true, !Wanted(entry)}; }

  EntryDecoding Decoding(const WalkEntry& entry) override {
    return Wanted(entry) ? EntryDecoding::kWhole : EntryDecoding::kHead;
  }

  void File(const WalkEntry& entry, WalkFile& file) override {
    if (Wanted(entry)) status_ = Write(file, Shown(entry));
  }

  // Only a failure of the entry wanted, or of an archive on the way to it, is said.
  void EntryFailed(const WalkEntry& entry, WalkFailure, ErrorContext& errors) override {
    if (Wanted(entry) || LeadsToWanted(entry)) status_ = Fail(Shown(entry), errors.GetMessage());
  }

  void LimitReached(const WalkEntry&, Admission crossed) override {
    status_ = Fail(shownArchive_, AdmissionMessage(options_.limits, crossed));
  }

 private:
  bool Wanted(const WalkEntry& entry) const { return SameName(entry.path, options_.entry); }
  // An entry's own name may hold "/", so every entry whose path leads to the
  // one wanted as a nested archive is walked into, in index order.
  bool LeadsToWanted(const WalkEntry& entry) const {
    const std::string& wanted = options_.entry;
    return wanted.size() > entry.path.size() + 1 &&
           SameName(entry.path, wanted.substr(0, entry.path.size())) &&
           IsSeparator(wanted[entry.path.size()]);
  }
  std::string Shown(const WalkEntry& entry) const { return shownArchive_ + "/" + entry.path; }

  // The walk has told the entry's content, and parsed a bitmap.
  int Write(const WalkFile& file, const std::string& shown) {
    const ExtractedEntry& entry = file.data;
    const ParsedBitmap* bitmap = file.parsed;
    const ContentTest* content = file.content;
    const ContentKind kind = content != nullptr ? content->kind : ContentKind::kData;
    if (const std::optional<Message> refusal = CatFormatRefusal(options_.format, kind))
      return Fail(shown, *refusal);
    const std::span<const std::uint8_t> bytes(entry.buffer.get(), entry.size);
    const bool converted = !options_.format.empty() && bitmap != nullptr;
    if (platform::StandardOutputIsTerminal() &&
        (converted || kind != ContentKind::kData || LooksBinary(bytes))) {
      return Fail(shown, {MessageId::kBinaryToTerminal, {options_.archive, options_.entry}});
    }
    platform::SetStandardOutputBinary();
    StandardOutputStream out;
    bool written;
    if (converted) {
      const std::uint64_t failuresBefore = MemAllocFailuresOnThisThread();
      written = options_.format == "png" ? EncodePng(out, *bitmap, options_.level)
                                         : WriteBmp(out, *bitmap);
      // Not the output's fault: memory, or what is wrong with the pixel data.
      if (!written && !std::ferror(stdout)) {
        if (MemAllocFailuresOnThisThread() != failuresBefore)
          return Fail(shown, MessageId::kCannotConvertBitmap, platform::OutOfMemoryError());
        return Fail(shown, {MessageId::kCannotConvertBitmap, {}, PixelDataFault(*bitmap)});
      }
    } else {
      written =
          entry.size == 0 || std::fwrite(entry.buffer.get(), 1, entry.size, stdout) == entry.size;
    }
    if (!written || std::fflush(stdout) != 0) return Fail("", MessageId::kCannotWriteStdout);
    return kExitOk;
  }

  static bool IsSeparator(char c) { return c == '/' || c == kPathSeparatorOfNames; }
  // Names as list shows them; "/" and the platform's separator alike.
  static bool SameName(const std::string& a, const std::string& b) {
    // Equal sizes also keep b[k] in range below. The comparison is byte by byte, so upper and
    // lower case differ here, unlike in --include patterns.
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] != b[k] && !(IsSeparator(a[k]) && IsSeparator(b[k]))) return false;
    }
    return true;
  }

  int Fail(const std::string& subject, const Message& message, std::uint32_t systemError = 0) {
    PrintFailure(subject, message, systemError);
    return kExitReported;
  }

  // Lies outside the exit statuses, so Find can return either kind in one int; the outermost call
  // replaces it with a reported failure.
  static constexpr int kNotFound = -1;
  // Accepted on every platform, so "inner.arc\a.bmp" and "inner.arc/a.bmp" name the same entry.
  static constexpr char kPathSeparatorOfNames = '\\';

  const CatOptions& options_;
  std::string shownArchive_;  // as given, or what standard input is called
  int status_ = kNotFound;
};

}  // namespace

CLI::App* AddCatCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand("cat", Text(MessageId::kHelpCat));
  auto options = std::make_shared<CatOptions>();
  CheckChoice(command->add_option("-f,--format", options->format, Text(MessageId::kHelpCatFormat))
                  ->option_text("png|bmp"),
              {"png", "bmp"});
  CheckRange(command->add_option("-l,--level", options->level, Text(MessageId::kHelpLevel))
                 ->option_text("0-9"),
             0, 9);
  AddLimitOptions(*command, options->limits);
  AddSalvageOption(*command, options->salvage);
  command->add_option("ARCHIVE", options->archive, Text(MessageId::kHelpCatArchive))->required();
  command->add_option("ENTRY", options->entry, Text(MessageId::kHelpCatEntry))->required();
  command->footer(Text(MessageId::kHelpExitStatus));
  command->callback([status, options] { *status = EntryCat(*options).Run(); });
  return command;
}

}  // namespace marivent::cli
