// The training values on both sides of a threshold: the largest value a cue
// takes and the smallest it leaves (or the other way round), found in one
// pass over the column, on every core, so that a threshold can be moved to a
// shorter number between them without changing what the cue takes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "parallel.h"
#include "slots.h"
#include "threads.h"

namespace zoroze {
namespace {

struct Bounds {
  double below = -std::numeric_limits<double>::infinity();
  double above = std::numeric_limits<double>::infinity();
};

// below: the largest value on the low side; above: the smallest on the high
// side. With low_takes_equal the value equal to split is on the low side
// ("<="), else on the high side (">="). Missing values are on neither.
template <class T>
Bounds bounds_of(const T* x, std::size_t n, double split, bool low_takes_equal, int threads) {
  constexpr std::size_t kChunk = 1 << 16;
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<Bounds> part(chunks);
  parallel_blocks(chunks, threads, [&](std::size_t c) {
    Bounds b;
    const std::size_t end = std::min(n, (c + 1) * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i) {
      if constexpr (std::is_same<T, int>::value) {
        if (x[i] == NA_INTEGER) continue;
      }
      const double v = static_cast<double>(x[i]);
      if (std::isnan(v)) continue;
      const bool low = low_takes_equal ? v <= split : v < split;
      if (low) {
        if (v > b.below) b.below = v;
      } else if (v < b.above) {
        b.above = v;
      }
    }
    part[c] = b;
  });
  Bounds out;
  for (const Bounds& b : part) {
    out.below = std::max(out.below, b.below);
    out.above = std::min(out.above, b.above);
  }
  return out;
}

}  // namespace

SEXP split_bounds(SEXP column, SEXP split, SEXP low_takes_equal) {
  const double s = read_number(split, "split");
  const bool equal_low = read_flag(low_takes_equal, "lowTakesEqual");
  const R_xlen_t n = Rf_xlength(column);
  const int threads = threads_for(static_cast<std::size_t>(n));
  Bounds b;
  if (TYPEOF(column) == REALSXP) {
    b = bounds_of(static_cast<const double*>(vector_data(column)), static_cast<std::size_t>(n), s,
                  equal_low, threads);
  } else if (TYPEOF(column) == INTSXP) {
    b = bounds_of(static_cast<const int*>(vector_data(column)), static_cast<std::size_t>(n), s,
                  equal_low, threads);
  } else {
    fail_argument("'column' must be a double or integer vector");
  }
  return call_r([&] {
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = b.below;
    REAL(out)[1] = b.above;
    UNPROTECT(1);
    return out;
  });
}

}  // namespace zoroze
