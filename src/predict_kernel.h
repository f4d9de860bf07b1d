// Prediction pass, in plain C++ (no R): each case leaves a tree at the first
// cue that takes it.
#ifndef ZOROZE_PREDICT_KERNEL_H
#define ZOROZE_PREDICT_KERNEL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cue_test.h"

namespace zoroze {
namespace predict {

enum class Kind { compare, lookup, all };

// How one cue tests a case. Columns are read in place.
// compare: `real` (NaN missing) or `ints` (R's NA_integer_ missing) against
//   split; a missing value is taken when `missing` is set.
// lookup: `ints` holds codes, taken when 1 <= code <= table_size and
//   table[code - 1] is set; with logical_codes `ints` is an R logical, FALSE
//   reading as code 1 and TRUE as code 2. NA is taken when `missing` is set.
// all: every case.
struct Cue {
  Kind kind = Kind::all;
  Test test = Test::le;
  double split = 0;
  const double* real = nullptr;
  const int* ints = nullptr;
  bool logical_codes = false;
  const std::uint8_t* table = nullptr;
  std::size_t table_size = 0;
  bool missing = false;
};

// level[i] = the 1-based position of the first cue that takes case i, 0 when
// none does. Cases go in blocks; the result does not depend on threads.
void exit_levels(const std::vector<Cue>& cues, std::size_t n, int* level, int threads);

// The levels of the m cases from case `start` on, level[0..m): one block of
// exit_levels(), for a kernel that reads the same columns in its own pass.
void block_exit_levels(const std::vector<Cue>& cues, std::size_t start, std::size_t m, int* level);

// As exit_levels(), but each case gets the value of its exit instead,
// out[c * n + i] = table[c * table_size + level] for each of the `columns`
// columns of the table, written block by block while the block's levels are
// in cache: no level vector of all cases. table_size must exceed cues.size().
template <class T>
void exit_table(const std::vector<Cue>& cues, std::size_t n, const T* table, std::size_t table_size,
                std::size_t columns, T* out, int threads);

// out[i] = table[level[i]]: a value per exit (the predicted class code, the
// share of positive cases) for every case. Returns false, with `out` not
// fully written, when a level is outside 0..table_size-1.
template <class T>
bool exit_values(const int* level, std::size_t n, const T* table, std::size_t table_size, T* out,
                 int threads);

}  // namespace predict
}  // namespace zoroze

#include "parallel.h"

namespace zoroze {
namespace predict {

template <class T>
bool exit_values(const int* level, std::size_t n, const T* table, std::size_t table_size, T* out,
                 int threads) {
  constexpr std::size_t kChunk = 1 << 16;
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<unsigned char> bad(chunks, 0);  // one flag per chunk: no shared writes
  parallel_blocks(chunks, threads, [&](std::size_t c) {
    const std::size_t end = std::min(n, (c + 1) * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i) {
      const unsigned int l = static_cast<unsigned int>(level[i]);  // negative: out of range
      if (l >= table_size) {
        bad[c] = 1;
        return;
      }
      out[i] = table[l];
    }
  });
  for (unsigned char b : bad) {
    if (b) return false;
  }
  return true;
}

}  // namespace predict
}  // namespace zoroze

#endif
