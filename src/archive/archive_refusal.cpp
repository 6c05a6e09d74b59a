/*
 * Turns the diagnosis of a refused archive into a message with its counts. The path overload opens
 * the file and hands it to the stream overload, which picks a message by verdict and, when some
 * entries are intact, the variant that offers salvage. WithoutSalvageOffer maps such a message
 * back to its plain form, so the two must agree on the argument order.
 */
#include "archive/archive_refusal.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "archive/arc_diagnosis.h"
#include "core/text.h"
#include "stream/file_stream.h"

namespace marivent {

ArchiveRefusal ExplainArchiveRefusal(const std::string& path) {
  std::unique_ptr<Stream> file = CreateFileStream();
  if (!file || !file->Open(path.c_str(), kAccessRead, kOpenExisting)) return {};
  return ExplainArchiveRefusal(*file);
}

// A kTruncatedIndexSalvageable message with needed, length, intact and entry count becomes
// kTruncatedIndex with the first two. A message with any other id than the three offers comes back
// unchanged.
Message WithoutSalvageOffer(const Message& refusal) {
  constexpr std::pair<MessageId, MessageId> kPlain[] = {
      {MessageId::kTruncatedIndexSalvageable, MessageId::kTruncatedIndex},
      {MessageId::kBadIndexEntriesSalvageable, MessageId::kBadIndexEntries},
      {MessageId::kInconsistentIndexSalvageable, MessageId::kInconsistentIndex},
  };
  for (const auto& [offered, plain] : kPlain) {
    if (refusal.id != offered) continue;
    // The offer's two counts come last.
    std::vector<MessageArgument> arguments(
        refusal.arguments.begin(),
        refusal.arguments.end() - std::min<std::size_t>(2, refusal.arguments.size()));
    return {plain, std::move(arguments)};
  }
  return refusal;
}

ArchiveRefusal ExplainArchiveRefusal(Stream& archive) {
  ArchiveRefusal refusal;
  const ArcDiagnosis diagnosis = DiagnoseArchive(archive, kRestOfStream);
  using Verdict = ArcDiagnosis::Verdict;
  // Where --salvage would take something, the line says so.
  const bool salvageable = diagnosis.intact > 0;
  std::vector<MessageArgument> arguments;
  MessageId id = MessageId::kNone;
  switch (diagnosis.verdict) {
    case Verdict::kNotAnArchive:
    case Verdict::kUnreadable:
      // Still the default refusal, the same answer the path overload gives for a file that does
      // not open.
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
  // These two go after the verdict's own arguments because WithoutSalvageOffer cuts them from the
  // end; kInconsistent has no others.
  if (salvageable) {
    arguments.emplace_back(std::to_string(diagnosis.intact));
    arguments.emplace_back(std::to_string(diagnosis.entryCount));
  }
  refusal.message = {id, std::move(arguments)};
  refusal.notAnArchive = false;
  refusal.intact = diagnosis.intact;
  refusal.entries = diagnosis.entryCount;
  return refusal;
}

}  // namespace marivent
