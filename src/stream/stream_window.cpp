/*
 * Works out which bytes of a stream a reader gets: ResolveWindow yields a position and a length,
 * which WindowInMemory turns into a span over a readable memory stream's own block.
 */
#include "stream/stream_window.h"

#include "stream/memory_stream.h"

namespace marivent {

WindowStatus ResolveWindow(Stream& source, std::uint64_t requested, std::uint64_t* position,
                           std::uint64_t* window) {
  std::uint64_t size = 0;
  if (!source.GetSize(&size) || !source.Tell(position)) return WindowStatus::kUnreadable;
  // Checked before the unsigned subtraction: position 12 in 10 bytes would otherwise wrap to a
  // huge rest.
  if (*position > size) return WindowStatus::kBeyondEnd;
  const std::uint64_t rest = size - *position;
  *window = requested == kRestOfStream || requested > rest ? rest : requested;
  return WindowStatus::kOk;
}

bool SeekToPosition(Stream& source, std::uint64_t position) {
  // A larger position would turn negative in the cast, so it is refused first.
  return position <= INT64_MAX && source.Seek(static_cast<std::int64_t>(position), kSeekBegin);
}

std::optional<std::span<const std::uint8_t>> WindowInMemory(Stream& source, std::uint64_t position,
                                                            std::uint64_t window) {
  const auto* memory = dynamic_cast<const MemoryStream*>(&source);
  if (memory == nullptr || !memory->Readable()) return std::nullopt;
  const std::span<const std::uint8_t> contents = memory->Contents();
  // Subtracts because position + window could wrap; with 10 bytes and position 4, a window of 6
  // fits and 7 does not.
  if (position > contents.size() || window > contents.size() - position) return std::nullopt;
  return contents.subspan(static_cast<std::size_t>(position), static_cast<std::size_t>(window));
}

}  // namespace marivent
