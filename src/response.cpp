// The response of a fit counted on every core: the cases of each level of a
// factor (as tabulate() counts them), the criterion's logical vector of a
// factor's codes, and the positive and known cases of that vector. Each is
// one pass over a column read in place; R's own forms copy the codes
// (as.integer() of a factor) and make n-long temporaries (!is.na()).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "parallel.h"
#include "slots.h"
#include "threads.h"

namespace zoroze {
namespace {

// The cases [from, to) of the r-th of `ranges` equal ranges of n.
inline std::size_t range_start(std::size_t n, std::size_t r, std::size_t ranges) {
  return static_cast<std::size_t>(static_cast<unsigned long long>(n) * r / ranges);
}

const int* int_data(SEXP x, const char* arg) {
  if (TYPEOF(x) != INTSXP) fail_argument("'" + std::string(arg) + "' must be an integer vector");
  return static_cast<const int*>(vector_data(x));
}

}  // namespace

// tabulate(x, nlevels): the cases of each code 1..nlevels; NA and other
// codes count in none.
SEXP factor_counts(SEXP x, SEXP nlevels) {
  const int* codes = int_data(x, "x");
  const int levels = read_count(nlevels, "nlevels", 0);
  const std::size_t n = static_cast<std::size_t>(Rf_xlength(x));
  const std::size_t L = static_cast<std::size_t>(levels);
  // a range per thread, each with counts of its own (slot 0 for the rest)
  const int threads = threads_for(n);
  const std::size_t ranges = static_cast<std::size_t>(threads);
  std::vector<std::int64_t> counts(ranges * (L + 1), 0);
  parallel_blocks(ranges, threads, [&](std::size_t r) {
    // counted in tables of the thread's own, which share no cache line
    // with another thread's counts; four of them taken in turn, so that
    // cases of one level in a row do not wait on each other's count
    const std::size_t stride = L + 1;
    std::vector<std::int64_t> c(4 * stride, 0);
    const std::size_t to = range_start(n, r + 1, ranges);
    for (std::size_t i = range_start(n, r, ranges); i < to; ++i) {
      const unsigned v = static_cast<unsigned>(codes[i]);  // NA and negatives wrap past L
      ++c[(i & 3) * stride + (v - 1u < L ? v : 0u)];
    }
    for (std::size_t l = 0; l < stride; ++l) {
      counts[r * stride + l] = c[l] + c[stride + l] + c[2 * stride + l] + c[3 * stride + l];
    }
  });
  // integers, as tabulate() gives them, unless a count may pass their range
  const bool wide = n > static_cast<std::size_t>(INT_MAX);
  Handle out = new_vector(wide ? REALSXP : INTSXP, levels);
  for (std::size_t l = 1; l <= L; ++l) {
    std::int64_t sum = 0;
    for (std::size_t r = 0; r < ranges; ++r) sum += counts[r * (L + 1) + l];
    if (wide) {
      REAL(out.get())[l - 1] = static_cast<double>(sum);
    } else {
      INTEGER(out.get())[l - 1] = static_cast<int>(sum);
    }
  }
  return out.get();
}

// x == code as a logical vector, NA where x is NA.
SEXP code_is(SEXP x, SEXP code) {
  const int* codes = int_data(x, "x");
  const int wanted = read_count(code, "code", 1);
  const R_xlen_t n = Rf_xlength(x);
  Handle out = new_vector(LGLSXP, n);
  int* o = LOGICAL(out.get());
  const std::size_t m = static_cast<std::size_t>(n);
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  // written on the threads that read the codes: the new pages are first
  // touched there
  parallel_blocks((m + kBlock - 1) / kBlock, threads_for(m), [&](std::size_t b) {
    const std::size_t to = std::min(m, (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < to; ++i) {
      const int v = codes[i];
      o[i] = v == NA_INTEGER ? NA_LOGICAL : static_cast<int>(v == wanted);
    }
  });
  return out.get();
}

// c(positives, known): the TRUE and the non-NA elements of a logical vector.
SEXP logical_counts(SEXP y) {
  if (TYPEOF(y) != LGLSXP) fail_argument("'y' must be a logical vector");
  const int* v = static_cast<const int*>(vector_data(y));
  const std::size_t n = static_cast<std::size_t>(Rf_xlength(y));
  const auto [p, k] = block_counts(n, threads_for(n), [&](std::size_t from, std::size_t to,
                                                         std::int64_t& pos, std::int64_t& known) {
    for (std::size_t i = from; i < to; ++i) {
      const int e = v[i];
      known += e != NA_LOGICAL;
      pos += e != NA_LOGICAL && e != 0;
    }
  });
  Handle out = new_vector(REALSXP, 2);
  REAL(out.get())[0] = static_cast<double>(p);
  REAL(out.get())[1] = static_cast<double>(k);
  return out.get();
}

}  // namespace zoroze
