// Why an index that the reader refused was refused, for a front end to say
// what is wrong with the file: it is no archive at all (its header does not
// hold an index that fits the file), it is cut short (entries lie past its
// end), or some index entries are invalid. The strict reading stays as strict
// as it is; this only explains a refusal, by what a salvaging read
// (IndexReading::kSalvage) refuses of it.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/stream.h"

namespace marivent {

struct ArcDiagnosis {
  enum class Verdict {
    kNotAnArchive,  // no entry count, or an index larger than the file
    kTruncated,     // every fault is data running past the file's end
    kBadEntries,    // index entries with invalid fields (names, offsets)
    kInconsistent,  // each entry is valid alone, the whole is not (overlaps, unused bytes)
    kUnreadable,    // the stream failed, or memory ran out
  };
  Verdict verdict = Verdict::kNotAnArchive;
  std::uint32_t entryCount = 0;    // as the header says
  std::uint64_t needed = 0;        // bytes the index says the archive takes
  std::uint64_t length = 0;        // bytes there are
  std::vector<std::uint32_t> bad;  // index positions of the faulty entries
  std::uint32_t intact = 0;        // entries a salvaging read keeps
};

// Reads the header and index of the archive at the stream's current position
// (length bytes; kRestOfStream: to the end). The position is left unspecified.
ArcDiagnosis DiagnoseArchive(Stream& stream, std::uint64_t length);

}  // namespace marivent
