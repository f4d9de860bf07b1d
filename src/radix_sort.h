// Sorting the cases of predictors by value, in plain C++ (no R): a radix
// sort on unsigned keys that keeps tied cases in increasing case order (the
// order R's order() gives) and marks each entry that has the same key as the
// next one.
//
// Most significant digit first: for a large column a first pass counts, per
// range of cases, the cases of each of up to 2^16 parts of the key range
// (chosen from a sample of the column), and a second writes each case with
// its key straight to its part; every part is then distributed on its own
// highest differing bits, a digit about as wide as the part is large, until
// parts of a few cases are left for insertion sort. Parts with one key are
// done at once. A part above 2^17 cases is distributed in place rather than
// through buffers in cache.
//
// sort_columns() sorts all the columns of a search at once: each pass is one
// parallel loop over the ranges of every column, and the parts of every
// column go to whichever thread is free, so that every thread works however
// few columns there are, with no wait between columns.
#ifndef ZOROZE_RADIX_SORT_H
#define ZOROZE_RADIX_SORT_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "parallel.h"
#include "threads.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
// A class per entry of an order (0, 1 or 2), beside it.
using Classes = std::vector<std::uint8_t, NoInit<std::uint8_t>>;

// While a column is sorted, each case's class rides in bits 29 and 30 of
// its entry, where the case needs no more than 29 bits; it is moved beside
// the entries once their part is sorted.
constexpr std::size_t kClassedCases = std::size_t{1} << 29;
constexpr int kClassShift = 29;
constexpr std::uint32_t kClassBits = 3u << kClassShift;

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

// Asks the system to back the whole 2 MB pages inside [p, p + bytes) with
// huge pages where it does so on request: a large sort's buffers, first
// touched by its threads at random places, otherwise fault once every 4 kB
// and all wait on the same lock. Memory of one's own only; a hint, never
// an error.
inline void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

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
  // stay in cache or, when it is large, in place. The scratch grows to what
  // the largest part needs and is kept for the next sort, never cleared: a
  // sorter serves all the sorts of one thread in a search.
  void sort(std::uint32_t* cases, std::uint64_t* keys, std::size_t size) {
    sort_at(cases, keys, size, 0);
  }

 private:
  void sort_at(std::uint32_t* cases, std::uint64_t* keys, std::size_t size, std::size_t depth) {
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
    std::vector<std::uint32_t>& start = starts_[depth];  // deeper parts use their own
    start.assign(digit.digits + 1, 0);
    for (std::size_t k = 0; k < size; ++k) ++start[digit(keys[k]) + 1];
    starts(start);
    if (size <= kCached) {
      through_buffer(cases, keys, size, digit, start);
    } else {
      in_place(cases, keys, size, digit, start);
    }
    for (std::size_t d = 0; d + 1 < start.size(); ++d) {
      const std::size_t from = start[d], count = start[d + 1] - from;
      if (count > 1) sort_at(cases + from, keys + from, count, depth + 1);
    }
  }

  void through_buffer(std::uint32_t* cases, std::uint64_t* keys, std::size_t size,
                      const Digit& digit, const std::vector<std::uint32_t>& start) {
    if (key2_.size() < size) {
      key2_.resize(size);
      case2_.resize(size);
    }
    next_.assign(start.begin(), start.end() - 1);
    std::uint32_t* next = next_.data();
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
  void in_place(std::uint32_t* cases, std::uint64_t* keys, std::size_t size, const Digit& digit,
                const std::vector<std::uint32_t>& start) {
    next_.assign(start.begin(), start.end() - 1);
    std::vector<std::uint32_t, NoInit<std::uint32_t>> place(size);
    for (std::size_t k = 0; k < size; ++k) place[k] = next_[digit(keys[k])]++;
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

  // where a pass through a buffer goes, grown as needed and never cleared
  std::vector<std::uint64_t, NoInit<std::uint64_t>> key2_;
  std::vector<std::uint32_t, NoInit<std::uint32_t>> case2_;
  // per depth of the recursion: each pass takes at least one of the 64 bits
  std::vector<std::vector<std::uint32_t>> starts_ = std::vector<std::vector<std::uint32_t>>(65);
  std::vector<std::uint32_t> next_;
};

}  // namespace detail

// Never stops: for sorts that need not answer interrupts.
struct NoStop {
  bool operator()(std::size_t) const { return false; }
};

// One column to sort, read in place: exactly one of real and ints. A case is
// sorted when its value is not missing (NaN; INT_MIN, R's NA, in ints) and,
// with weights, its weight is above 0.
struct Source {
  const double* real = nullptr;
  const int* ints = nullptr;
  const double* weights = nullptr;
  // R logical per case (TRUE 1, FALSE 0, NA 2): each entry's class comes
  // out beside it, when there is a place for it and fewer than
  // kClassedCases cases
  const int* y = nullptr;
};

namespace detail {

// The class bits of case i's entry while it is sorted.
inline std::uint32_t class_bits(const int* y, std::size_t i) {
  if (y == nullptr) return 0;
  const std::uint32_t c = y[i] == INT_MIN ? 2u : (y[i] != 0 ? 1u : 0u);
  return c << kClassShift;
}

// Calls f(entry, key) for each case i in [from, to) that has a value, in
// order; the entry is the case and, with y, its class bits.
template <class F>
inline void each_case(const Source& s, std::size_t from, std::size_t to, F&& f) {
  const double* w = s.weights;
  const int* y = s.y;
  if (s.real) {
    const double* x = s.real;
    for (std::size_t i = from; i < to; ++i) {
      if (std::isnan(x[i]) || (w && !(w[i] > 0))) continue;
      f(static_cast<std::uint32_t>(i) | class_bits(y, i), double_key(x[i]));
    }
  } else {
    const int* x = s.ints;
    for (std::size_t i = from; i < to; ++i) {
      if (x[i] == INT_MIN || (w && !(w[i] > 0))) continue;
      f(static_cast<std::uint32_t>(i) | class_bits(y, i), int_key(x[i]));
    }
  }
}

// Moves the class bits of entries [from, to) to cls.
inline void split_classes(std::uint32_t* e, std::uint8_t* cls, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    const std::uint32_t v = e[k];
    cls[k] = static_cast<std::uint8_t>((v & kClassBits) >> kClassShift);
    e[k] = v & ~kClassBits;
  }
}

// Where the first pass puts a key: into one of parts() parts of equal key
// width from `base` on (a multiple of the width), keys below base in the
// first part and those beyond the last in the last. Any split of the keys into parts in key order sorts
// right; a sample of the column chooses this one so that its parts come out
// of about equal size.
struct FirstDigit {
  std::uint64_t base = 0;
  int shift = 64 - kWide;
  std::uint64_t top = (std::uint64_t{1} << kWide) - 1;  // the last part
  std::size_t operator()(std::uint64_t key) const {
    if (key < base) return 0;
    const std::uint64_t d = (key - base) >> shift;
    return static_cast<std::size_t>(d < top ? d : top);
  }
  std::size_t parts() const { return static_cast<std::size_t>(top) + 1; }
};

// From about 4096 cases spread evenly over the column.
inline FirstDigit first_digit(const Source& s, std::size_t n) {
  const std::size_t step = std::max<std::size_t>(1, n / 4096);
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  bool any = false;
  for (std::size_t i = 0; i < n; i += step) {
    each_case(s, i, i + 1, [&](std::size_t, std::uint64_t key) {
      lo = key < lo ? key : lo;
      hi = key > hi ? key : hi;
      any = true;
    });
  }
  FirstDigit d;
  if (!any) return d;  // parts by the top bits of the key
  // the digit below the highest bit in which the sample's keys differ, so
  // that every part holds keys of one prefix, as the later passes split them
  const int width = bit_length(lo ^ hi);
  d.shift = width > kWide ? width - kWide : 0;
  d.base = lo >> d.shift << d.shift;
  d.top = (hi >> d.shift) - (lo >> d.shift);
  return d;
}

}  // namespace detail

// Sorts each column of `sources` (n cases each, n below 2^31) into *outs[j]
// as entries (see kTie): the cases with a value by key, tied cases in
// increasing case order.
//
// Columns of at most 2^17 cases are sorted whole, each by one thread. Larger
// ones go through a first pass: each thread counts the parts of a range of
// cases of a column, then writes its cases after those of the ranges before
// it, so that the order is the one of a single thread; the parts are then
// sorted by whichever thread is free. The result never depends on the number
// of threads. Besides the output it needs 8 bytes a sorted case, a few
// megabytes a thread and, for large columns, 256 kilobytes per range.
//
// stop(work) is asked now and then, with the cases sorted since the last
// call, from any thread; once it says true the sort gives up and leaves the
// outputs unspecified.
//
// classes: nullptr, or per column where the classes of the entries go (its
// source's y set; left empty when n is kClassedCases or more).
template <class Stop = NoStop>
void sort_columns(const std::vector<Source>& sources, std::size_t n, const std::vector<Entries*>& outs,
                  int threads, Stop&& stop = Stop(),
                  const std::vector<Classes*>* classes = nullptr) {
  const std::size_t p = sources.size();
  if (p == 0) return;
  const bool classed = classes != nullptr && n < kClassedCases;
  std::vector<Source> own;
  if (!classed) {
    // no class bits in the entries
    own = sources;
    for (Source& s : own) s.y = nullptr;
  }
  const std::vector<Source>& src = classed ? sources : own;
  const std::size_t T = static_cast<std::size_t>(std::max(threads, 1));
  std::vector<detail::Sorter> sorters(T);
  std::atomic<bool> stopped(false);
  auto halt = [&](std::size_t work) {
    if (stop(work)) stopped.store(true, std::memory_order_relaxed);
    return stopped.load(std::memory_order_relaxed);
  };
  auto sorter = [&]() -> detail::Sorter& { return sorters[static_cast<std::size_t>(thread_index())]; };

  if (n <= detail::kCached) {
    std::vector<std::vector<std::uint64_t, NoInit<std::uint64_t>>> keys(T);
    parallel_tasks(p, static_cast<int>(std::min(T, p)), [&](std::size_t j) {
      if (stopped.load(std::memory_order_relaxed)) return;
      std::vector<std::uint64_t, NoInit<std::uint64_t>>& key = keys[static_cast<std::size_t>(thread_index())];
      if (key.size() < n) key.resize(n);
      Entries& out = *outs[j];
      out.resize(n);
      std::size_t m = 0;
      detail::each_case(src[j], 0, n, [&](std::uint32_t i, std::uint64_t k) {
        key[m] = k;
        out[m++] = i;
      });
      out.resize(m);
      sorter().sort(out.data(), key.data(), m);
      if (classed) {
        (*classes)[j]->resize(m);
        detail::split_classes(out.data(), (*classes)[j]->data(), 0, m);
      }
      halt(m);
    });
    return;
  }

  // ranges enough for about eight tasks a thread, of at least 2^17 cases
  // each: with two, the last round of tasks left most threads waiting
  const std::size_t ranges =
      std::max<std::size_t>(1, std::min<std::size_t>((8 * T + p - 1) / p, n / detail::kCached));
  const std::size_t range = (n + ranges - 1) / ranges;
  std::vector<detail::FirstDigit> digit(p);
  std::vector<std::size_t> count_at(p + 1, 0);  // where a column's counts start
  for (std::size_t j = 0; j < p; ++j) {
    digit[j] = detail::first_digit(src[j], n);
    count_at[j + 1] = count_at[j] + ranges * digit[j].parts();
  }
  // per column, range and part: its count of cases, then where its next case goes
  std::vector<std::uint32_t, NoInit<std::uint32_t>> counts(count_at[p]);
  parallel_tasks(p * ranges, static_cast<int>(T), [&](std::size_t task) {
    const std::size_t j = task / ranges, r = task % ranges;
    const detail::FirstDigit& d = digit[j];
    std::uint32_t* c = counts.data() + count_at[j] + r * d.parts();
    std::fill(c, c + d.parts(), 0u);
    const std::size_t from = r * range, to = std::min(n, from + range);
    detail::each_case(src[j], from, to, [&](std::uint32_t, std::uint64_t key) { ++c[d(key)]; });
  });
  if (halt(0)) return;
  // where each part starts, and each range's cases in it after those of the
  // ranges before
  std::vector<std::vector<std::uint32_t>> starts(p);
  parallel_tasks(p, static_cast<int>(std::min(T, p)), [&](std::size_t j) {
    const std::size_t parts = digit[j].parts();
    std::vector<std::uint32_t>& start = starts[j];
    start.resize(parts + 1);
    std::uint32_t* c = counts.data() + count_at[j];
    std::uint32_t at = 0;
    for (std::size_t q = 0; q < parts; ++q) {
      start[q] = at;
      for (std::size_t r = 0; r < ranges; ++r) {
        const std::uint32_t k = c[r * parts + q];
        c[r * parts + q] = at;
        at += k;
      }
    }
    start[parts] = at;
    outs[j]->resize(at);
    detail::advise_huge_pages(outs[j]->data(), at * sizeof(std::uint32_t));
    if (classed) {
      (*classes)[j]->resize(at);
      detail::advise_huge_pages((*classes)[j]->data(), at);
    }
  });
  std::vector<std::size_t> key_at(p + 1, 0);
  for (std::size_t j = 0; j < p; ++j) key_at[j + 1] = key_at[j] + starts[j].back();
  std::unique_ptr<std::uint64_t[]> key_buffer(new std::uint64_t[std::max<std::size_t>(1, key_at[p])]);
  detail::advise_huge_pages(key_buffer.get(), key_at[p] * sizeof(std::uint64_t));
  parallel_tasks(p * ranges, static_cast<int>(T), [&](std::size_t task) {
    const std::size_t j = task / ranges, r = task % ranges;
    const detail::FirstDigit& d = digit[j];
    std::uint32_t* next = counts.data() + count_at[j] + r * d.parts();
    std::uint32_t* cases = outs[j]->data();
    std::uint64_t* keys = key_buffer.get() + key_at[j];
    const std::size_t from = r * range, to = std::min(n, from + range);
    detail::each_case(src[j], from, to, [&](std::uint32_t i, std::uint64_t key) {
      const std::uint32_t k = next[d(key)]++;
      keys[k] = key;
      cases[k] = i;
    });
  });
  std::vector<std::uint32_t, NoInit<std::uint32_t>>().swap(counts);
  if (halt(0)) return;
  // the parts in tasks of about kCasesPerTask cases each (a part is never
  // split): a column's cases may crowd into a few parts (the keys of normal
  // values fall in a few hundred of the 2^16), so that tasks of a fixed
  // number of parts would leave most of the work to a few threads. The
  // largest tasks go out first, so that none is left to run alone at the end.
  constexpr std::size_t kCasesPerTask = std::size_t{1} << 16;
  constexpr std::size_t kPartsPerTask = 4096;
  struct PartTask {
    std::size_t column, from, to, cases;  // parts [from, to) of the column
  };
  std::vector<PartTask> tasks;
  for (std::size_t j = 0; j < p; ++j) {
    const std::vector<std::uint32_t>& start = starts[j];
    const std::size_t parts = digit[j].parts();
    std::size_t q0 = 0;
    for (std::size_t q = 0; q < parts; ++q) {
      const std::size_t cases = start[q + 1] - start[q0];
      if (q + 1 == parts || cases >= kCasesPerTask || q + 1 - q0 >= kPartsPerTask) {
        tasks.push_back(PartTask{j, q0, q + 1, cases});
        q0 = q + 1;
      }
    }
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const PartTask& a, const PartTask& b) { return a.cases > b.cases; });
  parallel_tasks(tasks.size(), static_cast<int>(T), [&](std::size_t t) {
    if (stopped.load(std::memory_order_relaxed)) return;
    const PartTask& task = tasks[t];
    const std::size_t j = task.column;
    const std::vector<std::uint32_t>& start = starts[j];
    std::uint32_t* cases = outs[j]->data();
    std::uint64_t* keys = key_buffer.get() + key_at[j];
    detail::Sorter& s = sorter();
    for (std::size_t q = task.from; q < task.to; ++q) {
      const std::size_t from = start[q], size = start[q + 1] - from;
      if (size > 1) s.sort(cases + from, keys + from, size);
    }
    if (classed) detail::split_classes(cases, (*classes)[j]->data(), start[task.from], start[task.to]);
    halt(task.cases);
  });
}

}  // namespace radix
}  // namespace zoroze

#endif
