#include "output/image_writer.h"

#include <cstdio>
#include <optional>
#include <string>

#include "output/bitmap.h"
#include "output/bmp_writer.h"
#include "output/png_encoder.h"
#include "paths/output_path.h"
#include "stream/file_stream.h"

namespace marivent {
namespace {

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

  const std::optional<std::string> path = MakeOutputPath(paths, entryName, format == kFormatPng ? ".png" : ".bmp");
  if (!path) {
    errors.SetError(kNoOutputPath);
    return false;
  }
  ShowDestination(monitor, path->c_str());
  if (!output->Open(path->c_str(), kAccessWrite, kCreateAlways)) {
    errors.SetErrorWithDetail(kOpenFailed, path->c_str());
    return false;
  }
  const bool written = format == kFormatPng
                           ? WritePngFromStream(*output, source, window, GetCompressionLevel(monitor))
                           : WriteBmpFromStream(*output, source, window);
  if (!written) {
    errors.SetErrorWithDetail(kWriteFailed, path->c_str());
    return false;
  }
  AddFilesWritten(monitor, 1);
  return true;
}

}  // namespace marivent
