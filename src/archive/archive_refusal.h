// What a front end says of a file that the index reader refused: plainly no
// archive (its header holds no index that fits), or a damaged archive with
// what is wrong with it, and how many of its entries a salvaging read
// (IndexReading::kSalvage, the command line's --salvage) would take.
#pragma once

#include <cstdint>
#include <string>

#include "core/messages.h"
#include "stream/stream.h"

namespace marivent {

struct ArchiveRefusal {
  bool notAnArchive = true;
  Message message;            // kNone when notAnArchive
  std::uint32_t intact = 0;   // entries a salvaging read keeps
  std::uint32_t entries = 0;  // entries the header counts
};

// path: the file as the job opened it.
ArchiveRefusal ExplainArchiveRefusal(const std::string& path);
// The archive at the stream's current position, to the stream's end.
ArchiveRefusal ExplainArchiveRefusal(Stream& archive);

// The refusal without its offer of what --salvage would take, for a command
// that has no --salvage (browse, the page, which offers it in its own way);
// any other message as it is.
Message WithoutSalvageOffer(const Message& refusal);

}  // namespace marivent
