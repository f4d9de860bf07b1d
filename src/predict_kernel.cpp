// Prediction kernel: per block of cases, every cue in turn marks the cases it
// takes among those no earlier cue took.
#include "predict_kernel.h"

#include <algorithm>
#include <climits>

#include "parallel.h"

namespace zoroze {
namespace predict {
namespace {

constexpr int kNA = INT_MIN;  // R's NA for logical and integer vectors
constexpr std::size_t kBlock = 4096;  // the block's levels stay in L1 across cues

// GCC vectorises only the cheapest loops at R's usual -O2; these are worth its
// full cost model.
#if defined(__GNUC__) && !defined(__clang__)
#define ZOROZE_HOT_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define ZOROZE_HOT_LOOP
#endif

// Gives `value` to the cases of the block still without a level that take(j)
// accepts; returns how many are still without one. Branch-free.
template <class Take>
ZOROZE_HOT_LOOP std::size_t mark(int* __restrict level, std::size_t m, int value, Take take) {
  std::size_t left = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const int hit = (level[j] == 0) & static_cast<int>(take(j));
    level[j] |= -hit & value;
    left += level[j] == 0;
  }
  return left;
}

// A missing value: NaN for doubles, R's NA for integers and logicals.
template <class T>
inline bool is_missing(T v) {
  if constexpr (sizeof(T) == sizeof(double)) {
    return v != v;
  } else {
    return v == static_cast<T>(kNA);
  }
}

template <class T>
std::size_t mark_compare(const T* x, const Cue& c, int* level, std::size_t m, int value) {
  const double s = c.split;
  if (c.missing) {
    // the test, or a missing value
    switch (c.test) {
      case Test::le:
        return mark(level, m, value, [=](std::size_t j) { return is_missing(x[j]) | (static_cast<double>(x[j]) <= s); });
      case Test::ge:
        return mark(level, m, value, [=](std::size_t j) { return is_missing(x[j]) | (static_cast<double>(x[j]) >= s); });
      case Test::eq:
        return mark(level, m, value, [=](std::size_t j) { return is_missing(x[j]) | (static_cast<double>(x[j]) == s); });
    }
    return m;
  }
  // An integer NA is never taken; a double NaN fails every comparison anyway.
  auto known = [x](std::size_t j) { return sizeof(T) == sizeof(double) || x[j] != static_cast<T>(kNA); };
  switch (c.test) {
    case Test::le:
      return mark(level, m, value, [=](std::size_t j) { return known(j) & (static_cast<double>(x[j]) <= s); });
    case Test::ge:
      return mark(level, m, value, [=](std::size_t j) { return known(j) & (static_cast<double>(x[j]) >= s); });
    case Test::eq:
      return mark(level, m, value, [=](std::size_t j) { return known(j) & (static_cast<double>(x[j]) == s); });
  }
  return m;
}

std::size_t mark_cue(const Cue& c, std::size_t start, int* level, std::size_t m, int value) {
  switch (c.kind) {
    case Kind::all:
      return mark(level, m, value, [](std::size_t) { return true; });
    case Kind::compare:
      return c.real ? mark_compare(c.real + start, c, level, m, value)
                    : mark_compare(c.ints + start, c, level, m, value);
    case Kind::lookup: {
      const int* code = c.ints + start;
      const std::uint8_t* table = c.table;
      if (c.logical_codes) {
        // FALSE is code 1, TRUE (any other value but NA) code 2
        const bool on_false = c.table_size >= 1 && table[0];
        const bool on_true = c.table_size >= 2 && table[1];
        const bool on_na = c.missing;
        return mark(level, m, value, [=](std::size_t j) {
          return code[j] == kNA ? on_na : (code[j] == 0 ? on_false : on_true);
        });
      }
      // Unsigned, so that NA and codes below 1 fall outside the table.
      const std::uint32_t size = static_cast<std::uint32_t>(c.table_size);
      if (c.missing) {
        return mark(level, m, value, [=](std::size_t j) {
          const std::uint32_t k = static_cast<std::uint32_t>(code[j]) - 1u;
          return (code[j] == kNA) | (k < size && table[k]);
        });
      }
      return mark(level, m, value, [=](std::size_t j) {
        const std::uint32_t k = static_cast<std::uint32_t>(code[j]) - 1u;
        return k < size && table[k];
      });
    }
  }
  return m;
}

}  // namespace

namespace {

// The levels of the m cases of a block from case `start` on.
void block_levels(const std::vector<Cue>& cues, std::size_t start, std::size_t m, int* lvl) {
  std::fill(lvl, lvl + m, 0);
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (mark_cue(cues[i], start, lvl, m, static_cast<int>(i + 1)) == 0) break;
  }
}

}  // namespace

void block_exit_levels(const std::vector<Cue>& cues, std::size_t start, std::size_t m, int* level) {
  for (std::size_t from = 0; from < m; from += kBlock) {
    block_levels(cues, start + from, std::min(kBlock, m - from), level + from);
  }
}

void exit_levels(const std::vector<Cue>& cues, std::size_t n, int* level, int threads) {
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  parallel_blocks(blocks, threads, [&](std::size_t b) {
    const std::size_t start = b * kBlock;
    block_levels(cues, start, std::min(kBlock, n - start), level + start);
  });
}

template <class T>
void exit_table(const std::vector<Cue>& cues, std::size_t n, const T* table, std::size_t table_size,
                std::size_t columns, T* out, int threads) {
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  parallel_blocks(blocks, threads, [&](std::size_t b) {
    int lvl[kBlock];
    const std::size_t start = b * kBlock;
    const std::size_t m = std::min(kBlock, n - start);
    block_levels(cues, start, m, lvl);
    for (std::size_t c = 0; c < columns; ++c) {
      const T* t = table + c * table_size;
      T* o = out + c * n + start;
      for (std::size_t j = 0; j < m; ++j) o[j] = t[lvl[j]];
    }
  });
}

template void exit_table<int>(const std::vector<Cue>&, std::size_t, const int*, std::size_t,
                              std::size_t, int*, int);
template void exit_table<double>(const std::vector<Cue>&, std::size_t, const double*, std::size_t,
                                 std::size_t, double*, int);

}  // namespace predict
}  // namespace zoroze
