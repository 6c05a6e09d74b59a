// marivent cat ARCHIVE ENTRY: one entry to stdout, found by the name `list`
// shows (an entry of a nested archive below its name: inner.arc/a.bmp),
// decoded as stored or, with -f, a bitmap converted to PNG or BMP.
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/arc_reader.h"
#include "cli/cat_checks.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/message_catalog.h"
#include "core/platform.h"
#include "output/bitmap.h"
#include "output/bmp_writer.h"
#include "output/content_kinds.h"
#include "output/png_encoder.h"
#include "stream/file_stream.h"

namespace marivent::cli {
namespace {

struct CatOptions {
  std::string archive;
  std::string entry;
  std::string format;  // empty: as stored
  int level = 9;
};

// The encoders' output going to stdout as they write it. Writing is all it
// can do: it has no position to go back to.
class StandardOutputStream final : public Stream {
 public:
  bool Open(const char*, std::uint32_t, std::uint32_t) override { return false; }
  void Close() override {}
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

class EntryCat {
 public:
  explicit EntryCat(const CatOptions& options) : options_(options) {}

  int Run() {
    std::unique_ptr<Stream> file = CreateFileStream();
    errors_ = CreateErrorContext();
    if (!file || !errors_) return Fail(options_.archive, Text("out of memory"));
    if (!file->Open(AbsoluteFromCurrentFolder(options_.archive).c_str(), kAccessRead,
                    kOpenExisting)) {
      return Fail(options_.archive, Text("cannot open the file"), platform::LastSystemError());
    }
    std::unique_ptr<ArcReader> reader = CreateArcReader(*file, kRestOfStream, *errors_);
    if (!reader) {
      return Fail(options_.archive, errors_->HasError() ? JobMessage(errors_->GetErrorMessage())
                                                        : Text("not an archive"));
    }
    const int status = Find(*reader, options_.entry, options_.archive);
    DestroyArcReader(std::move(reader), *errors_);
    return status;
  }

 private:
  // wanted is the rest of the name below this archive. An entry's own name
  // may hold "/", so every entry whose name is wanted, or leads to it as a
  // nested archive, is tried in index order.
  int Find(ArcReader& reader, const std::string& wanted, const std::string& chain) {
    for (std::uint32_t i = 0; i < reader.GetEntryCount(); ++i) {
      const std::string name = reader.GetEntryName(i).value_or(std::string());
      const bool whole = SameName(name, wanted);
      const bool leads = wanted.size() > name.size() + 1 &&
                         SameName(name, wanted.substr(0, name.size())) &&
                         IsSeparator(wanted[name.size()]);
      if (!whole && !leads) continue;
      errors_->ClearError();
      ExtractedEntry entry;
      if (!reader.ExtractEntry(i, &entry, *errors_)) {
        return Fail(chain + "/" + name, JobMessage(errors_->GetErrorMessage()));
      }
      if (whole) return Write(entry, chain + "/" + name);
      std::unique_ptr<ArcReader> nested = CreateArcReader(*entry.stream, entry.size, *errors_);
      if (!nested) continue;
      const int status = Find(*nested, wanted.substr(name.size() + 1), chain + "/" + name);
      DestroyArcReader(std::move(nested), *errors_);
      if (status != kNotFound) return status;
    }
    if (chain != options_.archive) return kNotFound;
    return Fail(options_.archive + "/" + options_.entry, Text("no such entry"));
  }

  int Write(ExtractedEntry& entry, const std::string& shown) {
    std::optional<ParsedBitmap> bitmap;
    const ContentTest* content = RecognizeContent(*entry.stream, entry.size, nullptr, &bitmap);
    const ContentKind kind = content != nullptr ? content->kind : ContentKind::kData;
    if (const std::optional<std::string> refusal = CatFormatRefusal(options_.format, kind))
      return Fail(shown, *refusal);
    const std::span<const std::uint8_t> bytes(entry.buffer.get(), entry.size);
    const bool converted = !options_.format.empty() && bitmap;
    if (platform::StandardOutputIsTerminal() &&
        (converted || kind != ContentKind::kData || LooksBinary(bytes))) {
      return Fail(shown, Text("binary content is not written to a terminal; redirect it: marivent "
                              "cat %s %s > FILE",
                              {options_.archive, options_.entry}));
    }
    platform::SetStandardOutputBinary();
    StandardOutputStream out;
    bool written;
    if (converted) {
      written = options_.format == "png" ? EncodePng(out, *bitmap, options_.level)
                                         : WriteBmp(out, *bitmap);
      if (!written && !std::ferror(stdout)) return Fail(shown, Text("cannot convert the bitmap"));
    } else {
      written =
          entry.size == 0 || std::fwrite(entry.buffer.get(), 1, entry.size, stdout) == entry.size;
    }
    if (!written || std::fflush(stdout) != 0)
      return Fail("", Text("cannot write to standard output"));
    return kExitOk;
  }

  static bool IsSeparator(char c) { return c == '/' || c == kPathSeparatorOfNames; }
  // Names as list shows them; "/" and the platform's separator alike.
  static bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] != b[k] && !(IsSeparator(a[k]) && IsSeparator(b[k]))) return false;
    }
    return true;
  }

  int Fail(const std::string& subject, const std::string& message, std::uint32_t systemError = 0) {
    PrintFailure(message, subject, systemError);
    return kExitReported;
  }

  static constexpr int kNotFound = -1;
  static constexpr char kPathSeparatorOfNames = '\\';

  const CatOptions& options_;
  std::unique_ptr<ErrorContext> errors_;
};

}  // namespace

CLI::App* AddCatCommand(CLI::App& app, int* status) {
  CLI::App* command = app.add_subcommand(
      "cat",
      "Writes one entry of an archive to stdout, found by the name list shows (inner.arc/a.bmp for an "
      "entry of a nested archive): decoded as stored, or a bitmap converted with -f.");
  auto options = std::make_shared<CatOptions>();
  command
      ->add_option("-f,--format", options->format, "A bitmap as PNG or as BMP (default: as stored)")
      ->option_text("png|bmp")
      ->check(CLI::IsMember({"png", "bmp"}));
  command->add_option("-l,--level", options->level, "PNG compression level (default: 9)")
      ->option_text("0-9")
      ->check(CLI::Range(0, 9));
  command->add_option("ARCHIVE", options->archive, "the archive")->required();
  command->add_option("ENTRY", options->entry, "the entry's name, as list shows it")->required();
  command->footer(kExitStatusHelp);
  command->callback([status, options] { *status = EntryCat(*options).Run(); });
  return command;
}

}  // namespace marivent::cli
