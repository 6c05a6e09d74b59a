/*
 * Checks that separately compressed deflate pieces can be joined into one stream. Sample makes
 * repeatable input and Compress turns it into a whole raw stream. ContinueDeflateStream then
 * alters each piece but the last so that another can follow, and Inflate, using zlib as an
 * independent decoder, must give back the concatenated input. A second test feeds it data that is
 * not one whole stream and expects a refusal that changes nothing.
 */
#include "output/deflate_join.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace marivent {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes of a chosen kind: runs (long matches), noise (stored blocks at any
// level), or text-like (Huffman blocks of both kinds).
Bytes Sample(const std::string& kind, std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    if (kind == "runs") {
      bytes[i] = static_cast<std::uint8_t>((i / 97) % 5);
    } else if (kind == "noise") {
      bytes[i] = static_cast<std::uint8_t>(state >> 24);
    } else {
      // The literal has 11 characters before its terminator, so the index 0 to 10 never picks the
      // zero byte.
      bytes[i] = static_cast<std::uint8_t>("abcdefgh  \n"[(state >> 24) % 11]);
    }
  }
  return bytes;
}

Bytes Compress(const Bytes& input, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, input.size()) + kContinueSlack);
  // The slack is held back from the capacity given to libdeflate. A result of 0 means the output
  // did not fit; it leaves the vector empty, which the caller asserts against.
  const std::size_t size = libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                                       out.data(), out.size() - kContinueSlack);
  libdeflate_free_compressor(compressor);
  out.resize(size);
  return out;
}

// The raw deflate stream inflated; empty unless it ends with its final block
// exactly at its last byte.
Bytes Inflate(const Bytes& stream, std::size_t expected) {
  // The spare byte lets a stream that inflates to one byte too many show up as a size mismatch.
  Bytes out(expected + 1);
  z_stream z = {};
  // Negative window bits select raw deflate, with no zlib header or checksum, and a 32 KiB window.
  if (inflateInit2(&z, -15) != Z_OK) return {};
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  // A piece still marked final in the middle would end inflation early and leave input unread, so
  // both conditions are needed.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : Bytes{};
}

TEST(DeflateJoinTest, ContinuedPiecesInflateAsOneStream) {
  // Piece sizes: empty, one byte, and sizes that make libdeflate end its
  // blocks at different bit offsets.
  for (const std::string kind : {"runs", "noise", "text"}) {
    for (int level : {0, 1, 6, 10, 12}) {
      for (std::size_t size : {0u, 1u, 3u, 1000u, 70000u}) {
        SCOPED_TRACE(kind + " level " + std::to_string(level) + " size " + std::to_string(size));
        Bytes joined;
        Bytes expected;
        for (std::uint32_t piece = 0; piece < 3; ++piece) {
          // The piece number also varies the length: size 0 gives pieces of 0, 1 and 2 bytes.
          const Bytes input = Sample(kind, size + piece, piece);
          Bytes deflated = Compress(input, level);
          ASSERT_FALSE(deflated.empty());
          // The last piece keeps its final block, which ends the joined stream.
          if (piece < 2) {
            std::size_t length = deflated.size();
            // The call may write past the stream's end, so the slack must exist first; length then
            // says how much to keep.
            deflated.resize(length + kContinueSlack);
            ASSERT_TRUE(ContinueDeflateStream(deflated.data(), &length, input.size()));
            deflated.resize(length);
          }
          joined.insert(joined.end(), deflated.begin(), deflated.end());
          expected.insert(expected.end(), input.begin(), input.end());
        }
        EXPECT_EQ(Inflate(joined, expected.size()), expected);
      }
    }
  }
}

TEST(DeflateJoinTest, RefusesWhatIsNotOneWholeStream) {
  const Bytes input = Sample("text", 5000, 7);
  const Bytes deflated = Compress(input, 6);
  const struct {
    std::string name;
    Bytes bytes;
    std::size_t inflated;
  } cases[] = {
      {"cut short", Bytes(deflated.begin(), deflated.end() - 3), input.size()},
      {"bytes after its end",
       [&] {
         Bytes b = deflated;
         b.push_back(0);
         return b;
       }(),
       input.size()},
      {"another inflated size", deflated, input.size() - 1},
      {"not deflate", Bytes(100, 0xFF), 100},
      {"empty", Bytes{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = c.bytes;
    data.resize(data.size() + kContinueSlack);
    // Taken after the padding, so the comparison covers the slack bytes too.
    const Bytes before = data;
    std::size_t size = c.bytes.size();
    EXPECT_FALSE(ContinueDeflateStream(data.data(), &size, c.inflated));
    EXPECT_EQ(data, before);
    EXPECT_EQ(size, c.bytes.size());
  }
}

}  // namespace
}  // namespace marivent
