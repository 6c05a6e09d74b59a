#include "cli/archive_refusal.h"

#include <memory>

#include "archive/arc_diagnosis.h"
#include "stream/file_stream.h"

namespace marivent::cli {

std::string GroupedNumber(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

ArchiveRefusal ExplainArchiveRefusal(const std::string& path) {
  ArchiveRefusal refusal;
  std::unique_ptr<Stream> file = CreateFileStream();
  if (!file || !file->Open(path.c_str(), kAccessRead, kOpenExisting)) return refusal;
  const ArcDiagnosis diagnosis = DiagnoseArchive(*file, kRestOfStream);
  using Verdict = ArcDiagnosis::Verdict;
  switch (diagnosis.verdict) {
    case Verdict::kNotAnArchive:
    case Verdict::kUnreadable:
      return refusal;
    case Verdict::kTruncated:
      refusal.message = {MessageId::kTruncatedIndex,
                         {GroupedNumber(diagnosis.needed), GroupedNumber(diagnosis.length)}};
      break;
    case Verdict::kBadEntries:
      refusal.message = {
          MessageId::kBadIndexEntries,
          {std::to_string(diagnosis.bad.size()), std::to_string(diagnosis.entryCount)}};
      break;
    case Verdict::kInconsistent:
      refusal.message = MessageId::kInconsistentIndex;
      break;
  }
  refusal.notAnArchive = false;
  return refusal;
}

}  // namespace marivent::cli
