// Differential target: the archive's LZSS decoder against the literal
// ring-buffer reference decoder, on any input and output size. Output bytes,
// produced counts and consumed counts must agree. The input is also run
// through the archive writer's encoder, whose output must decode back to it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/lzss.h"
#include "archive/lzss_encode.h"
#include "fuzz_check.h"
#include "reference/lzss_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose the output size, so that the fast loop's
  // bounds and the ends of references meet the end of the output anywhere.
  if (size < 2) return 0;
  const std::uint8_t* src = data + 2;
  const auto srcSize = static_cast<std::uint32_t>(size - 2);
  // A larger output than the input can fill behaves as this one, and costs more.
  const auto dstSize = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(data[0] | (data[1] << 8), marivent::LzssMaxOutput(srcSize) + 1));

  // Exact sizes, so the sanitizer sees any byte written past the end.
  std::vector<std::uint8_t> expected(dstSize), actual(dstSize);
  std::uint32_t expectedConsumed = 0, actualConsumed = 0;
  const std::uint32_t expectedCount =
      marivent::LzssDecodeReference(expected.data(), dstSize, src, srcSize, &expectedConsumed);
  const std::uint32_t actualCount =
      marivent::LzssDecode(actual.data(), dstSize, src, srcSize, &actualConsumed);
  FUZZ_CHECK(actualCount == expectedCount && actualConsumed == expectedConsumed);
  // Only the bytes produced count: the fast decoder may use the rest of the
  // destination as scratch room.
  FUZZ_CHECK(expectedCount == 0 || std::memcmp(expected.data(), actual.data(), expectedCount) == 0);

  const std::vector<std::uint8_t> encoded = marivent::LzssEncode(std::span(src, srcSize));
  std::vector<std::uint8_t> decoded(srcSize);
  std::uint32_t encodedConsumed = 0;
  const std::uint32_t decodedCount =
      marivent::LzssDecode(decoded.data(), srcSize, encoded.data(),
                           static_cast<std::uint32_t>(encoded.size()), &encodedConsumed);
  FUZZ_CHECK(decodedCount == srcSize);
  FUZZ_CHECK(srcSize == 0 ||
             (std::memcmp(decoded.data(), src, srcSize) == 0 && encodedConsumed == encoded.size()));
  return 0;
}
