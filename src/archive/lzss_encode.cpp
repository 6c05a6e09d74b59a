#include "archive/lzss_encode.h"

#include <algorithm>

#include "archive/lzss.h"

namespace marivent {
namespace {

constexpr std::uint32_t kHashBits = 15;
constexpr std::uint32_t kHashMask = (1u << kHashBits) - 1;
constexpr std::uint32_t kWindowMask = kLzssWindowSize - 1;
// How many earlier positions of the same hash are tried; enough to find
// nearly every long match in picture data without slowing down on runs.
constexpr int kMaxChain = 48;
constexpr std::int64_t kNone = -1;

struct Match {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
};

// Positions are indices into text: the decoder's initial window of zeros
// followed by the data, so a match may reach back into the zeros.
class MatchFinder {
 public:
  explicit MatchFinder(const std::vector<std::uint8_t>& text)
      : text_(text), head_(std::size_t{1} << kHashBits, kNone), prev_(kLzssWindowSize, kNone) {}

  void Insert(std::int64_t position) {
    if (position + 2 >= static_cast<std::int64_t>(text_.size())) return;
    const std::uint32_t hash = Hash(position);
    prev_[static_cast<std::size_t>(position) & kWindowMask] = head_[hash];
    head_[hash] = position;
  }

  Match Find(std::int64_t position) const {
    Match best;
    const auto end = static_cast<std::int64_t>(text_.size());
    const auto limit =
        static_cast<std::uint32_t>(std::min<std::int64_t>(kLzssMaxMatch, end - position));
    if (limit < kLzssMinMatch) return best;
    const std::uint8_t* here = text_.data() + position;
    std::int64_t candidate = head_[Hash(position)];
    for (int chain = 0; chain < kMaxChain && candidate != kNone; ++chain) {
      const std::int64_t distance = position - candidate;
      if (distance <= 0 || distance > static_cast<std::int64_t>(kLzssWindowSize)) break;
      const std::uint8_t* there = text_.data() + candidate;
      // best.length < limit here; a candidate that differs there cannot be longer.
      if (there[best.length] == here[best.length]) {
        std::uint32_t length = 0;
        while (length < limit && there[length] == here[length]) ++length;
        if (length > best.length) {
          best = {length, static_cast<std::uint32_t>(distance)};
          if (length == limit) break;
        }
      }
      const std::int64_t next = prev_[static_cast<std::size_t>(candidate) & kWindowMask];
      if (next >= candidate) break;  // the slot was reused by a newer position
      candidate = next;
    }
    if (best.length < kLzssMinMatch) best = Match();
    return best;
  }

 private:
  std::uint32_t Hash(std::int64_t position) const {
    const std::uint8_t* p = text_.data() + position;
    return ((static_cast<std::uint32_t>(p[0]) << 10) ^ (static_cast<std::uint32_t>(p[1]) << 5) ^
            p[2]) &
           kHashMask;
  }

  const std::vector<std::uint8_t>& text_;
  std::vector<std::int64_t> head_;
  std::vector<std::int64_t> prev_;
};

// Collects items into groups of a flag byte and up to eight items.
class GroupWriter {
 public:
  explicit GroupWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void Literal(std::uint8_t byte) {
    StartItem(true);
    out_.push_back(byte);
  }

  void Reference(std::uint32_t windowPosition, std::uint32_t length) {
    StartItem(false);
    out_.push_back(static_cast<std::uint8_t>(windowPosition & 0xFF));
    out_.push_back(
        static_cast<std::uint8_t>(((windowPosition >> 4) & 0xF0) | (length - kLzssMinMatch)));
  }

 private:
  void StartItem(bool literal) {
    if (bit_ == 8) {
      flagIndex_ = out_.size();
      out_.push_back(0);
      bit_ = 0;
    }
    if (literal) out_[flagIndex_] = static_cast<std::uint8_t>(out_[flagIndex_] | (1u << bit_));
    ++bit_;
  }

  std::vector<std::uint8_t>& out_;
  std::size_t flagIndex_ = 0;
  int bit_ = 8;
};

}  // namespace

std::vector<std::uint8_t> LzssEncode(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  if (data.empty()) return out;
  out.reserve(data.size() + data.size() / 8 + 16);

  std::vector<std::uint8_t> text(kLzssWindowSize + data.size(), 0);
  std::copy(data.begin(), data.end(), text.begin() + kLzssWindowSize);
  MatchFinder finder(text);
  for (std::int64_t p = 0; p < static_cast<std::int64_t>(kLzssWindowSize); ++p) finder.Insert(p);

  GroupWriter writer(out);
  const auto end = static_cast<std::int64_t>(text.size());
  std::int64_t position = kLzssWindowSize;
  Match match = finder.Find(position);
  while (position < end) {
    // One step of lazy matching: a longer match one byte later is worth a literal.
    Match next;
    if (match.length != 0 && match.length < kLzssMaxMatch && position + 1 < end) {
      finder.Insert(position);
      next = finder.Find(position + 1);
      if (next.length > match.length) {
        writer.Literal(text[static_cast<std::size_t>(position)]);
        ++position;
        match = next;
        continue;
      }
    } else {
      finder.Insert(position);
    }
    std::uint32_t advance = 1;
    if (match.length == 0) {
      writer.Literal(text[static_cast<std::size_t>(position)]);
    } else {
      // The decoder writes output byte k at ring index 4078 + k.
      const std::int64_t outputIndex = position - kLzssWindowSize;
      const auto windowPosition = static_cast<std::uint32_t>(
          (kLzssFirstWriteIndex + outputIndex - match.distance) & kWindowMask);
      writer.Reference(windowPosition, match.length);
      advance = match.length;
    }
    for (std::uint32_t k = 1; k < advance; ++k) finder.Insert(position + k);
    position += advance;
    match = position < end ? finder.Find(position) : Match();
  }
  return out;
}

}  // namespace marivent
