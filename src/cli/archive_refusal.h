// What the command line says of a file that the index reader refused: plainly
// no archive (its header holds no index that fits), or a damaged archive with
// what is wrong with it, and how many of its entries --salvage would take.
#pragma once

#include <cstdint>
#include <string>

#include "core/messages.h"
#include "stream/stream.h"

namespace marivent::cli {

struct ArchiveRefusal {
  bool notAnArchive = true;
  Message message;  // kNone when notAnArchive
};

// path: the file as the job opened it.
ArchiveRefusal ExplainArchiveRefusal(const std::string& path);
// The archive at the stream's current position, to the stream's end.
ArchiveRefusal ExplainArchiveRefusal(Stream& archive);

// The refusal without its offer of what --salvage would take, for a command
// that has no --salvage (browse); any other message as it is.
Message WithoutSalvageOffer(const Message& refusal);

}  // namespace marivent::cli
