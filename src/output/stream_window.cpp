/*
 * Measures what is left between position and size and caps the request by it: size 100, position
 * 40, request 80 gives 60; position 100 gives 0, still kOk.
 */
#include "output/stream_window.h"

namespace marivent {

WindowStatus ResolveWindow(Stream& source, std::uint64_t requested, std::uint64_t* position, std::uint64_t* window) {
  std::uint64_t size = 0;
  if (!source.GetSize(&size) || !source.Tell(position)) return WindowStatus::kUnreadable;
  if (*position > size) return WindowStatus::kBeyondEnd;
  const std::uint64_t rest = size - *position;
  *window = requested == kRestOfStream || requested > rest ? rest : requested;
  return WindowStatus::kOk;
}

}  // namespace marivent
