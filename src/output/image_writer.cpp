#include "output/image_writer.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/memory.h"
#include "core/platform.h"
#include "output/bitmap.h"
#include "output/bmp_writer.h"
#include "output/png_encoder.h"
#include "paths/output_path.h"
#include "stream/buffered_stream.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

constexpr std::size_t kOutputBufferSize = 256 * 1024;

constexpr const char* kStreamNotBuilt = "出力ファイルストリームの構築エラー(画像出力)";
constexpr const char* kAlphaCheckFailed = "ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)";
constexpr const char* kUnknownFormat = "不明なフォーマット指定(画像出力): ";
constexpr const char* kNoOutputPath = "出力パスの確定エラー(画像出力)";
constexpr const char* kOpenFailed = "出力ファイルストリームのオープンエラー(画像出力): ";
constexpr const char* kWriteFailed = "ストリームへの出力エラー(画像出力): ";

}  // namespace

bool WriteImageEntry(PathManager& paths, const char* entryName, Stream& source, std::uint64_t window,
                     JobMonitor* monitor, ErrorContext& errors) {
  if (entryName == nullptr) return false;
  std::unique_ptr<Stream> output = CreateFileStream();
  if (!output) {
    errors.SetError(kStreamNotBuilt);
    return false;
  }
  int format = GetOutputFormat(monitor);
  if (format == kFormatPngForAlpha) {
    bool failed = false;
    const bool alpha = StreamHasAlpha(source, window, &failed);
    if (failed) {
      errors.SetError(kAlphaCheckFailed);
      return false;
    }
    format = alpha ? kFormatPng : kFormatBmp;
  }
  if (format != kFormatPng && format != kFormatBmp) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(format));
    errors.SetErrorWithDetail(kUnknownFormat, digits);
    return false;
  }

  const std::optional<OutputChoice> choice =
      ChooseOutputPath(paths, entryName, format == kFormatPng ? ".png" : ".bmp");
  if (!choice) {
    errors.SetError(kNoOutputPath);
    return false;
  }
  if (choice->skip) {
    AddEntriesSkipped(monitor, 1);
    return true;
  }
  const std::string* path = &choice->path;
  ShowDestination(monitor, (choice->replaces.empty() ? choice->path : choice->replaces).c_str());
  if (!output->Open(path->c_str(), kAccessWrite, kCreateAlways)) {
    errors.SetErrorWithDetail(kOpenFailed, path->c_str());
    errors.SetSystemError(platform::LastSystemError());
    return false;
  }
  // The encoders write in small pieces (a PNG chunk's header, its data, its
  // CRC); gathered, they reach the file in a few large writes. Without memory
  // for the buffer they go straight to the file.
  MemBlock<> gathered = AllocBlock(kOutputBufferSize);
  BufferedStream buffered(*output, {gathered.get(), gathered ? kOutputBufferSize : 0});
  const bool encoded = format == kFormatPng
                           ? WritePngFromStream(buffered, source, window, GetCompressionLevel(monitor))
                           : WriteBmpFromStream(buffered, source, window);
  // Whatever was written before a failure goes to the file too, as it would unbuffered.
  const bool drained = buffered.Drain();
  if (!encoded || !drained) {
    errors.SetErrorWithDetail(kWriteFailed, path->c_str());
    errors.SetSystemError(platform::LastSystemError());
    AbandonReplacement(*choice, *output);
    return false;
  }
  if (!FinishReplacement(*choice, *output, errors, kWriteFailed, choice->replaces.c_str())) return false;
  if (choice->renamed) AddFilesRenamed(monitor, 1);
  AddFilesWritten(monitor, 1);
  return true;
}

}  // namespace marivent
