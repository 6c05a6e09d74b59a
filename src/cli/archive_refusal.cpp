/*
 * Turns the diagnosis of a refused archive into a message for the user. The path form opens the
 * file and passes it to the stream form, which picks a message id by verdict and by whether any
 * entry is intact, then fills in its arguments.
 */
#include "cli/archive_refusal.h"

#include <memory>
#include <vector>

#include "archive/arc_diagnosis.h"
#include "cli/message_catalog.h"
#include "stream/file_stream.h"

namespace marivent::cli {

ArchiveRefusal ExplainArchiveRefusal(const std::string& path) {
  std::unique_ptr<Stream> file = CreateFileStream();
  // The default refusal says "not an archive" with no message, so a file that cannot be opened is
  // reported the same way.
  if (!file || !file->Open(path.c_str(), kAccessRead, kOpenExisting)) return {};
  return ExplainArchiveRefusal(*file);
}

ArchiveRefusal ExplainArchiveRefusal(Stream& archive) {
  ArchiveRefusal refusal;
  const ArcDiagnosis diagnosis = DiagnoseArchive(archive, kRestOfStream);
  using Verdict = ArcDiagnosis::Verdict;
  // Where --salvage would take something, the line says so.
  const bool salvageable = diagnosis.intact > 0;
  // The verdict's own numbers come first and the salvage pair last, an order the message texts
  // depend on. A truncated index with 12 of 40 entries intact gives needed, length, 12, 40.
  std::vector<MessageArgument> arguments;
  MessageId id = MessageId::kNone;
  switch (diagnosis.verdict) {
    case Verdict::kNotAnArchive:
    case Verdict::kUnreadable:
      return refusal;
    case Verdict::kTruncated:
      id = salvageable ? MessageId::kTruncatedIndexSalvageable : MessageId::kTruncatedIndex;
      arguments = {GroupedNumber(diagnosis.needed), GroupedNumber(diagnosis.length)};
      break;
    case Verdict::kBadEntries:
      id = salvageable ? MessageId::kBadIndexEntriesSalvageable : MessageId::kBadIndexEntries;
      arguments = {std::to_string(diagnosis.bad.size()), std::to_string(diagnosis.entryCount)};
      break;
    case Verdict::kInconsistent:
      id = salvageable ? MessageId::kInconsistentIndexSalvageable : MessageId::kInconsistentIndex;
      break;
  }
  if (salvageable) {
    arguments.emplace_back(std::to_string(diagnosis.intact));
    arguments.emplace_back(std::to_string(diagnosis.entryCount));
  }
  // Reached only for damaged archives; the other verdicts have returned above.
  refusal.message = {id, std::move(arguments)};
  refusal.notAnArchive = false;
  return refusal;
}

}  // namespace marivent::cli
