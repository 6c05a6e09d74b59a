#include "output/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>
#include <optional>

#include "core/checked.h"
#include "core/work_pool.h"
#include "output/deflate_compressors.h"
#include "output/deflate_join.h"
#include "output/zlib_memory.h"

namespace marivent {
namespace {

constexpr std::size_t kWindowSize = 32768;  // deflate's window: what a piece is primed with
constexpr int kWindowBits = 15;
// zlib's largest hash tables: a little smaller output than the default 8.
constexpr int kZlibMemLevel = 9;
constexpr std::uint8_t kZlibMethod = 0x78;  // deflate with a 32 KiB window
constexpr std::size_t kHeaderSize = 2;
constexpr std::size_t kAdlerSize = 4;
// What an empty stored block of a sync flush adds beyond deflateBound.
constexpr std::size_t kFlushSlack = 16;

enum PngFilter : std::uint8_t {
  kNone = 0,
  kSub = 1,
  kUp = 2,
  kAverage = 3,
  kPaeth = 4,
  kFilterCount = 5
};

enum class FilterRule {
  // Each row takes the filter whose bytes have the least entropy, by their
  // histogram: on photographs under noise it picks what the least sum of
  // signed bytes picks, and on fine grain it keeps Average where that sum
  // wanders to Up and Paeth, 6 % larger.
  kLeastEntropy,
  // Each group of kRowGroup rows takes the filter of least entropy of its
  // first row: a fifth of the filtering, for the fast levels, where it
  // would cost as much as the deflating; within 0.04 % of kLeastEntropy's
  // bytes on the benchmark's photographs, grain and flat artwork.
  kLeastEntropyByGroup,
  kNoFilter,  // every row unfiltered: often the best for palette indexes
};

constexpr std::size_t kRowGroup = 16;

inline int Magnitude(int v) { return v < 0 ? -v : v; }

inline std::uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = Magnitude(b - c);
  const int pb = Magnitude(a - c);
  const int pc = Magnitude(a + b - 2 * c);
  const int ab = pa <= pb ? a : b;
  const int minAb = pa <= pb ? pa : pb;
  return static_cast<std::uint8_t>(minAb <= pc ? ab : c);
}

inline std::uint8_t Predicted(PngFilter filter, int a, int b, int c) {
  switch (filter) {
    case kSub:
      return static_cast<std::uint8_t>(a);
    case kUp:
      return static_cast<std::uint8_t>(b);
    case kAverage:
      return static_cast<std::uint8_t>((a + b) / 2);
    case kPaeth:
      return PaethPredictor(a, b, c);
    default:
      return 0;
  }
}

// log2 in fixed point, by integers only, so that every platform picks the
// same filters: the rows' bytes must not depend on a maths library.
constexpr int kLog2FractionBits = 10;  // the table's step: 1/1024 of an octave
constexpr int kLog2Shift = 16;         // results in 1/65536 of a bit

// log2(1 + m / 1024) * 65536, rounded down: the squaring method, one bit of
// the result per squaring.
constexpr std::uint32_t Log2OfMantissa(std::uint32_t m) {
  constexpr int kPoint = 30;
  std::uint64_t x = (std::uint64_t{1024} + m) << (kPoint - kLog2FractionBits);
  std::uint32_t result = 0;
  for (int bit = kLog2Shift - 1; bit >= 0; --bit) {
    x = (x * x) >> kPoint;
    if (x >= std::uint64_t{2} << kPoint) {
      x >>= 1;
      result |= 1u << bit;
    }
  }
  return result;
}

struct Log2Table {
  std::uint32_t values[1u << kLog2FractionBits] = {};
  constexpr Log2Table() {
    for (std::uint32_t m = 0; m < (1u << kLog2FractionBits); ++m) values[m] = Log2OfMantissa(m);
  }
};
constexpr Log2Table kLog2Table;

// log2(count) * 65536 for count >= 1, within 1/1024 of an octave.
std::uint64_t FixedLog2(std::uint64_t count) {
  const int exponent = std::bit_width(count) - 1;
  const std::uint64_t mantissa = exponent >= kLog2FractionBits
                                     ? count >> (exponent - kLog2FractionBits)
                                     : count << (kLog2FractionBits - exponent);
  return (std::uint64_t{static_cast<std::uint32_t>(exponent)} << kLog2Shift) +
         kLog2Table.values[mantissa & ((1u << kLog2FractionBits) - 1)];
}

using Histogram = std::array<std::uint64_t, 256>;

// The sum over byte values of count * log2(count): a row of n bytes holds
// n * log2(n) minus this many bits of entropy, so the larger, the less.
std::uint64_t Concentration(const Histogram& histogram) {
  std::uint64_t sum = 0;
  for (const std::uint64_t count : histogram) {
    if (count != 0) sum += count * FixedLog2(count);
  }
  return sum;
}

// Writes row filtered by filter into out (n bytes; prior is the row above).
// Templated on the filter: this runs over every byte of every candidate, and
// vectorizes.
template <PngFilter filter>
void FilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp,
               std::uint8_t* out) {
  const std::size_t head = std::min(bpp, n);
  for (std::size_t i = 0; i < head; ++i)
    out[i] = static_cast<std::uint8_t>(row[i] - Predicted(filter, 0, prior[i], 0));
  for (std::size_t i = head; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(row[i] -
                                       Predicted(filter, row[i - bpp], prior[i], prior[i - bpp]));
  }
}

// Adds the byte values of n bytes to histogram. Four tables, summed at the
// end, so that a run of one value does not make each count wait for the
// one before.
void CountBytes(const std::uint8_t* bytes, std::size_t n, Histogram* histogram) {
  std::array<std::array<std::uint32_t, 256>, 4> counts = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[0][bytes[i]];
    ++counts[1][bytes[i + 1]];
    ++counts[2][bytes[i + 2]];
    ++counts[3][bytes[i + 3]];
  }
  for (; i < n; ++i) ++counts[0][bytes[i]];
  for (std::size_t v = 0; v < 256; ++v)
    (*histogram)[v] += std::uint64_t{counts[0][v]} + counts[1][v] + counts[2][v] + counts[3][v];
}

using RowFilterFunction = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t,
                                   std::size_t, std::uint8_t*);
constexpr RowFilterFunction kFilterFunctions[kFilterCount] = {
    FilterRow<kNone>, FilterRow<kSub>, FilterRow<kUp>, FilterRow<kAverage>, FilterRow<kPaeth>};

// Produces bytes of the filtered image (each row's filter byte, then the row)
// from any offset, one row at a time: a piece filters only the rows it
// covers, so no copy of the whole image is made.
class RowFilter {
 public:
  RowFilter(const PngRows& rows, FilterRule rule) : rows_(rows), rule_(rule) {}

  bool Init() {
    const std::size_t n = rows_.rowBytes;
    // The current and prior rows, a group's first row and its prior, and a
    // line for each filter.
    scratch_ = AllocBlock(n * 4 + (n + 1) * kFilterCount);
    return static_cast<bool>(scratch_);
  }

  // Copies filtered bytes [begin, end) to out.
  void Produce(std::uint64_t begin, std::uint64_t end, std::uint8_t* out) {
    const std::uint64_t line = rows_.rowBytes + 1;
    while (begin < end) {
      const std::uint64_t row = begin / line;
      const std::uint8_t* filtered = FilteredRow(static_cast<std::size_t>(row));
      const std::uint64_t from = begin - row * line;
      const std::uint64_t count = std::min(end - begin, line - from);
      MemCopy(out, filtered + from, static_cast<std::size_t>(count));
      out += count;
      begin += count;
    }
  }

 private:
  // The row as PNG holds it: red before blue.
  void LoadRow(std::size_t r, std::uint8_t* out) const {
    const std::uint8_t* source = rows_.rows[r];
    const std::size_t n = rows_.rowBytes;
    if (!rows_.swapRedBlue) {
      MemCopy(out, source, n);
      return;
    }
    const std::size_t step = rows_.pixelBytes;
    for (std::size_t i = 0; i + step <= n; i += step) {
      out[i] = source[i + 2];
      out[i + 1] = source[i + 1];
      out[i + 2] = source[i];
      if (step == 4) out[i + 3] = source[i + 3];
    }
  }

  // The filter byte and the filtered row r; valid until the next call.
  const std::uint8_t* FilteredRow(std::size_t r) {
    if (r == cachedRow_) return best_;
    const std::size_t n = rows_.rowBytes;
    if (current_ == nullptr) {
      current_ = scratch_.get();
      prior_ = current_ + n;
    }
    // Rows come in order: the last one loaded is the next one's prior row.
    if (cachedRow_ != SIZE_MAX && r == cachedRow_ + 1) {
      std::swap(current_, prior_);
    } else if (r == 0) {
      MemFill(prior_, 0, n);
    } else {
      LoadRow(r - 1, prior_);
    }
    LoadRow(r, current_);
    const std::uint8_t* current = current_;
    const std::uint8_t* prior = prior_;
    if (rule_ == FilterRule::kNoFilter) {
      best_ = Line(kNone);
      best_[0] = kNone;
      MemCopy(best_ + 1, current, n);
    } else if (rule_ == FilterRule::kLeastEntropy) {
      best_ = Line(LeastEntropyFilter(current, prior));
    } else {
      // The group's filter is its first row's, whichever piece that row
      // falls in: a piece may begin within a group.
      const std::size_t group = r - r % kRowGroup;
      if (group == r) {
        groupFilter_ = LeastEntropyFilter(current, prior);
      } else if (group != groupRow_) {
        std::uint8_t* first = scratch_.get() + 2 * n;
        std::uint8_t* firstPrior = first + n;
        LoadRow(group, first);
        if (group == 0) {
          MemFill(firstPrior, 0, n);
        } else {
          LoadRow(group - 1, firstPrior);
        }
        groupFilter_ = LeastEntropyFilter(first, firstPrior);
        Filter(groupFilter_, current, prior);
      } else {
        Filter(groupFilter_, current, prior);
      }
      groupRow_ = group;
      best_ = Line(groupFilter_);
    }
    cachedRow_ = r;
    return best_;
  }

  // The line of filter f among the candidates.
  std::uint8_t* Line(int f) {
    return scratch_.get() + 4 * rows_.rowBytes + static_cast<std::size_t>(f) * (rows_.rowBytes + 1);
  }

  void Filter(int f, const std::uint8_t* current, const std::uint8_t* prior) {
    std::uint8_t* line = Line(f);
    line[0] = static_cast<std::uint8_t>(f);
    kFilterFunctions[f](current, prior, rows_.rowBytes, rows_.pixelBytes, line + 1);
  }

  // Filters the row every way, leaving each in its line, and answers the
  // filter of least entropy (the first of them on a tie).
  int LeastEntropyFilter(const std::uint8_t* current, const std::uint8_t* prior) {
    std::uint64_t bestConcentration = 0;
    int best = kNone;
    for (int f = kNone; f < kFilterCount; ++f) {
      Filter(f, current, prior);
      Histogram histogram = {};
      CountBytes(Line(f) + 1, rows_.rowBytes, &histogram);
      const std::uint64_t concentration = Concentration(histogram);
      if (f == kNone || concentration > bestConcentration) {
        bestConcentration = concentration;
        best = f;
      }
    }
    return best;
  }

  const PngRows& rows_;
  FilterRule rule_;
  MemBlock<> scratch_;
  std::uint8_t* current_ = nullptr;
  std::uint8_t* prior_ = nullptr;
  std::uint8_t* best_ = nullptr;
  std::size_t cachedRow_ = SIZE_MAX;
  std::size_t groupRow_ = SIZE_MAX;  // the first row of the group groupFilter_ is for
  int groupFilter_ = kNone;
};

// Filtered rows hold small values of no pattern, which zlib's filtered
// strategy codes better; unfiltered rows take the default.
int Strategy(FilterRule rule) {
  return rule == FilterRule::kNoFilter ? Z_DEFAULT_STRATEGY : Z_FILTERED;
}

// One piece of the stream: its deflated bytes and the Adler-32 of its input.
struct Piece {
  MemBlock<> deflated;
  std::size_t size = 0;
  uLong adler = 0;
  std::size_t inputSize = 0;
  bool ok = false;
};

// The piece's deflated bytes, ended on a byte boundary unless it is the
// last. input holds the dictionary, then the piece.
bool ZlibPiece(const DeflateEngine& engine, FilterRule rule, const std::uint8_t* input,
               std::size_t dictionarySize, std::size_t inputSize, bool last, Piece* piece) {
  z_stream z = {};
  UseMemAlloc(&z);
  if (deflateInit2(&z, engine.level, Z_DEFLATED, -kWindowBits, kZlibMemLevel, Strategy(rule)) !=
      Z_OK)
    return false;
  bool ok = true;
  if (dictionarySize != 0)
    ok = deflateSetDictionary(&z, input, static_cast<uInt>(dictionarySize)) == Z_OK;
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(inputSize)) + kFlushSlack;
  piece->deflated = AllocBlock(bound);
  if (ok && piece->deflated) {
    z.next_in = const_cast<std::uint8_t*>(input + dictionarySize);
    z.avail_in = static_cast<uInt>(inputSize);
    z.next_out = piece->deflated.get();
    z.avail_out = static_cast<uInt>(bound);
    // The last piece ends the deflate stream; the others end on a byte
    // boundary, so that the next piece's bytes follow on.
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0 && z.avail_out != 0;
    piece->size = bound - z.avail_out;
  } else {
    ok = false;
  }
  deflateEnd(&z);
  return ok;
}

// libdeflate always ends its output with a final block: every piece but the
// last is rewritten to continue.
bool LibdeflatePiece(const DeflateEngine& engine, const std::uint8_t* input, std::size_t inputSize,
                     bool last, Piece* piece) {
  const HeldCompressor held(engine.level);
  libdeflate_compressor* compressor = held.get();
  if (compressor == nullptr) return false;
  const std::size_t bound =
      libdeflate_deflate_compress_bound(compressor, inputSize) + kContinueSlack;
  piece->deflated = AllocBlock(bound);
  if (!piece->deflated) return false;
  piece->size = libdeflate_deflate_compress(compressor, input, inputSize, piece->deflated.get(),
                                            bound - kContinueSlack);
  if (piece->size == 0) return false;
  return last || ContinueDeflateStream(piece->deflated.get(), &piece->size, inputSize);
}

bool DeflatePiece(const PngRows& rows, FilterRule rule, const DeflateEngine& engine,
                  std::uint64_t total, std::size_t index, Piece* piece) {
  const std::uint64_t begin = std::uint64_t{index} * engine.pieceSize;
  const std::uint64_t end = std::min<std::uint64_t>(total, begin + engine.pieceSize);
  const bool zlib = engine.library == DeflateLibrary::kZlib;
  const std::uint64_t primed = zlib ? std::min<std::uint64_t>(begin, kWindowSize) : 0;
  const auto dictionarySize = static_cast<std::size_t>(primed);
  const auto inputSize = static_cast<std::size_t>(end - begin);
  const bool last = end == total;

  RowFilter filter(rows, rule);
  MemBlock<> input = AllocBlock(dictionarySize + inputSize);
  if (!filter.Init() || !input) return false;
  filter.Produce(begin - primed, end, input.get());

  const bool ok =
      zlib ? ZlibPiece(engine, rule, input.get(), dictionarySize, inputSize, last, piece)
           : LibdeflatePiece(engine, input.get() + dictionarySize, inputSize, last, piece);
  if (!ok) return false;
  piece->inputSize = inputSize;
  // libdeflate's Adler-32: the same value as zlib's, several times faster.
  piece->adler = libdeflate_adler32(1, input.get() + dictionarySize, inputSize);
  piece->ok = true;
  return true;
}

// Levels 1-4 (libdeflate's greedy parsers) deflate about as fast as every
// row is filtered five ways: there the filters are chosen by groups of rows.
FilterRule AdaptiveRule(int level) {
  constexpr int kLastFastLevel = 4;
  return level >= 1 && level <= kLastFastLevel ? FilterRule::kLeastEntropyByGroup
                                               : FilterRule::kLeastEntropy;
}

std::uint8_t LevelFlags(int level) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  if (level < 2) return 0;
  if (level < 6) return 1;
  return level == 6 ? 2 : 3;
}

}  // namespace

// Measured on the benchmark's 2048 x 2048 bitmaps (png_timing engines, and
// the extraction of bench/table_bench.sh's ten): libdeflate's levels 1-8
// give smaller output than zlib's same levels on the whole set, in a third to
// two thirds of the CPU time. Against zlib 9, its 10 gives 1 % less in 0.38
// of the CPU-seconds (compressors kept, filters vectorized); 11 0.11 % less
// again in 0.45, 24 % more time for almost nothing and too near half of
// zlib's to keep below it under load; 12 0.02 % less than 11 in 0.49. Pieces
// of 1 MiB lose 0.2 % to a single stream, where 256 KiB lose 0.9 % at level
// 10. Level 0 stays zlib's stored blocks.
DeflateEngine EngineForLevel(int level) {
  constexpr std::size_t kLibdeflatePiece = 1024 * 1024;
  constexpr int kDefaultLevel = 6;
  constexpr int kSmallestAffordable = 10;
  if (level == 0) return {DeflateLibrary::kZlib, 0, DeflateEngine{}.pieceSize};
  if (level < 0 || level > 9) level = kDefaultLevel;
  return {DeflateLibrary::kLibdeflate, level == 9 ? kSmallestAffordable : level, kLibdeflatePiece};
}

namespace {

// zlib's state at memory level 9, made for each piece: its hash tables,
// window and pending buffer.
constexpr std::uint64_t kZlibStateMemory = 1024 * 1024;

}  // namespace

std::uint64_t DeflateRowsMemory(std::uint64_t rows, std::uint64_t rowBytes, bool palette, int level,
                                unsigned threads) {
  const DeflateEngine engine = EngineForLevel(level);
  const std::uint64_t total = rows * (rowBytes + 1);
  const std::uint64_t pieces = (total + engine.pieceSize - 1) / engine.pieceSize;
  const std::uint64_t rules = palette ? 2 : 1;
  // Either library's bound: the input, a few bytes a block, the joining slack.
  const std::uint64_t deflated = total + total / 256 + pieces * (64 + kContinueSlack);
  const std::uint64_t state = engine.library == DeflateLibrary::kZlib ? kZlibStateMemory : 0;
  const std::uint64_t piece =
      kWindowSize + engine.pieceSize + (rowBytes + 1) * (2 + kFilterCount) + state;
  const std::uint64_t inFlight = std::min<std::uint64_t>(pieces * rules, std::max(threads, 1u));
  return rules * deflated + inFlight * piece + pieces * rules * sizeof(Piece);
}

std::uint64_t DeflateCompressorsMemory(int level, unsigned threads) {
  const DeflateEngine engine = EngineForLevel(level);
  if (engine.library != DeflateLibrary::kLibdeflate) return 0;
  return std::uint64_t{threads} * CompressorMemory(engine.level);
}

bool DeflateRows(const PngRows& rows, int level, ZlibStream* out) {
  return DeflateRowsWith(rows, level, EngineForLevel(level), out);
}

bool DeflateRowsWith(const PngRows& rows, int level, const DeflateEngine& engine, ZlibStream* out) {
  if (engine.pieceSize == 0 || engine.pieceSize > UINT_MAX) return false;
  if (out == nullptr || rows.rows.empty() || rows.rowBytes == 0 || rows.pixelBytes == 0)
    return false;
  if (rows.swapRedBlue && rows.pixelBytes != 3 && rows.pixelBytes != 4) return false;
  const std::optional<std::uint64_t> total =
      CheckedMul<std::uint64_t>(rows.rows.size(), std::uint64_t{rows.rowBytes} + 1);
  if (!total) return false;
  const std::uint64_t pieceCount64 = (*total + engine.pieceSize - 1) / engine.pieceSize;
  if (pieceCount64 > SIZE_MAX / 2) return false;
  const auto pieceCount = static_cast<std::size_t>(pieceCount64);

  const FilterRule rules[] = {AdaptiveRule(level), FilterRule::kNoFilter};
  try {
    std::vector<Piece> pieces(pieceCount * (rows.palette ? 2 : 1));
    const auto deflate = [&](std::size_t rule, std::size_t index) {
      DeflatePiece(rows, rules[rule], engine, *total, index, &pieces[rule * pieceCount + index]);
    };
    // Palette rows: both rules deflate the first piece, and the image takes
    // the one whose piece is the shorter (the first on a tie). An image of one
    // piece is so compared whole; a larger one, compared on its first piece,
    // deflates the rest once, not twice.
    std::size_t chosen = 0;
    if (rows.palette) {
      RunTasks(2, [&](std::size_t rule) { deflate(rule, 0); });
      // One failed piece fails the image, whichever rule it was for.
      if (!pieces[0].ok || !pieces[pieceCount].ok) return false;
      if (pieces[pieceCount].size < pieces[0].size) chosen = 1;
    }
    const std::size_t first = rows.palette ? 1 : 0;
    RunTasks(pieceCount - first, [&](std::size_t task) { deflate(chosen, first + task); });
    for (std::size_t i = 0; i < pieceCount; ++i) {
      if (!pieces[chosen * pieceCount + i].ok) return false;
    }

    ZlibStream stream;
    MemBlock<> header = AllocBlock(kHeaderSize);
    MemBlock<> trailer = AllocBlock(kAdlerSize);
    if (!header || !trailer) return false;
    const std::uint8_t flags = static_cast<std::uint8_t>(LevelFlags(level) << 6);
    header[0] = kZlibMethod;
    header[1] = static_cast<std::uint8_t>(flags + 31 - (kZlibMethod * 256 + flags) % 31);
    uLong adler = 0;
    stream.blocks.push_back(std::move(header));
    stream.sizes.push_back(kHeaderSize);
    for (std::size_t i = 0; i < pieceCount; ++i) {
      Piece& piece = pieces[chosen * pieceCount + i];
      adler = i == 0 ? piece.adler
                     : adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.inputSize));
      stream.blocks.push_back(std::move(piece.deflated));
      stream.sizes.push_back(piece.size);
    }
    for (int b = 0; b < 4; ++b) trailer[b] = static_cast<std::uint8_t>(adler >> (24 - 8 * b));
    stream.blocks.push_back(std::move(trailer));
    stream.sizes.push_back(kAdlerSize);
    for (std::size_t size : stream.sizes) stream.total += size;
    *out = std::move(stream);
    return true;
  } catch (const std::bad_alloc&) {
    CountAllocFailure();
    return false;
  }
}

}  // namespace marivent
