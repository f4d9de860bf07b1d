// The training values on both sides of a threshold: the largest value a cue
// takes and the smallest it leaves (or the other way round), found in one
// pass over the column, on every core, so that a threshold can be moved to a
// shorter number between them without changing what the cue takes. Only the
// cases that count (of positive weight) are looked at: the threshold between
// them is the one the same data without the others would give.
// split_flags() gives those bounds together with the cue's flags, in the
// one pass that the flags need anyway.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "parallel.h"
#include "predict_kernel.h"
#include "slots.h"
#include "threads.h"

namespace zoroze {
namespace {

struct Bounds {
  double below = -std::numeric_limits<double>::infinity();
  double above = std::numeric_limits<double>::infinity();
};

// GCC vectorises this loop only at its full cost model; vectorised, it has no
// branch to mispredict on values that fall on either side at random.
#if defined(__GNUC__) && !defined(__clang__)
#define ZOROZE_HOT_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define ZOROZE_HOT_LOOP
#endif

// The bounds of x[0..n) as doubles. NaN is on neither side: it fails both
// comparisons. With weights w (else null), a case of weight 0 is on neither
// side either: it counts in nothing, so it places no threshold.
template <bool kLowTakesEqual, bool kWeighted, class T>
ZOROZE_HOT_LOOP Bounds chunk_bounds(const T* __restrict x, const double* __restrict w, std::size_t n,
                                    double split) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  double below = -kInf, above = kInf;
  for (std::size_t i = 0; i < n; ++i) {
    double v = static_cast<double>(x[i]);
    if constexpr (std::is_same<T, int>::value) {
      v = x[i] == NA_INTEGER ? kNaN : v;
    }
    if constexpr (kWeighted) v = w[i] > 0 ? v : kNaN;
    const bool low = kLowTakesEqual ? v <= split : v < split;
    const bool high = kLowTakesEqual ? v > split : v >= split;
    // selects and max/min, which compile to blends, not jumps; NaN is on
    // neither side, so neither select passes it on
    const double lo = low ? v : -kInf;
    const double hi = high ? v : kInf;
    below = std::max(below, lo);
    above = std::min(above, hi);
  }
  return Bounds{below, above};
}

// below: the largest value on the low side; above: the smallest on the high
// side. With low_takes_equal the value equal to split is on the low side
// ("<="), else on the high side (">="). Missing values and cases of weight 0
// are on neither. `also(from, m)` runs on each chunk of cases [from, from +
// m) right after its bounds, while its values are in cache.
template <class T, class Also>
Bounds bounds_of(const T* x, const double* w, std::size_t n, double split, bool low_takes_equal,
                 int threads, Also&& also) {
  constexpr std::size_t kChunk = 1 << 16;
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<Bounds> part(chunks);
  parallel_blocks(chunks, threads, [&](std::size_t c) {
    const std::size_t from = c * kChunk, m = std::min(n, from + kChunk) - from;
    if (w == nullptr) {
      part[c] = low_takes_equal ? chunk_bounds<true, false>(x + from, nullptr, m, split)
                                : chunk_bounds<false, false>(x + from, nullptr, m, split);
    } else {
      part[c] = low_takes_equal ? chunk_bounds<true, true>(x + from, w + from, m, split)
                                : chunk_bounds<false, true>(x + from, w + from, m, split);
    }
    also(from, m);
  });
  Bounds out;
  for (const Bounds& b : part) {
    out.below = std::max(out.below, b.below);
    out.above = std::min(out.above, b.above);
  }
  return out;
}

// The bounds of bounds_of() without weights, and the flags of the cue "x <=
// split" (low_takes_equal) or "x >= split" written to flags[0..n) in the
// same pass, chunk by chunk.
template <class T>
Bounds bounds_and_flags(const T* x, std::size_t n, double split, bool low_takes_equal,
                        bool missing, int* flags, int threads) {
  predict::Cue cue;
  cue.kind = predict::Kind::compare;
  cue.test = low_takes_equal ? Test::le : Test::ge;
  cue.split = split;
  cue.missing = missing;
  if constexpr (std::is_same<T, double>::value) {
    cue.real = x;
  } else {
    cue.ints = x;
  }
  const std::vector<predict::Cue> cues{cue};
  return bounds_of(x, nullptr, n, split, low_takes_equal, threads,
                   [&](std::size_t from, std::size_t m) {
                     predict::block_exit_levels(cues, from, m, flags + from);
                   });
}

}  // namespace

std::pair<double, double> value_bounds(SEXP column, double split, bool low_takes_equal,
                                       SEXP weights) {
  const R_xlen_t n = Rf_xlength(column);
  const double* w = nullptr;
  if (weights != R_NilValue) {
    if (TYPEOF(weights) != REALSXP || Rf_xlength(weights) != n) {
      fail_argument("'weights' must be NULL or a double vector as long as 'column'");
    }
    w = static_cast<const double*>(vector_data(weights));
  }
  const int threads = threads_for(static_cast<std::size_t>(n));
  Bounds b;
  if (TYPEOF(column) == REALSXP) {
    b = bounds_of(static_cast<const double*>(vector_data(column)), w, static_cast<std::size_t>(n),
                  split, low_takes_equal, threads, [](std::size_t, std::size_t) {});
  } else if (TYPEOF(column) == INTSXP) {
    b = bounds_of(static_cast<const int*>(vector_data(column)), w, static_cast<std::size_t>(n),
                  split, low_takes_equal, threads, [](std::size_t, std::size_t) {});
  } else {
    fail_argument("'column' must be a double or integer vector");
  }
  return {b.below, b.above};
}

SEXP split_bounds(SEXP column, SEXP split, SEXP low_takes_equal, SEXP weights) {
  const double s = read_number(split, "split");
  const bool equal_low = read_flag(low_takes_equal, "lowTakesEqual");
  const auto [below, above] = value_bounds(column, s, equal_low, weights);
  return call_r([&] {
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = below;
    REAL(out)[1] = above;
    UNPROTECT(1);
    return out;
  });
}

SEXP split_flags(SEXP column, SEXP split, SEXP low_takes_equal, SEXP missing) {
  const double s = read_number(split, "split");
  const bool equal_low = read_flag(low_takes_equal, "lowTakesEqual");
  const bool takes_missing = read_flag(missing, "missing");
  const R_xlen_t n = Rf_xlength(column);
  if (n > INT_MAX) fail_too_many_cases(n);
  if (TYPEOF(column) != REALSXP && TYPEOF(column) != INTSXP) {
    fail_argument("'column' must be a double or integer vector");
  }
  Handle flags = new_vector(LGLSXP, n);
  const std::size_t m = static_cast<std::size_t>(n);
  const int threads = threads_for(m);
  const Bounds b =
      TYPEOF(column) == REALSXP
          ? bounds_and_flags(static_cast<const double*>(vector_data(column)), m, s, equal_low,
                             takes_missing, LOGICAL(flags.get()), threads)
          : bounds_and_flags(static_cast<const int*>(vector_data(column)), m, s, equal_low,
                             takes_missing, LOGICAL(flags.get()), threads);
  return call_r([&] {
    SEXP bounds = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(bounds)[0] = b.below;
    REAL(bounds)[1] = b.above;
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, flags.get());
    SET_VECTOR_ELT(out, 1, bounds);
    UNPROTECT(2);
    return out;
  });
}

}  // namespace zoroze
