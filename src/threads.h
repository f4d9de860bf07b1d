// The number of threads that the native kernels may use. R sets it (see
// R/threads.R); a kernel asks threads_for() how many threads its work is worth
// and runs its OpenMP loops with exactly that many. Plain C++: no R here.
#ifndef ZOROZE_THREADS_H
#define ZOROZE_THREADS_H

#include <algorithm>
#include <cstddef>

#ifdef _OPENMP
#include <omp.h>
#endif

#if defined(_OPENMP) && !defined(_WIN32)
#include <unistd.h>
#define ZOROZE_CAN_FORK 1
#endif

namespace zoroze {

// Set and read on R's thread only, never inside a parallel region.
inline int& thread_setting() {
  static int threads = 1;
  return threads;
}

#ifdef ZOROZE_CAN_FORK
// The process that loaded the library (threads.cpp).
pid_t loading_process();
#endif

// Each thread gets at least this many elementary steps (for the evaluation:
// a case met by a level), so work below twice this runs on one thread. Below
// that, starting threads costs more than it saves (measured on 15 cores: 2e4
// cases at 16 levels gain from 2 threads, 1e5 cases at one level from none).
constexpr std::size_t kWorkPerThread = std::size_t{1} << 17;

// The threads worth using for `work` elementary steps: 1 below the cut-off,
// never more than the setting, and always 1 without OpenMP.
inline int threads_for(std::size_t work) {
#ifdef _OPENMP
  const std::size_t useful = std::max<std::size_t>(1, work / kWorkPerThread);
  const int threads =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(thread_setting()), useful));
#ifdef ZOROZE_CAN_FORK
  // OpenMP's worker threads belong to the process that started them: a child
  // forked from it (parallel::mclapply) has none, and GCC's libgomp hangs
  // there at the next parallel region. Any package of the process may have
  // started them, so a process other than the one that loaded this library
  // runs on its own thread.
  if (threads > 1 && getpid() != loading_process()) return 1;
#endif
  return threads;
#else
  (void)work;
  return 1;
#endif
}

// The processors this process may run on (its CPU affinity), 1 without OpenMP.
inline int processors_available() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

// Which of this process's threads is running the caller: 0 outside parallel
// regions.
inline int thread_index() {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

}  // namespace zoroze

#endif
