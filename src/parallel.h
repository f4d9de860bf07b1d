// Loops over independent tasks on several threads, for the kernels. Plain C++:
// no R in here, and the bodies must not call into R either. Without OpenMP the
// loops run on the calling thread; the results never depend on the number of
// threads, since every task writes only its own output.
#ifndef ZOROZE_PARALLEL_H
#define ZOROZE_PARALLEL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace zoroze {

// Runs body(i) for i in [0, count). Tasks of uneven size (one per predictor)
// go out one at a time to whichever thread is free. An exception must not
// leave an OpenMP region: the one of the lowest task is kept and rethrown once
// every thread is done.
template <class Body>
void parallel_tasks(std::size_t count, int threads, Body&& body) {
  std::exception_ptr error;
  std::ptrdiff_t failed_task = -1;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads > 0 ? threads : 1) schedule(dynamic)
#else
  (void)threads;
#endif
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    try {
      body(static_cast<std::size_t>(i));
    } catch (...) {
#ifdef _OPENMP
#pragma omp critical(zoroze_parallel_error)
#endif
      {
        if (failed_task < 0 || i < failed_task) {
          failed_task = i;
          error = std::current_exception();
        }
      }
    }
  }
  if (error) std::rethrow_exception(error);
}

// Runs body(i) for i in [0, count) over blocks of equal cost, split evenly
// between the threads. The bodies must not throw.
template <class Body>
void parallel_blocks(std::size_t count, int threads, Body&& body) noexcept {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
  // one block or one thread: no team to start (a parallel region costs
  // about a microsecond even for one thread, and small fits make many)
  if (n <= 1 || threads <= 1) {
    for (std::ptrdiff_t i = 0; i < n; ++i) body(static_cast<std::size_t>(i));
    return;
  }
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(static)
#else
  (void)threads;
#endif
  for (std::ptrdiff_t i = 0; i < n; ++i) body(static_cast<std::size_t>(i));
}

// Two whole counts over the cases [0, n), taken in blocks of 2^16 cases (a
// multiple of 64: blocks share no byte of 2-bit states nor word of bits) on
// the threads: count(from, to, a, b) adds the block's counts to a and b.
// Integer sums, so the same on any number of threads. The body must not
// throw.
template <class Count>
std::pair<std::int64_t, std::int64_t> block_counts(std::size_t n, int threads, Count&& count) {
  constexpr std::size_t kCountBlock = std::size_t{1} << 16;
  const std::size_t blocks = (n + kCountBlock - 1) / kCountBlock;
  std::vector<std::int64_t> first(blocks), second(blocks);
  parallel_blocks(blocks, threads, [&](std::size_t b) {
    std::int64_t a = 0, c = 0;
    count(b * kCountBlock, std::min(n, (b + 1) * kCountBlock), a, c);
    first[b] = a;
    second[b] = c;
  });
  std::int64_t a = 0, c = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    a += first[b];
    c += second[b];
  }
  return {a, c};
}

}  // namespace zoroze

#endif
