// Sorting the cases of one predictor by value, in plain C++ (no R): a radix
// sort on unsigned keys that keeps tied cases in increasing case order (the
// order R's order() gives) and marks each entry that has the same key as the
// next one.
//
// Most significant digit first: the first pass reads the column in place and
// writes each case with its key straight to the part of its 16 highest
// differing key bits; every part is then distributed on its own highest
// differing bits, a digit about as wide as the part is large, until parts of
// a few cases are left for insertion sort. Parts with one key are done at
// once. Besides the output it needs 8 bytes a case for the keys, a few
// megabytes, and 4 bytes a case of a part above 2^17 cases, which is
// distributed in place rather than through buffers in cache.
//
// One column's sort can run on several threads (see sort_cases()): the
// first pass over ranges of cases, then the parts it leaves, so that every
// thread works however few columns there are, within the scratch of one
// sort.
#ifndef ZOROZE_RADIX_SORT_H
#define ZOROZE_RADIX_SORT_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "parallel.h"
#include "threads.h"

namespace zoroze {
namespace radix {

// An entry of the sorted order: low 31 bits the case, top bit set when the
// next entry has the same key.
constexpr std::uint32_t kTie = 0x80000000u;
constexpr std::uint32_t kCase = 0x7fffffffu;

// Leaves new elements uninitialised, so that growing a vector that is
// written next costs no pass over it: the pages are then first touched by
// the threads that write them.
template <class T>
struct NoInit : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoInit<U>;
  };
  NoInit() = default;
  template <class U>
  NoInit(const NoInit<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A sorted order, as entries.
using Entries = std::vector<std::uint32_t, NoInit<std::uint32_t>>;

// Unsigned keys that sort like the values. A double: flip all bits of a
// negative number, the sign bit of the others; -0 and 0 are one key. Not for
// NaN.
inline std::uint64_t double_key(double x) {
  x += 0.0;  // -0 becomes 0
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t negative = 0 - (bits >> 63);
  return bits ^ (negative | 0x8000000000000000ull);
}

inline std::uint64_t int_key(int x) {
  return static_cast<std::uint32_t>(x) ^ 0x80000000u;
}

namespace detail {

constexpr std::size_t kInsertion = 16;    // parts up to this size: insertion sort
constexpr std::size_t kCached = 1 << 17;  // larger parts are distributed in place
constexpr int kWide = 16;                 // most bits of a distributing pass

// The number of bits up to the highest set one.
inline int bit_length(std::uint64_t x) {
  int bits = 0;
  while (bits < 64 && (x >> bits) != 0) ++bits;
  return bits;
}

// Where a distributing pass puts each key: the digit of `width` bits below
// the highest bit in which lo and hi differ (all keys lie in [lo, hi]).
struct Digit {
  int shift;
  std::size_t digits;
  std::uint64_t mask;
  Digit(std::uint64_t lo, std::uint64_t hi, int wide) {
    const int top = bit_length(lo ^ hi);
    const int width = top < wide ? top : wide;
    shift = top - width;
    digits = std::size_t{1} << width;
    mask = digits - 1;
  }
  std::size_t operator()(std::uint64_t key) const { return (key >> shift) & mask; }
};

// Turns counts per digit, start[d + 1] for digit d, into where each digit's
// part starts, with the end last.
inline void starts(std::vector<std::uint32_t>& start) {
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
}

inline void tie_all(std::uint32_t* cases, std::size_t size) {
  for (std::size_t k = 0; k + 1 < size; ++k) cases[k] |= kTie;
}

class Sorter {
 public:
  // Sorts cases[0, size), whose keys are keys[0, size) (sorted along) and
  // which are in increasing case order; marks the ties. Each pass distributes
  // on a digit about as wide as the part has cases, so that most parts that
  // come out hold a case or two; a part is distributed through buffers that
  // stay in cache or, when it is large, in place.
  void sort(std::uint32_t* cases, std::uint64_t* keys, std::size_t size) {
    if (size <= kInsertion) {
      insertion(cases, keys, size);
      return;
    }
    std::uint64_t lo = keys[0], hi = keys[0];
    for (std::size_t k = 1; k < size; ++k) {
      lo = keys[k] < lo ? keys[k] : lo;
      hi = keys[k] > hi ? keys[k] : hi;
    }
    if (lo == hi) {
      tie_all(cases, size);
      return;
    }
    const Digit digit(lo, hi, std::min(kWide, bit_length(size)));
    std::vector<std::uint32_t> start(digit.digits + 1, 0);
    for (std::size_t k = 0; k < size; ++k) ++start[digit(keys[k]) + 1];
    starts(start);
    if (size <= kCached) {
      through_buffer(cases, keys, size, digit, start);
    } else {
      in_place(cases, keys, size, digit, start);
    }
    parts(cases, keys, start);
  }

  // Sorts each digit's part, as a pass left them.
  void parts(std::uint32_t* cases, std::uint64_t* keys, const std::vector<std::uint32_t>& start) {
    for (std::size_t d = 0; d + 1 < start.size(); ++d) {
      const std::size_t from = start[d], count = start[d + 1] - from;
      if (count > 1) sort(cases + from, keys + from, count);
    }
  }

 private:
  void through_buffer(std::uint32_t* cases, std::uint64_t* keys, std::size_t size,
                      const Digit& digit, const std::vector<std::uint32_t>& start) {
    if (key2_.size() < size) {
      key2_.resize(kCached);
      case2_.resize(kCached);
    }
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    std::uint64_t* key_to = key2_.data();
    std::uint32_t* case_to = case2_.data();
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint64_t x = keys[k];
      const std::uint32_t to = next[digit(x)]++;
      key_to[to] = x;
      case_to[to] = cases[k];
    }
    std::memcpy(keys, key_to, size * sizeof *keys);
    std::memcpy(cases, case_to, size * sizeof *cases);
  }

  // The same order as through_buffer(), with 4 bytes a case: each entry's
  // place, then the cycles of that permutation.
  static void in_place(std::uint32_t* cases, std::uint64_t* keys, std::size_t size,
                       const Digit& digit, const std::vector<std::uint32_t>& start) {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> place(size);
    for (std::size_t k = 0; k < size; ++k) place[k] = next[digit(keys[k])]++;
    for (std::size_t k = 0; k < size; ++k) {
      while (place[k] != k) {
        const std::uint32_t to = place[k];
        std::swap(keys[k], keys[to]);
        std::swap(cases[k], cases[to]);
        std::swap(place[k], place[to]);
      }
    }
  }

  // Stable, and marks the ties.
  static void insertion(std::uint32_t* cases, std::uint64_t* keys, std::size_t size) {
    for (std::size_t k = 1; k < size; ++k) {
      const std::uint64_t x = keys[k];
      const std::uint32_t c = cases[k];
      std::size_t j = k;
      for (; j > 0 && keys[j - 1] > x; --j) {
        keys[j] = keys[j - 1];
        cases[j] = cases[j - 1];
      }
      keys[j] = x;
      cases[j] = c;
    }
    for (std::size_t k = 0; k + 1 < size; ++k) {
      if (keys[k] == keys[k + 1]) cases[k] |= kTie;
    }
  }

  std::vector<std::uint64_t> key2_;  // where a pass through a buffer goes
  std::vector<std::uint32_t> case2_;
};

}  // namespace detail

// Never stops: for sorts that need not answer interrupts.
struct NoStop {
  bool operator()(std::size_t) const { return false; }
};

// Sorts the cases i < n with has(i) by key_of(i), ties in increasing case
// order, into `out` as entries (see kTie). n must be below 2^31. Besides
// `out` it needs scratch_per_case() bytes a sorted case, 4 more at most, and
// a few megabytes a thread.
//
// With several threads the first pass is split over contiguous ranges of
// cases: each thread counts its range's digits, and writes its cases after
// those of the ranges before it, so the order is the one of one thread. The
// parts it leaves are then sorted by whichever thread is free. The result
// never depends on the number of threads.
//
// stop(work) is asked now and then, with the cases sorted since the last
// call, from any thread; once it says true the sort gives up and leaves
// `out` unspecified.
template <class KeyOf, class Has, class Stop = NoStop>
void sort_cases(std::size_t n, KeyOf key_of, Has has, Entries& out,
                int threads = 1, Stop&& stop = Stop()) {
  const std::size_t ranges = threads > 1 ? static_cast<std::size_t>(threads) : 1;
  const std::size_t range = (n + ranges - 1) / ranges;
  std::vector<std::size_t> count(ranges, 0);
  std::vector<std::uint64_t> range_lo(ranges, ~std::uint64_t{0}), range_hi(ranges, 0);
  parallel_blocks(ranges, threads, [&](std::size_t r) {
    const std::size_t from = r * range, to = std::min(n, from + range);
    std::size_t m = 0;
    std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (!has(i)) continue;
      ++m;
      const std::uint64_t key = key_of(i);
      lo = key < lo ? key : lo;
      hi = key > hi ? key : hi;
    }
    count[r] = m;
    range_lo[r] = lo;
    range_hi[r] = hi;
  });
  std::size_t m = 0;
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  for (std::size_t r = 0; r < ranges; ++r) {
    m += count[r];
    lo = std::min(lo, range_lo[r]);
    hi = std::max(hi, range_hi[r]);
  }
  out.resize(m);
  if (m == 0) return;
  std::uint32_t* cases = out.data();
  std::unique_ptr<std::uint64_t[]> key_buffer(new std::uint64_t[m]);  // no need to clear it
  std::uint64_t* keys = key_buffer.get();
  if (m <= detail::kCached || lo == hi) {
    for (std::size_t i = 0, k = 0; i < n; ++i) {
      if (!has(i)) continue;
      keys[k] = key_of(i);
      cases[k++] = static_cast<std::uint32_t>(i);
    }
    detail::Sorter sorter;
    sorter.sort(cases, keys, m);
    stop(m);
    return;
  }
  // The first pass reads the column in place and writes each case with its
  // key once, straight to its part.
  const detail::Digit digit(lo, hi, detail::kWide);
  const std::size_t digits = digit.digits;
  // per range, the count of each digit, then where its next case goes
  std::vector<std::uint32_t> next(ranges * digits, 0);
  parallel_blocks(ranges, threads, [&](std::size_t r) {
    std::uint32_t* c = next.data() + r * digits;
    const std::size_t from = r * range, to = std::min(n, from + range);
    for (std::size_t i = from; i < to; ++i) {
      if (has(i)) ++c[digit(key_of(i))];
    }
  });
  // where each digit's part starts, then where each range's cases of it go:
  // after those of the ranges before (every loop runs along the digits)
  std::vector<std::uint32_t> start(digits + 1, 0);
  for (std::size_t r = 0; r < ranges; ++r) {
    const std::uint32_t* c = next.data() + r * digits;
    for (std::size_t d = 0; d < digits; ++d) start[d + 1] += c[d];
  }
  detail::starts(start);
  {
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (std::size_t r = 0; r < ranges; ++r) {
      std::uint32_t* c = next.data() + r * digits;
      for (std::size_t d = 0; d < digits; ++d) {
        const std::uint32_t k = c[d];
        c[d] = at[d];
        at[d] += k;
      }
    }
  }
  if (stop(0)) return;
  parallel_blocks(ranges, threads, [&](std::size_t r) {
    std::uint32_t* to_of = next.data() + r * digits;
    const std::size_t from = r * range, to = std::min(n, from + range);
    for (std::size_t i = from; i < to; ++i) {
      if (!has(i)) continue;
      const std::uint64_t key = key_of(i);
      const std::uint32_t to_k = to_of[digit(key)]++;
      keys[to_k] = key;
      cases[to_k] = static_cast<std::uint32_t>(i);
    }
  });
  std::vector<std::uint32_t>().swap(next);
  if (stop(m)) return;
  // Each thread sorts whole parts with a sorter of its own.
  const int workers = ranges > 1 ? threads : 1;
  std::vector<detail::Sorter> sorters(static_cast<std::size_t>(workers));
  std::atomic<bool> stopped(false);
  parallel_tasks(digits, workers, [&](std::size_t d) {
    if (stopped.load(std::memory_order_relaxed)) return;
    const std::size_t from = start[d], size = start[d + 1] - from;
    if (size > 1) {
      sorters[static_cast<std::size_t>(thread_index())].sort(cases + from, keys + from, size);
    }
    if (stop(size)) stopped.store(true, std::memory_order_relaxed);
  });
}

constexpr std::size_t scratch_per_case() { return sizeof(std::uint64_t); }

}  // namespace radix
}  // namespace zoroze

#endif
