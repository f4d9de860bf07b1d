// The counting kernel: every case leaves at the first level that flags it.
#include "classify.h"

#include "threads.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace zoroze {
namespace {

constexpr int kNA = INT_MIN;  // R's NA for logical and integer vectors

// The cases are taken in blocks that stay in cache while every level passes
// over them, so each input vector is streamed from memory once.
constexpr std::size_t kBlock = 4096;
// Between rounds of about this many case visits (a case met by a level; some
// milliseconds of work) the caller may stop the work: 2^20 cases at 15 levels.
constexpr std::size_t kRoundVisits = std::size_t{1} << 24;

// GCC vectorises only the cheapest loops at R's usual -O2; the per-case loops
// below are worth its full cost model. Clang vectorises them at -O2 anyway.
#if defined(__GNUC__) && !defined(__clang__)
#define ZOROZE_HOT_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define ZOROZE_HOT_LOOP
#endif

inline std::uint32_t flags_case(int v) { return v != 0; }
inline std::uint32_t flags_case(double v) { return !(std::fabs(v) < 1.0); }
// R's integer coercion gives NA, with a warning, for a double of this size or
// more (NaN aside).
inline std::uint32_t too_large(int) { return 0; }
inline std::uint32_t too_large(double v) { return std::fabs(v) >= 2147483648.0; }

// Per-level tallies of one block: the known positives and negatives taken,
// and the flags that are doubles outside the integer range.
struct Taken {
  std::uint32_t all, positives, negatives, too_large;
};

// Gives `level` to every case of the block that is still in the tree and
// flagged here, and counts those taken by true class (truth: 0 FALSE, 1 TRUE,
// 2 NA). Branch-free, so that the compiler can vectorise it. The flags out of
// range are counted like the cases; GCC vectorises that count only when it
// is masked with a 32-bit test, hence the (always true) truth[j] < 3.
template <class T>
ZOROZE_HOT_LOOP Taken take_level(const T* __restrict flags, const std::uint32_t* __restrict truth,
                                 std::uint32_t* __restrict exit_level, std::size_t m,
                                 std::uint32_t level) {
  std::uint32_t all = 0, positives = 0, negatives = 0, large = 0;  // a block is far below 2^32
  for (std::size_t j = 0; j < m; ++j) {
    const std::uint32_t take = (exit_level[j] == 0) & flags_case(flags[j]);
    exit_level[j] |= take * level;
    all += take;
    positives += take & (truth[j] == 1);
    negatives += take & (truth[j] == 0);
    large += (truth[j] < 3) & too_large(flags[j]);
  }
  return {all, positives, negatives, large};
}

// The flags of a level that no case of the block reaches are still read in
// R's coercion, so their range is checked all the same.
ZOROZE_HOT_LOOP std::uint32_t count_too_large(const double* __restrict flags,
                                              const std::uint32_t* __restrict truth, std::size_t m) {
  std::uint32_t large = 0;
  for (std::size_t j = 0; j < m; ++j) large += (truth[j] < 3) & too_large(flags[j]);
  return large;
}

// libgomp is not built with ThreadSanitizer, so TSan cannot see that the
// start of a parallel region follows what the calling thread did before it,
// nor that the end of the region precedes what it does after. Under TSan the
// two edges are declared: one token the calling thread releases for every
// worker, and one per thread that each worker releases for the join. Nothing
// links two workers, so a race between them is still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define ZOROZE_TSAN_ACQUIRE(addr) __tsan_acquire(addr)
#define ZOROZE_TSAN_RELEASE(addr) __tsan_release(addr)
#else
#define ZOROZE_TSAN_ACQUIRE(addr) ((void)(addr))
#define ZOROZE_TSAN_RELEASE(addr) ((void)(addr))
#endif

// Work space of one worker: the exit levels and true classes of its block.
struct Scratch {
  std::vector<std::uint32_t> exit_level, truth;
  Scratch() : exit_level(kBlock), truth(kBlock) {}
};

// Classifies block b and adds its counts to hist; hist[2], a slot free in the
// tallies, is set to 1 when a double flag is out of the integer range.
ZOROZE_HOT_LOOP void classify_block(std::size_t b, const int* crit, std::size_t n,
                                    const LevelFlags* levels, std::size_t n_levels,
                                    const int* exit_class, int* result, double* predicted_by,
                                    std::int64_t* hist, Scratch& scratch) {
  const std::size_t start = b * kBlock;
  const std::size_t m = std::min(kBlock, n - start);
  std::uint32_t* lvl = scratch.exit_level.data();
  std::uint32_t* t = scratch.truth.data();
  const int* c = crit + start;
  std::size_t alive_positives = 0, alive_negatives = 0;
  for (std::size_t j = 0; j < m; ++j) {
    t[j] = c[j] == kNA ? 2u : static_cast<std::uint32_t>(c[j] != 0);
    lvl[j] = 0;
    alive_positives += t[j] == 1;
    alive_negatives += t[j] == 0;
  }
  std::uint32_t large = 0;
  std::size_t alive = m;
  std::size_t i = 0;
  for (; i < n_levels && alive > 0; ++i) {
    const std::uint32_t level = static_cast<std::uint32_t>(i + 1);
    const Taken taken = levels[i].ints
                            ? take_level(levels[i].ints + start, t, lvl, m, level)
                            : take_level(levels[i].doubles + start, t, lvl, m, level);
    hist[3 * (i + 1)] += taken.negatives;
    hist[3 * (i + 1) + 1] += taken.positives;
    alive_negatives -= taken.negatives;
    alive_positives -= taken.positives;
    alive -= taken.all;
    large += taken.too_large;
  }
  for (; i < n_levels; ++i) {
    if (levels[i].doubles) large += count_too_large(levels[i].doubles + start, t, m);
  }
  hist[0] += alive_negatives;
  hist[1] += alive_positives;
  int* res = result + start;
  double* by = predicted_by + start;
  for (std::size_t j = 0; j < m; ++j) {
    by[j] = static_cast<double>(lvl[j]);
    res[j] = exit_class[lvl[j]];
  }
  if (large != 0) hist[2] = 1;
}

}  // namespace

Classified classify(const int* crit, std::size_t n, const LevelFlags* levels,
                    std::size_t n_levels, const int* exit_class, int* result,
                    double* predicted_by, std::int64_t* hist, bool (*keep_going)(void*),
                    void* context) {
  const std::size_t n_blocks = (n + kBlock - 1) / kBlock;
  const int threads = static_cast<int>(std::min<std::size_t>(
      std::max<std::size_t>(1, n_blocks), threads_for(n * (n_levels + 1))));
  // Each thread counts into its own tallies, a whole number of cache lines
  // apart; integer sums, so the total is the same for any thread count.
  const std::size_t stride = (3 * (n_levels + 1) + 7) / 8 * 8 + 8;
  std::vector<std::int64_t> tallies(stride * static_cast<std::size_t>(threads), 0);
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  // A round gives every thread about kRoundVisits of work; the outputs are
  // first touched by the thread that computes them, inside the loop.
  const std::size_t round_blocks =
      std::max<std::size_t>(1, kRoundVisits / (kBlock * (n_levels + 1))) *
      static_cast<std::size_t>(threads);
  bool finished = true;
  char fork_token = 0;
  std::vector<char> join_tokens(static_cast<std::size_t>(threads));
  for (std::size_t first = 0; first < n_blocks; first += round_blocks) {
    const std::size_t last = std::min(n_blocks, first + round_blocks);
    ZOROZE_TSAN_RELEASE(&fork_token);
#ifdef _OPENMP
#pragma omp parallel num_threads(threads) if (threads > 1)
#endif
    {
      const std::size_t t = static_cast<std::size_t>(thread_index());
      ZOROZE_TSAN_ACQUIRE(&fork_token);
      std::int64_t* own = tallies.data() + stride * t;
#ifdef _OPENMP
#pragma omp for schedule(static)
#endif
      for (std::size_t b = first; b < last; ++b) {
        classify_block(b, crit, n, levels, n_levels, exit_class, result, predicted_by, own,
                       scratch[t]);
      }
      ZOROZE_TSAN_RELEASE(&join_tokens[t]);
    }
    for (char& token : join_tokens) ZOROZE_TSAN_ACQUIRE(&token);
    if (last < n_blocks && !keep_going(context)) {
      finished = false;
      break;
    }
  }
  bool large = false;
  for (int t = 0; t < threads; ++t) {
    const std::int64_t* own = tallies.data() + stride * static_cast<std::size_t>(t);
    for (std::size_t k = 0; k <= n_levels; ++k) {
      hist[3 * k] += own[3 * k];
      hist[3 * k + 1] += own[3 * k + 1];
    }
    large |= own[2] != 0;
  }
  return {finished, large};
}

}  // namespace zoroze
