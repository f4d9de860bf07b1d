// Candidate search kernel: sorting once, walking the cases in the tree per
// level, counting level codes, taking a cue's cases.
#include "search_kernel.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "parallel.h"
#include "radix_sort.h"

namespace zoroze {
namespace search {
namespace {

constexpr int kNA = INT_MIN;  // R's NA for logical and integer vectors
// A case's state in 2 bits, four cases a byte, so that the random reads of
// the walks stay in cache: its class while it is in the tree (0 negative,
// 1 positive, 2 unknown), kExited once it has left.
constexpr unsigned kExited = 3;
inline unsigned state_of(const std::uint8_t* state, std::size_t i) {
  return (state[i >> 2] >> ((i & 3) * 2)) & 3u;
}
constexpr std::uint32_t kTie = radix::kTie;
constexpr std::uint32_t kCase = radix::kCase;
// The walks read the states of the cases (or whether they left) in sorted
// order, at random places in memory. Once those outgrow the core's own
// cache (above about a million cases), asking for one this many entries
// ahead keeps several reads in flight.
constexpr std::size_t kAhead = 32;
constexpr std::size_t kCachedStates = std::size_t{1} << 18;  // bytes
// Inlined by force: GCC finds a helper that only prefetches free of effects
// and drops its calls before it would inline them.
#if defined(__GNUC__) || defined(__clang__)
#define ZOROZE_PREFETCHER __attribute__((always_inline)) inline
#define ZOROZE_NOINLINE __attribute__((noinline))
#else
#define ZOROZE_PREFETCHER inline
#define ZOROZE_NOINLINE
#endif
ZOROZE_PREFETCHER void prefetch_state(bool far, const std::uint8_t* state, const std::uint32_t* e,
                           std::size_t k, std::size_t m) {
#if defined(__GNUC__) || defined(__clang__)
  if (far && k + kAhead < m) __builtin_prefetch(state + ((e[k + kAhead] & kCase) >> 2));
#else
  (void)far, (void)state, (void)e, (void)k, (void)m;
#endif
}
ZOROZE_PREFETCHER void prefetch_exit(bool far, const std::uint64_t* exited, const std::uint32_t* e,
                          std::size_t k, std::size_t m) {
#if defined(__GNUC__) || defined(__clang__)
  if (far && k + kAhead < m) __builtin_prefetch(exited + ((e[k + kAhead] & kCase) >> 6));
#else
  (void)far, (void)exited, (void)e, (void)k, (void)m;
#endif
}
constexpr std::size_t kBlock = 1 << 16;  // a multiple of 64: blocks share no state byte nor exit word

// A threshold found in the walk: 1-based position among the sorted values, the
// cases just below and above it, and the counts at or below it.
struct Break {
  std::int64_t position;
  std::uint32_t below, above;
  double tp, tn;
};

// A walk is split into stretches of at least kStretch entries, about
// kStretchesPerThread a thread over all the numeric columns, so that threads
// that finish early find more.
constexpr std::size_t kStretch = std::size_t{1} << 16;
constexpr std::size_t kStretchesPerThread = 4;

}  // namespace

Split split_between(double below, double above) {
  double s;
  if (std::isinf(below) && std::isinf(above)) {
    s = 0;
  } else if (std::isinf(above)) {
    s = below + std::max(1.0, std::fabs(below));
    if (!std::isfinite(s)) s = DBL_MAX;
  } else if (std::isinf(below)) {
    s = above - std::max(1.0, std::fabs(above));
    if (!std::isfinite(s)) s = -DBL_MAX;
  } else {
    s = (below + above) / 2;  // as R computes it, when the sum is finite
    if (!std::isfinite(s)) s = below / 2 + above / 2;
  }
  if (below < s && s < above) return {s, s};
  return {below, above};  // no double strictly between: test the values themselves
}

std::vector<double> spread_positions(double m, double max_thresholds) {
  // seq(1, m, length.out = L) with L = ceiling(T + 2): 1, then 1 + i * by for
  // i = 1 .. L - 2, then m; elements 1 and trunc(T + 2) are dropped.
  const double length = std::ceil(max_thresholds + 2);
  const std::int64_t L = static_cast<std::int64_t>(length);
  const std::int64_t dropped = static_cast<std::int64_t>(std::floor(max_thresholds + 2));
  const double by = (m - 1) / (length - 1);
  // whole numbers kept as doubles: a weighted total may pass any integer type
  std::vector<double> at;
  at.reserve(static_cast<std::size_t>(L));
  for (std::int64_t i = 2; i <= L; ++i) {
    if (i == dropped) continue;
    const double s = i == L ? m : 1 + static_cast<double>(i - 1) * by;
    at.push_back(std::nearbyint(s));  // half to even, as round()
  }
  return at;
}

namespace {

// The sort's question whether to stop, as a named type: short names for
// the sort's parallel loops, emitted once.
struct AskInterrupter {
  Interrupter* interrupt;
  bool operator()(std::size_t work) const { return (*interrupt)(work); }
};

void sort_orders(const std::vector<radix::Source>& sources, std::size_t n,
                 const std::vector<radix::Entries*>& outs, const std::vector<radix::Classes*>& classes,
                 int threads, Interrupter& interrupt) {
  radix::sort_columns(sources, n, outs, threads, AskInterrupter{&interrupt}, &classes);
}

}  // namespace

bool Interrupter::operator()(std::size_t work) {
  if (stopped()) return true;
  if (keep_going_ == nullptr || std::this_thread::get_id() != owner_) return false;
  since_ += work;
  if (since_ < every_) return false;
  since_ = 0;
  if (!keep_going_(data_)) stopped_.store(true, std::memory_order_relaxed);
  return stopped();
}

Search::Search(std::vector<Column> columns, const int* y, const double* weights, std::size_t n,
               int threads, Interrupter& interrupt)
    : columns_(std::move(columns)), orders_(columns_.size()), n_(n), weights_(weights),
      state_((n + 3) / 4), exited_((n + 63) / 64), threads_(threads) {
  if (weights_ == nullptr) {
    // whole counts, in blocks that share no state byte nor exit word
    std::uint8_t* state = state_.data();
    const auto [p, q] = block_counts(n, threads_, [&](std::size_t from, std::size_t to,
                                                      std::int64_t& pos, std::int64_t& neg) {
      for (std::size_t i = from; i < to; ++i) {
        const unsigned cls = y[i] == kNA ? 2 : (y[i] != 0 ? 1 : 0);
        state[i >> 2] |= static_cast<std::uint8_t>(cls << ((i & 3) * 2));
        pos += cls == 1;
        neg += cls == 0;
      }
    });
    positives_ = static_cast<double>(p);
    negatives_ = static_cast<double>(q);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned cls = y[i] == kNA ? 2 : (y[i] != 0 ? 1 : 0);
      const double w = weight(i);
      if (!(w > 0)) cls = kExited;  // weight 0: never in the tree
      state_[i >> 2] |= static_cast<std::uint8_t>(cls << ((i & 3) * 2));
      if (cls == kExited) exited_[i >> 6] |= std::uint64_t{1} << (i & 63);
      if (cls == 1) positives_ += w;
      if (cls == 0) negatives_ += w;
    }
  }
  std::vector<std::size_t> numeric;
  std::vector<radix::Source> sources;
  std::vector<radix::Entries*> outs;
  std::vector<radix::Classes*> classes;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    const Column& c = columns_[j];
    if (c.coded) continue;
    numeric.push_back(j);
    radix::Source s;
    s.real = c.real;
    s.ints = c.real ? nullptr : c.ints;
    s.weights = weights_;
    s.y = y;  // each entry's class comes out beside it: no walk reads the states
    sources.push_back(s);
    outs.push_back(&orders_[j].entries);
    classes.push_back(&orders_[j].classes);
  }
  sort_orders(sources, n, outs, classes, threads_, interrupt);
  interrupt.raise_if_stopped();
}

double Search::value(std::size_t j, std::uint32_t i) const {
  const Column& c = columns_[j];
  return c.real ? c.real[i] : static_cast<double>(c.ints[i]);
}

// A level's walk of one numeric column. The order is cut into stretches of
// whole entries. A first pass over each stretch drops the cases that left
// (when some did) and counts what the stretch holds; joining the stretches
// then settles the ties across their ends and where each one's walk starts:
// the counts, positions and thresholds before it. The walks of the
// stretches, each on its own, then give exactly the thresholds one walk of
// the whole order would. With case weights the sums are of doubles, whose
// rounding depends on the order of the additions: such a column is one
// stretch, walked in order.
struct Search::ColumnWalk {
  struct Stretch {
    std::size_t from = 0, to = 0;  // its entries in the order
    // from the first pass: its entries in the tree (written from `from` on
    // when cases left), their known positives and negatives, their weight
    // (summed in order, with weights only) and its thresholds after them,
    // but for the last one
    std::size_t kept = 0;
    std::int64_t cp = 0, cn = 0;
    double weight = 0;
    std::size_t breaks = 0;
    std::uint32_t head = kTie;  // the tie bits of the dropped entries before its first kept one
    std::uint32_t tail = kTie;  // those from its last kept entry to its end
    Break last{};               // its last threshold when breaks > 0, at a position of its own
    // from the join: whether a threshold follows its last kept entry, and the case after it
    bool end_break = false;
    std::uint32_t above = 0;
    // where its walk starts
    std::int64_t cp0 = 0, cn0 = 0, position0 = 0;
    std::size_t breaks0 = 0, next_at0 = 0;
    bool has_last0 = false;
    Break last0{};
    // its walk's thresholds: the first ones and the spread ones
    std::vector<Break> first, spread;
    std::size_t breaks_after = 0;  // thresholds up to its end
    double cp_end = 0, cn_end = 0;
  };
  std::vector<Stretch> stretches;
  bool stale = false, save = false, copy = false, pass = false;
  bool classed = false;  // the order's classes are known
  // the first pass's output: the order itself, or new vectors while a mark
  // keeps the order as it was
  radix::Entries pass_entries;
  Classes pass_classes;
  std::uint32_t* pass_e = nullptr;
  std::uint8_t* pass_c = nullptr;
  // the joined order, when several stretches dropped cases
  radix::Entries joined_entries;
  Classes joined_classes;
  std::size_t kept = 0;
  double total = 0;  // the positions the spread thresholds are chosen among
  bool capped = false, collect_first = true, collect_spread = true;
  std::size_t limit = 0;
  std::vector<double> at;
  std::size_t column = 0;
};

void Search::plan_walk(std::size_t j, ColumnWalk& walk) const {
  const Order& order = orders_[j];
  const std::size_t m = order.entries.size();
  walk.stale = order.stale;
  walk.classed = order.classes.size() == m;
  std::size_t count = 1;
  if (weights_ == nullptr && threads_ > 1) {
    std::size_t numeric = 0;
    for (const Column& c : columns_) numeric += !c.coded;
    const std::size_t wanted = (kStretchesPerThread * static_cast<std::size_t>(threads_) + numeric - 1) / numeric;
    count = std::max<std::size_t>(1, std::min(wanted, m / kStretch));
  }
  walk.stretches.resize(count);
  for (std::size_t c = 0; c < count; ++c) {
    walk.stretches[c].from = m * c / count;
    walk.stretches[c].to = m * (c + 1) / count;
  }
  walk.save = walk.stale && !marks_.empty() && !marks_.back().kept[j];
  walk.copy = walk.stale && count > 1;
}

namespace {

// What first_pass() finds in a stretch (see ColumnWalk::Stretch).
struct PassCounts {
  std::size_t kept = 0, breaks = 0;
  std::int64_t cp = 0, cn = 0;
  double weight = 0;
  std::uint32_t head = kTie, tail = kTie;
  Break last{};
};

// drop: keep only the cases in the tree, writing them and their classes to
// out_e and out_c; classed: read the classes from cls (and whether a case
// left from the bits of `exited`), else from the states (and keep them in
// cls when nothing is dropped).
template <bool drop, bool classed>
PassCounts pass_over(const std::uint32_t* e, std::size_t from, std::size_t to, std::uint8_t* cls,
                     const std::uint8_t* state, const std::uint64_t* exited, bool far,
                     const double* w, std::uint32_t* out_e, std::uint8_t* out_c) {
  PassCounts s;
  std::size_t kept = 0, breaks = 0;
  std::int64_t cp = 0, cn = 0;
  double weight = 0;
  std::uint32_t tied = kTie, prev = 0;
  // the last threshold, in scalars
  std::size_t last_kept = 0;
  std::uint32_t last_below = 0, last_above = 0;
  std::int64_t last_cp = 0, last_cn = 0;
  for (std::size_t k = from; k < to; ++k) {
    const std::uint32_t v = e[k];
    unsigned c;
    if (drop && classed) {
      prefetch_exit(far, exited, e, k, to);
      const std::uint32_t i = v & kCase;
      if ((exited[i >> 6] >> (i & 63)) & 1u) {
        tied &= v;
        continue;
      }
      c = cls[k];
    } else if (drop || !classed) {
      prefetch_state(far, state, e, k, to);
      c = state_of(state, v & kCase);
      if (drop && c == kExited) {
        tied &= v;
        continue;
      }
      if (!drop) cls[k] = static_cast<std::uint8_t>(c);
    } else {
      c = cls[k];
    }
    if (kept == 0) {
      s.head = tied;
    } else {
      if (drop) out_e[kept - 1] = (out_e[kept - 1] & kCase) | tied;
      if (!tied) {
        ++breaks;
        last_kept = kept;
        last_below = prev & kCase;
        last_above = v & kCase;
        last_cp = cp;
        last_cn = cn;
      }
    }
    if (drop) {
      out_e[kept] = v;
      out_c[kept] = static_cast<std::uint8_t>(c);
    }
    ++kept;
    cp += c == 1;
    cn += c == 0;
    if (w) weight += w[v & kCase];
    prev = v;
    tied = v & kTie;
  }
  if (kept == 0) s.head = tied;  // the ties pass through an empty stretch
  s.tail = tied;
  s.kept = kept;
  s.breaks = breaks;
  s.cp = cp;
  s.cn = cn;
  s.weight = weight;
  s.last = Break{static_cast<std::int64_t>(last_kept), last_below, last_above,
                 static_cast<double>(last_cp), static_cast<double>(last_cn)};
  return s;
}

// The classes 1 and 0 among cls[from, to), added to p and n. Classes are 0,
// 1 or 2, so that bit 0 of a byte counts the positives and bit 1 the
// unknown; eight bytes at a time, summed bytewise for up to 255 words.
inline void count_classes(const std::uint8_t* cls, std::size_t from, std::size_t to,
                          std::int64_t& p, std::int64_t& n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  std::int64_t pos = 0, unknown = 0;
  std::size_t k = from;
  while (k + 8 <= to) {
    const std::size_t words = std::min<std::size_t>(255, (to - k) / 8);
    std::uint64_t bp = 0, bu = 0;
    for (std::size_t w = 0; w < words; ++w, k += 8) {
      std::uint64_t x;
      std::memcpy(&x, cls + k, sizeof x);
      bp += x & kOnes;
      bu += (x >> 1) & kOnes;
    }
    // the sum of the eight byte counters (each at most 255)
    for (int b = 0; b < 8; ++b) {
      pos += static_cast<std::int64_t>((bp >> (8 * b)) & 0xff);
      unknown += static_cast<std::int64_t>((bu >> (8 * b)) & 0xff);
    }
  }
  for (; k < to; ++k) {
    pos += cls[k] == 1;
    unknown += cls[k] == 2;
  }
  p += pos;
  n += static_cast<std::int64_t>(to - from) - pos - unknown;
}

// The last threshold of a stretch of kept entries e[0, kept) that has one
// before its last entry, with cp and cn the known positives and negatives
// of all of them: only ties follow it, a short way back from the end, so
// its counts are those of the stretch less the few entries after it.
inline Break last_break(const std::uint32_t* e, const std::uint8_t* cls, std::size_t kept,
                        std::int64_t cp, std::int64_t cn) {
  std::size_t last = kept - 1;
  while (e[last - 1] & kTie) --last;
  // kept entries [0, last) lie at or below it
  std::int64_t tail_p = 0, tail_n = 0;
  count_classes(cls, last, kept, tail_p, tail_n);
  return Break{static_cast<std::int64_t>(last), e[last - 1] & kCase, e[last] & kCase,
               static_cast<double>(cp - tail_p), static_cast<double>(cn - tail_n)};
}

// drop_pass(): the entries of [from, to) whose cases are still in the tree
// (and their classes) written to out_e and out_c from 0 on, which may be e
// and cls themselves. Without branches on whether a case left, which is
// random: the last kept entry waits in `pending` and is written, with the
// ties of the entries dropped after it, once the next kept one comes.
// With `counted` the same pass counts what the join of several stretches
// needs (see count_stretch()): the entries written so far are counted after
// each block of kDropBlock entries read, while they are still in the
// core's cache, so that the kept order is not read from memory again
// before the join. (Counting in the drop's own loop, beside its random
// reads, made it slower.)
constexpr std::size_t kDropBlock = 2048;
// Kept out of line: each copy's loop then gets the registers to itself.
template <bool counted>
ZOROZE_NOINLINE PassCounts drop_pass(const std::uint32_t* e, const std::uint8_t* cls, std::size_t from,
                     std::size_t to, const std::uint64_t* exited, bool far, std::uint32_t* out_e,
                     std::uint8_t* out_c) {
  PassCounts s;
  std::size_t emitted = 0;
  std::uint32_t pending = 0, tied = kTie;
  std::size_t k = from;
  bool found = false;
  // until the first kept entry: the ties of the dropped ones before it
  for (; k < to && !found; ++k) {
    prefetch_exit(far, exited, e, k, to);
    const std::uint32_t v = e[k];
    const std::uint32_t i = v & kCase;
    if ((exited[i >> 6] >> (i & 63)) & 1u) {
      tied &= v;
      continue;
    }
    found = true;
    s.head = tied;
    pending = v;
    out_c[0] = cls[k];
    tied = v & kTie;
  }
  auto step = [&](std::size_t k) {
    const std::uint32_t v = e[k];
    const std::uint32_t i = v & kCase;
    const std::uint32_t keep = static_cast<std::uint32_t>(((exited[i >> 6] >> (i & 63)) & 1u) ^ 1u);
    // written for good only when this entry is kept; a class needs no fix
    // and goes where its entry will
    out_e[emitted] = (pending & kCase) | tied;
    out_c[emitted + 1] = cls[k];
    emitted += keep;
    const std::uint32_t all = 0u - keep;  // every bit when kept
    pending = (v & all) | (pending & ~all);
    tied = (tied | all) & v & kTie;
  };
  // Entries [0, emitted) are written for good, with their tie to the next
  // kept one; classes [0, emitted] (the pending entry's too).
  std::size_t tied_to = 0, classed_to = 0;
  std::size_t breaks = 0;
  std::int64_t cp = 0, cn = 0;
  [[maybe_unused]] auto count_written = [&]() {
    std::size_t b = 0;
    for (std::size_t q = tied_to; q < emitted; ++q) b += !(out_e[q] & kTie);
    breaks += b;
    tied_to = emitted;
    count_classes(out_c, classed_to, emitted + 1, cp, cn);
    classed_to = emitted + 1;
  };
  if constexpr (counted) {
    while (k < to) {
      const std::size_t end = std::min(to, k + kDropBlock);
      if (far) {
        const std::size_t ahead = std::min(end, to > kAhead ? to - kAhead : 0);
        for (; k < ahead; ++k) {
          prefetch_exit(true, exited, e, k, to);
          step(k);
        }
      }
      for (; k < end; ++k) step(k);
      count_written();
    }
  } else {
    if (far) {
      for (; k + kAhead < to; ++k) {
        prefetch_exit(true, exited, e, k, to);
        step(k);
      }
    }
    for (; k < to; ++k) step(k);
  }
  if (found) {
    out_e[emitted] = pending;  // its tie to the next kept entry is for the join
    ++emitted;
  } else {
    s.head = tied;  // the ties pass through an empty stretch
  }
  s.tail = tied;
  s.kept = emitted;
  if (counted && found) {
    if (classed_to < emitted) count_classes(out_c, classed_to, emitted, cp, cn);
    s.cp = cp;
    s.cn = cn;
    s.breaks = breaks;
    if (breaks > 0) s.last = last_break(out_e, out_c, emitted, cp, cn);
  }
  return s;
}

// What the join needs of a stretch of kept entries e[0, kept) with their
// classes, when it is one of several: its classes, its thresholds but the
// one after its last entry, and the last of them.
void count_stretch(const std::uint32_t* e, const std::uint8_t* cls, PassCounts& s) {
  const std::size_t kept = s.kept;
  if (kept == 0) return;
  count_classes(cls, 0, kept, s.cp, s.cn);
  std::size_t breaks = 0;
  for (std::size_t k = 0; k + 1 < kept; ++k) breaks += !(e[k] & kTie);
  s.breaks = breaks;
  if (breaks > 0) s.last = last_break(e, cls, kept, s.cp, s.cn);
}

}  // namespace

// The first pass over a stretch: keeps the entries of the cases in the tree
// (all of them when none left), in order, and counts them. Two kept entries
// have the same value when every entry from the first up to the second was
// tied to its next; the tie bits from the last kept entry to the stretch's
// end stay in `tail` for the join.
void Search::first_pass(std::size_t j, ColumnWalk& walk, std::size_t stretch) {
  ColumnWalk::Stretch& s = walk.stretches[stretch];
  const std::uint32_t* e = orders_[j].entries.data();
  std::uint8_t* cls = orders_[j].classes.data();
  const std::uint8_t* state = state_.data();
  const std::uint64_t* exited = exited_.data();
  const bool far = state_.size() > kCachedStates;
  PassCounts c;
  if (weights_ == nullptr && walk.classed) {
    // the classes are beside the entries: the cases that left are the only
    // random reads
    if (walk.stale) {
      // with several stretches the drop also counts for the join
      const bool far_exits = exited_.size() * 8 > kCachedStates;
      if (walk.stretches.size() > 1) {
        c = drop_pass<true>(e, cls, s.from, s.to, exited, far_exits, walk.pass_e + s.from,
                            walk.pass_c + s.from);
      } else {
        c = drop_pass<false>(e, cls, s.from, s.to, exited, far_exits, walk.pass_e + s.from,
                             walk.pass_c + s.from);
      }
    } else {
      c.kept = s.to - s.from;
      c.head = kTie;  // no entry dropped before the first
      c.tail = c.kept > 0 ? e[s.to - 1] & kTie : kTie;
      if (walk.stretches.size() > 1) count_stretch(e + s.from, cls + s.from, c);
    }
  } else if (walk.stale && walk.classed) {
    c = pass_over<true, true>(e, s.from, s.to, cls, state, exited, far, weights_,
                              walk.pass_e + s.from, walk.pass_c + s.from);
  } else if (walk.stale) {
    c = pass_over<true, false>(e, s.from, s.to, cls, state, exited, far, weights_,
                               walk.pass_e + s.from, walk.pass_c + s.from);
  } else if (walk.classed) {
    c = pass_over<false, true>(e, s.from, s.to, cls, state, exited, far, weights_, nullptr, nullptr);
  } else {
    c = pass_over<false, false>(e, s.from, s.to, cls, state, exited, far, weights_, nullptr,
                                nullptr);
  }
  s.kept = c.kept;
  s.breaks = c.breaks;
  s.cp = c.cp;
  s.cn = c.cn;
  s.weight = c.weight;
  s.head = c.head;
  s.tail = c.tail;
  s.last = c.last;
}

void Search::join_stretches(std::size_t j, ColumnWalk& walk, double max_thresholds) {
  std::vector<ColumnWalk::Stretch>& st = walk.stretches;
  const std::size_t count = st.size();
  if (!walk.pass) {  // one stretch, the whole order as it is
    st[0].kept = orders_[j].entries.size();
  }
  const std::uint32_t* e = walk.stale ? walk.pass_e : orders_[j].entries.data();
  std::size_t kept = 0, breaks = 0;
  double total_weight = 0;
  std::int64_t cp = 0, cn = 0;
  bool has_last = false;
  Break last{};
  for (std::size_t c = 0; c < count; ++c) {
    ColumnWalk::Stretch& s = st[c];
    s.cp0 = cp;
    s.cn0 = cn;
    s.position0 = static_cast<std::int64_t>(kept);
    s.breaks0 = breaks;
    s.has_last0 = has_last;
    s.last0 = last;
    if (s.kept == 0) continue;
    // the next stretch with a kept entry, and the ties up to it
    std::uint32_t tie = s.tail;
    std::size_t next = c + 1;
    for (; next < count && st[next].kept == 0; ++next) tie &= st[next].head;
    const std::size_t last_at = s.from + s.kept - 1;  // in the first pass's output
    if (next < count) {
      tie &= st[next].head;
      s.end_break = tie == 0;
      s.above = e[st[next].from] & kCase;
    } else {
      tie = 0;  // the last entry of the column
      s.end_break = false;
    }
    if (walk.stale) walk.pass_e[last_at] = (walk.pass_e[last_at] & kCase) | tie;
    if (walk.pass) {
      if (s.breaks > 0) {
        has_last = true;
        last = s.last;
        last.position += s.position0;
        last.tp += static_cast<double>(cp);
        last.tn += static_cast<double>(cn);
      }
      breaks += s.breaks;
      cp += s.cp;
      cn += s.cn;
      if (s.end_break) {
        ++breaks;
        has_last = true;
        last = Break{s.position0 + static_cast<std::int64_t>(s.kept), e[last_at] & kCase, s.above,
                     static_cast<double>(cp), static_cast<double>(cn)};
      }
    }
    kept += s.kept;
    total_weight += s.weight;
  }
  walk.kept = kept;
  walk.total = weights_ ? total_weight : static_cast<double>(kept);
  // at most kept - 1 thresholds exist: a cap of as many keeps them all, and
  // no larger cap (weighted totals can be huge) reaches the conversions below
  walk.capped = std::isfinite(max_thresholds) && kept >= 2 && max_thresholds < walk.total - 1 &&
                max_thresholds < static_cast<double>(kept - 1);
  walk.limit = walk.capped ? static_cast<std::size_t>(max_thresholds) : kept;
  if (walk.capped) walk.at = spread_positions(walk.total, max_thresholds);
  // One stretch counts its thresholds as it goes; several know how many
  // there are and collect only the ones kept.
  if (count > 1) {
    walk.collect_first = breaks <= walk.limit;
    walk.collect_spread = walk.capped && !walk.collect_first;
  } else {
    walk.collect_first = true;
    walk.collect_spread = walk.capped;
  }
  for (ColumnWalk::Stretch& s : st) {
    s.next_at0 = static_cast<std::size_t>(
        std::upper_bound(walk.at.begin(), walk.at.end(), s.position0) - walk.at.begin());
  }
  if (walk.copy) {
    Order& order = orders_[j];
    walk.joined_entries = std::move(order.spare_entries);
    walk.joined_classes = std::move(order.spare_classes);
    if (walk.joined_entries.capacity() < kept) {
      // new pages, touched first by the stretches' threads: huge ones where
      // the system gives them on request
      radix::Entries().swap(walk.joined_entries);
      Classes().swap(walk.joined_classes);
      walk.joined_entries.resize(kept);
      walk.joined_classes.resize(kept);
      radix::detail::advise_huge_pages(walk.joined_entries.data(), kept * sizeof(std::uint32_t));
      radix::detail::advise_huge_pages(walk.joined_classes.data(), kept);
    } else {
      walk.joined_entries.resize(kept);
      walk.joined_classes.resize(kept);
    }
  }
}

namespace {

// The walk of one stretch of kept entries, in order (see ColumnWalk).
// cls: the entries' classes, or nullptr to read them from `state`.
template <bool weighted>
struct StretchWalk {
  using Count = typename std::conditional<weighted, double, std::int64_t>::type;
  const std::uint32_t* e;
  const std::uint8_t* cls;
  const std::uint8_t* state;
  std::size_t count;
  std::uint32_t above;  // the case after the last entry, when end_break
  bool end_break;
  const double* w;
  const std::vector<double>& at;
  bool capped, collect_first, collect_spread;
  std::size_t limit;
  std::size_t state_bytes;

  // Returns false when told to stop.
  bool run(Count cp, Count cn, std::int64_t position, std::size_t breaks, std::size_t next_at,
           bool has_last, const Break& last0, std::vector<Break>& first, std::vector<Break>& spread,
           std::size_t& breaks_after, double& cp_end, double& cn_end, Interrupter& interrupt) {
    // the members as locals, which no store to the outputs can change
    const std::uint32_t* const e = this->e;
    const std::uint8_t* const cls = this->cls;
    const std::uint8_t* const state = this->state;
    const std::size_t count = this->count;
    const std::uint32_t above = this->above;
    const bool end_break = this->end_break, capped = this->capped;
    const bool collect_first = this->collect_first, collect_spread = this->collect_spread;
    const std::size_t limit = this->limit;
    const double* const w = this->w;
    const double* const at = this->at.data();
    const std::size_t spread_at = this->at.size();
    bool want_first = !has_last && next_at > 0;
    // The last threshold so far, in scalars: copying a Break per case costs
    // more than the walk itself. last == count: the one before the stretch.
    std::size_t last = count;
    Count last_cp = 0, last_cn = 0;
    std::int64_t last_position = 0;
    auto at_break = [&](std::size_t k, std::int64_t pos, Count tp, Count tn) {
      return Break{pos, e[k] & kCase, k + 1 < count ? e[k + 1] & kCase : above,
                   static_cast<double>(tp), static_cast<double>(tn)};
    };
    // each spread position takes the last threshold before it
    auto take_spread = [&](double position_now) {
      while (next_at < spread_at && at[next_at] <= position_now) {
        if (!has_last) {
          want_first = true;
        } else {
          const std::int64_t pos = last == count ? last0.position : last_position;
          if (spread.empty() || spread.back().position != pos) {
            spread.push_back(last == count ? last0 : at_break(last, last_position, last_cp, last_cn));
          }
        }
        ++next_at;
      }
    };
    double weighed = 0;  // the weight of the cases walked, as positions
    const bool from_state = cls == nullptr;  // the same for every case: predicted
    const bool far = from_state && state_bytes > kCachedStates;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t v = e[k];
      unsigned c;
      if (from_state) {
        prefetch_state(far, state, e, k, count);
        c = state_of(state, v & kCase);
      } else {
        c = cls[k];
      }
      ++position;
      if (weighted) {
        const double wk = w[v & kCase];
        cp += c == 1 ? wk : 0.0;
        cn += c == 0 ? wk : 0.0;
        // the positions inside a case's weight come before the threshold after it
        if (capped) take_spread(std::nextafter(weighed + wk, -HUGE_VAL));
        weighed += wk;
      } else {
        cp += c == 1;
        cn += c == 0;
      }
      if (k + 1 < count ? !(v & kTie) : end_break) {
        ++breaks;
        if (collect_first && breaks <= limit) first.push_back(at_break(k, position, cp, cn));
        if (capped) {
          if (want_first && collect_spread) spread.push_back(at_break(k, position, cp, cn));
          want_first = false;
          has_last = true;
          last = k;
          last_cp = cp;
          last_cn = cn;
          last_position = position;
        }
      }
      if (capped && collect_spread) take_spread(weighted ? weighed : static_cast<double>(position));
      if ((k & 0xffff) == 0xffff && interrupt(0x10000)) return false;
    }
    if (interrupt(count & 0xffff)) return false;
    breaks_after = breaks;
    cp_end = static_cast<double>(cp);
    cn_end = static_cast<double>(cn);
    return true;
  }
};

// The walk of a stretch of an unweighted order whose thresholds are capped,
// with the classes beside the entries: the same thresholds as StretchWalk
// without visiting every entry. The thresholds kept are the first ones (when
// there are at most `limit`) or, at each spread position, the last threshold
// before it; both are found by scanning the tie bits, which skips ties four
// entries at a time, and their counts come from a running count of the
// classes, eight bytes at a time.
struct SpreadWalk {
  const std::uint32_t* e;
  const std::uint8_t* cls;
  std::size_t count;
  std::uint32_t above;
  bool end_break;
  const std::vector<double>& at;
  bool collect_first, collect_spread;
  std::size_t limit;

  static constexpr std::size_t kNone = ~std::size_t{0};

  bool is_break(std::size_t k) const { return k + 1 < count ? !(e[k] & kTie) : end_break; }

  // the first threshold in [k, to), or kNone
  std::size_t next_break(std::size_t k, std::size_t to) const {
    const std::size_t inner = count - 1;  // below it the tie bits tell
    while (k < to) {
      if (k + 4 <= inner && k + 4 <= to && (e[k] & e[k + 1] & e[k + 2] & e[k + 3] & kTie)) {
        k += 4;
        continue;
      }
      if (is_break(k)) return k;
      ++k;
    }
    return kNone;
  }

  // the last threshold in [from, to], or kNone
  std::size_t last_break(std::size_t from, std::size_t to) const {
    std::size_t k = to + 1;  // one past the next entry to look at
    while (k > from) {
      if (k >= from + 4 && k <= count - 1 && (e[k - 1] & e[k - 2] & e[k - 3] & e[k - 4] & kTie)) {
        k -= 4;
        continue;
      }
      --k;
      if (is_break(k)) return k;
    }
    return kNone;
  }

  bool run(std::int64_t cp0, std::int64_t cn0, std::int64_t position0, std::size_t breaks0,
           std::size_t next_at, bool has_last, const Break& last0, std::vector<Break>& first,
           std::vector<Break>& spread, std::size_t& breaks_after, double& cp_end, double& cn_end,
           Interrupter& interrupt) const {
    std::int64_t cp = cp0, cn = cn0;
    std::size_t counted = 0;  // the classes of entries [0, counted) are in cp and cn
    auto at_break = [&](std::size_t k) {
      count_classes(cls, counted, k + 1, cp, cn);
      counted = k + 1;
      return Break{position0 + static_cast<std::int64_t>(k) + 1, e[k] & kCase,
                   k + 1 < count ? e[k + 1] & kCase : above, static_cast<double>(cp),
                   static_cast<double>(cn)};
    };
    std::size_t breaks = breaks0;
    bool spread_needed = collect_spread;
    if (collect_first) {
      // the thresholds while there are at most `limit`; one more tells that
      // the spread ones are wanted instead
      for (std::size_t k = 0; breaks <= limit;) {
        k = next_break(k, count);
        if (k == kNone) break;
        ++breaks;
        if (breaks <= limit) first.push_back(at_break(k));
        ++k;
      }
      if (breaks <= limit) spread_needed = false;  // one stretch: the first ones are kept
      cp = cp0;
      cn = cn0;
      counted = 0;
    }
    breaks_after = breaks;  // exact up to limit + 1
    if (spread_needed) {
      const double* positions = at.data();
      const std::size_t spread_at = at.size();
      const double end = static_cast<double>(position0) + static_cast<double>(count);
      bool want_first = !has_last && next_at > 0;
      std::size_t last = kNone;  // the last threshold so far in the stretch; kNone: last0
      std::size_t scanned = 0;   // entries [0, scanned) have been looked at
      auto push = [&](std::size_t k) {
        const std::int64_t pos = k == kNone ? last0.position : position0 + static_cast<std::int64_t>(k) + 1;
        if (!spread.empty() && spread.back().position == pos) return;
        spread.push_back(k == kNone ? last0 : at_break(k));
      };
      // each spread position takes the last threshold at or before it; one
      // with none before it takes the first one after it
      for (; next_at < spread_at && positions[next_at] <= end; ++next_at) {
        const std::size_t idx =
            static_cast<std::size_t>(positions[next_at] - static_cast<double>(position0)) - 1;
        if (idx >= scanned) {
          if (want_first) {
            const std::size_t k = next_break(scanned, idx + 1);
            if (k != kNone) {
              push(k);
              want_first = false;
              has_last = true;
              last = k;
              scanned = k + 1;
            }
          }
          if (idx >= scanned) {
            const std::size_t k = last_break(scanned, idx);
            if (k != kNone) {
              has_last = true;
              last = k;
            }
            scanned = idx + 1;
          }
        }
        if (!has_last) {
          want_first = true;
        } else {
          push(last);
        }
      }
      if (want_first) {
        const std::size_t k = next_break(scanned, count);
        if (k != kNone) push(k);
      }
    }
    count_classes(cls, counted, count, cp, cn);
    if (interrupt(count)) return false;
    cp_end = static_cast<double>(cp);
    cn_end = static_cast<double>(cn);
    return true;
  }
};

}  // namespace

void Search::walk_stretch(ColumnWalk& walk, std::size_t stretch, Interrupter& interrupt) {
  ColumnWalk::Stretch& s = walk.stretches[stretch];
  const Order& order = orders_[walk.column];
  const std::uint32_t* e = (walk.stale ? walk.pass_e : order.entries.data()) + s.from;
  // the classes as the first pass left them, or else as the order keeps them
  const bool from_state = !walk.stale && !walk.pass && !walk.classed;
  const std::uint8_t* cls = from_state ? nullptr : (walk.stale ? walk.pass_c : order.classes.data()) + s.from;
  const std::uint8_t* state = state_.data();
  auto run = [&](auto walker) {
    walker.run(s.cp0, s.cn0, s.position0, s.breaks0, s.next_at0, s.has_last0, s.last0, s.first,
               s.spread, s.breaks_after, s.cp_end, s.cn_end, interrupt);
  };
  if (!interrupt.stopped()) {
    const double* w = weights_;
    const std::vector<double>& at = walk.at;
    if (!w && cls && walk.capped) {
      run(SpreadWalk{e, cls, s.kept, s.above, s.end_break, at, walk.collect_first,
                     walk.collect_spread, walk.limit});
    } else if (w) {
      run(StretchWalk<true>{e, cls, state, s.kept, s.above, s.end_break, w, at, walk.capped,
                            walk.collect_first, walk.collect_spread, walk.limit, state_.size()});
    } else {
      run(StretchWalk<false>{e, cls, state, s.kept, s.above, s.end_break, w, at, walk.capped,
                             walk.collect_first, walk.collect_spread, walk.limit, state_.size()});
    }
  }
  // the order is whole again even when told to stop
  if (walk.copy && s.kept > 0) {
    const std::size_t to = static_cast<std::size_t>(s.position0);
    std::memcpy(walk.joined_entries.data() + to, e, s.kept * sizeof *e);
    std::memcpy(walk.joined_classes.data() + to, cls, s.kept * sizeof *cls);
  }
}

void Search::finish_walk(std::size_t j, ColumnWalk& walk, NumericCandidates* out) {
  Order& order = orders_[j];
  if (walk.stale) {
    const std::size_t kept = walk.kept;
    radix::Entries entries;
    Classes classes;
    if (walk.copy) {
      entries = std::move(walk.joined_entries);
      classes = std::move(walk.joined_classes);
    } else if (walk.save) {
      walk.pass_entries.resize(kept);
      walk.pass_entries.shrink_to_fit();
      walk.pass_classes.resize(kept);
      walk.pass_classes.shrink_to_fit();
      entries = std::move(walk.pass_entries);
      classes = std::move(walk.pass_classes);
    } else {
      order.entries.resize(kept);
      order.classes.resize(kept);
    }
    if (walk.save) {
      Mark& mark = marks_.back();
      mark.saved[j] = std::move(order.entries);
      mark.saved_classes[j] = std::move(order.classes);
      mark.kept[j] = 1;
    }
    if (walk.copy && !walk.save) {
      order.spare_entries = std::move(order.entries);
      order.spare_classes = std::move(order.classes);
    }
    if (walk.copy || walk.save) {
      order.entries = std::move(entries);
      order.classes = std::move(classes);
    }
    order.stale = false;
  }
  if (out == nullptr) return;
  const std::vector<ColumnWalk::Stretch>& st = walk.stretches;
  std::vector<Break> chosen;
  if (st.size() == 1) {
    chosen = st[0].breaks_after <= walk.limit ? st[0].first : st[0].spread;
    out->col_p = st[0].cp_end;
    out->col_n = st[0].cn_end;
  } else {
    std::int64_t cp = 0, cn = 0;
    for (const ColumnWalk::Stretch& s : st) {
      cp += s.cp;
      cn += s.cn;
      for (const Break& b : walk.collect_first ? s.first : s.spread) {
        // a spread threshold may be taken again by the next stretch
        if (!chosen.empty() && chosen.back().position == b.position) continue;
        chosen.push_back(b);
      }
    }
    out->col_p = static_cast<double>(cp);
    out->col_n = static_cast<double>(cn);
  }
  const std::size_t K = chosen.size();
  out->le.resize(K);
  out->ge.resize(K);
  out->tp.resize(K);
  out->tn.resize(K);
  for (std::size_t i = 0; i < K; ++i) {
    const Split s = split_between(value(j, chosen[i].below), value(j, chosen[i].above));
    out->le[i] = s.le;
    out->ge[i] = s.ge;
    out->tp[i] = chosen[i].tp;
    out->tn[i] = chosen[i].tn;
  }
}

namespace {

// A coded column's cases [from, to) by code (0 for a missing one) and state,
// counted in table[code * 4 + state] of four tables of `stride` counts taken
// in turn, so that cases of one code in a row do not wait on each other.
void count_codes(const int* codes, const std::uint8_t* state, std::size_t from, std::size_t to,
                 std::size_t stride, std::uint32_t* tables) {
  auto one = [&](std::size_t i, unsigned st) {
    const int code = codes[i];
    const std::size_t at = code == kNA ? 0 : static_cast<std::size_t>(code);
    ++tables[(i & 3) * stride + at * 4 + st];
  };
  std::size_t i = from;
  for (; i < to && (i & 3); ++i) one(i, state_of(state, i));
  // the four cases of a state byte from one read of it
  for (; i + 4 <= to; i += 4) {
    const unsigned b = state[i >> 2];
    one(i, b & 3u);
    one(i + 1, (b >> 2) & 3u);
    one(i + 2, (b >> 4) & 3u);
    one(i + 3, b >> 6);
  }
  for (; i < to; ++i) one(i, state_of(state, i));
}

// A coded column is counted in parts of this many cases when threads share it.
constexpr std::size_t kCodedPart = std::size_t{1} << 16;

}  // namespace

void Search::coded_counts(std::size_t j, CodedCounts& out) const {
  const Column& c = columns_[j];
  const std::size_t levels = static_cast<std::size_t>(c.nlevels);
  out.tp.assign(levels, 0);
  out.tn.assign(levels, 0);
  const std::size_t n = n_;
  // with weights only (see candidates()): the sums in case order
  for (std::size_t i = 0; i < n; ++i) {
    const int code = c.ints[i];
    const unsigned s = state_of(state_.data(), i);
    if (code == kNA || s > 1) continue;
    (s == 1 ? out.tp : out.tn)[static_cast<std::size_t>(code) - 1] += weights_[i];
  }
}

Candidates Search::candidates(double max_thresholds, Interrupter& interrupt) {
  Candidates out;
  out.positives = positives_;
  out.negatives = negatives_;
  const std::size_t p = columns_.size();
  out.numeric.resize(p);
  out.coded.resize(p);
  std::vector<ColumnWalk> walks(p);
  // each task a column's stretch, or a coded column
  constexpr std::size_t kWhole = ~std::size_t{0};
  std::vector<std::pair<std::size_t, std::size_t>> tasks;
  // Without weights the counts are whole numbers: a coded column is counted
  // in parts, each in tables of its own, and the tables are summed after.
  struct CodedPart {
    std::size_t column, from, to;
    std::vector<std::uint32_t> tables;
  };
  std::vector<CodedPart> coded_parts;
  const std::size_t parts_per_column =
      threads_ > 1 ? std::max<std::size_t>(1, std::min<std::size_t>(n_ / kCodedPart, 4 * static_cast<std::size_t>(threads_)))
                   : 1;
  for (std::size_t j = 0; j < p; ++j) {
    if (columns_[j].coded) {
      if (weights_) {
        tasks.emplace_back(j, kWhole);
      } else {
        for (std::size_t q = 0; q < parts_per_column; ++q) {
          tasks.emplace_back(kWhole, coded_parts.size());
          coded_parts.push_back(CodedPart{j, n_ * q / parts_per_column, n_ * (q + 1) / parts_per_column, {}});
        }
      }
      continue;
    }
    ColumnWalk& walk = walks[j];
    walk.column = j;
    plan_walk(j, walk);
    walk.pass = walk.stale || walk.stretches.size() > 1 ||
                (weights_ != nullptr && std::isfinite(max_thresholds));
    if (walk.stale) {
      Order& order = orders_[j];
      if (walk.save) {
        walk.pass_entries.resize(order.entries.size());
        walk.pass_classes.resize(order.entries.size());
        walk.pass_e = walk.pass_entries.data();
        walk.pass_c = walk.pass_classes.data();
      } else {
        order.classes.resize(order.entries.size());
        walk.pass_e = order.entries.data();
        walk.pass_c = order.classes.data();
      }
    } else if (walk.pass && !walk.classed) {
      orders_[j].classes.resize(orders_[j].entries.size());  // the first pass fills them
    }
    if (walk.pass) {
      for (std::size_t c = 0; c < walk.stretches.size(); ++c) tasks.emplace_back(j, c);
    }
  }
  // The first passes run to their end even once told to stop: the orders
  // must stay whole.
  parallel_tasks(tasks.size(), threads_, [&](std::size_t t) {
    const std::size_t j = tasks[t].first;
    if (j == kWhole) {
      if (interrupt.stopped()) return;
      CodedPart& part = coded_parts[tasks[t].second];
      const std::size_t stride = (static_cast<std::size_t>(columns_[part.column].nlevels) + 1) * 4;
      part.tables.assign(4 * stride, 0);
      count_codes(columns_[part.column].ints, state_.data(), part.from, part.to, stride,
                  part.tables.data());
      interrupt(part.to - part.from);
      return;
    }
    if (tasks[t].second == kWhole) {
      if (interrupt.stopped()) return;
      coded_counts(j, out.coded[j]);
      interrupt(n_);
      return;
    }
    first_pass(j, walks[j], tasks[t].second);
  });
  tasks.clear();
  if (!interrupt.stopped()) {
    std::vector<std::vector<std::int64_t>> sums(p);
    for (const CodedPart& part : coded_parts) {
      std::vector<std::int64_t>& sum = sums[part.column];
      const std::size_t stride = part.tables.size() / 4;
      sum.resize(stride, 0);
      for (std::size_t t = 0; t < 4; ++t) {
        for (std::size_t k = 0; k < stride; ++k) sum[k] += part.tables[t * stride + k];
      }
    }
    for (std::size_t j = 0; j < p; ++j) {
      if (!columns_[j].coded || weights_) continue;
      const std::size_t levels = static_cast<std::size_t>(columns_[j].nlevels);
      CodedCounts& c = out.coded[j];
      c.tp.assign(levels, 0);
      c.tn.assign(levels, 0);
      if (sums[j].empty()) continue;  // no part: no case
      for (std::size_t l = 0; l < levels; ++l) {
        c.tp[l] = static_cast<double>(sums[j][(l + 1) * 4 + 1]);
        c.tn[l] = static_cast<double>(sums[j][(l + 1) * 4 + 0]);
      }
    }
  }
  for (std::size_t j = 0; j < p; ++j) {
    if (columns_[j].coded) continue;
    join_stretches(j, walks[j], max_thresholds);
    const std::vector<ColumnWalk::Stretch>& st = walks[j].stretches;
    for (std::size_t c = 0; c < st.size(); ++c) {
      if (st.size() == 1 || st[c].kept > 0) tasks.emplace_back(j, c);
    }
  }
  parallel_tasks(tasks.size(), threads_,
                 [&](std::size_t t) { walk_stretch(walks[tasks[t].first], tasks[t].second, interrupt); });
  const bool stopped = interrupt.stopped();
  for (std::size_t j = 0; j < p; ++j) {
    if (!columns_[j].coded) finish_walk(j, walks[j], stopped ? nullptr : &out.numeric[j]);
  }
  interrupt.raise_if_stopped();
  return out;
}

std::size_t Search::mark() {
  Mark m;
  m.state = state_;
  m.exited = exited_;
  m.positives = positives_;
  m.negatives = negatives_;
  m.saved.resize(columns_.size());
  m.saved_classes.resize(columns_.size());
  m.kept.assign(columns_.size(), 0);
  m.stale.resize(columns_.size());
  for (std::size_t j = 0; j < columns_.size(); ++j) m.stale[j] = orders_[j].stale;
  marks_.push_back(std::move(m));
  return marks_.size();
}

void Search::restore(std::size_t k) {
  // The order as of mark k is the first one saved by mark k or a later one:
  // before that save no case left the column. Without a save the order has
  // not changed since.
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    if (columns_[j].coded) continue;
    bool saved = false;
    for (std::size_t i = k - 1; i < marks_.size() && !saved; ++i) {
      if (!marks_[i].kept[j]) continue;
      orders_[j].entries = std::move(marks_[i].saved[j]);
      orders_[j].classes = std::move(marks_[i].saved_classes[j]);
      saved = true;
    }
    orders_[j].stale = saved || marks_[k - 1].stale[j];
  }
  marks_.resize(k);
  Mark& m = marks_.back();
  state_ = m.state;
  exited_ = m.exited;
  positives_ = m.positives;
  negatives_ = m.negatives;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    radix::Entries().swap(m.saved[j]);
    Classes().swap(m.saved_classes[j]);
    m.kept[j] = 0;
    m.stale[j] = orders_[j].stale;
  }
}

void Search::forget(std::size_t k) { marks_.resize(k - 1); }

namespace {

// take() without weights over the cases [start, end) of a block, 32 cases
// (one word of states) at a time, without a branch per case: which cases a
// cue takes is as random as the data. The loop over the cases only asks
// pass(i) (1 when case i's value is taken, 0 if not); the states of the 32
// are read and marked as one word, and the counts are bit counts of it.
template <class Pass>
Taken take_unweighted(Pass pass, bool commit, std::uint8_t* state, std::uint64_t* exited,
                      std::size_t start, std::size_t end) {
  constexpr std::uint64_t kLow = 0x5555555555555555ull;  // the low bit of each case's pair
  std::int64_t all = 0, pos = 0, neg = 0;
  std::size_t base = start;
  for (; base + 32 <= end; base += 32) {
    std::uint64_t hits = 0;  // bit 2 * (i - base) for a case whose value passes
    for (std::size_t i = 0; i < 32; ++i) hits |= pass(base + i) << (2 * i);
    std::uint64_t word;
    std::memcpy(&word, state + (base >> 2), sizeof word);
    const std::uint64_t lo = word & kLow, hi = (word >> 1) & kLow;
    const std::uint64_t taken = hits & ~(lo & hi);  // of the cases still in the tree
    all += __builtin_popcountll(taken);
    pos += __builtin_popcountll(taken & lo & ~hi);
    neg += __builtin_popcountll(taken & ~lo & ~hi);
    if (commit && taken) {
      word |= taken | (taken << 1);  // kExited
      std::memcpy(state + (base >> 2), &word, sizeof word);
      // the even bits, packed: one bit a case
      std::uint64_t t = taken;
      t = (t | (t >> 1)) & 0x3333333333333333ull;
      t = (t | (t >> 2)) & 0x0f0f0f0f0f0f0f0full;
      t = (t | (t >> 4)) & 0x00ff00ff00ff00ffull;
      t = (t | (t >> 8)) & 0x0000ffff0000ffffull;
      t = (t | (t >> 16)) & 0x00000000ffffffffull;
      exited[base >> 6] |= t << (base & 63);
    }
  }
  for (std::size_t i = base; i < end; ++i) {  // the last cases of the column
    const unsigned cls = state_of(state, i);
    if (cls == kExited) continue;
    if (!pass(i)) continue;
    ++all;
    pos += cls == 1;
    neg += cls == 0;
    if (commit) {
      state[i >> 2] |= static_cast<std::uint8_t>(kExited << ((i & 3) * 2));
      exited[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
  }
  Taken t;
  t.all = all;
  t.positives = static_cast<double>(pos);
  t.negatives = static_cast<double>(neg);
  return t;
}

}  // namespace

Taken Search::take(std::size_t j, Test test, double split, const std::vector<int>& codes,
                   bool commit, bool missing) {
  const Column& c = columns_[j];
  std::vector<std::uint8_t> wanted;  // per code of a coded column
  if (c.coded) {
    wanted.assign(static_cast<std::size_t>(c.nlevels) + 1, 0);
    for (int code : codes) {
      if (code >= 1 && code <= c.nlevels) wanted[static_cast<std::size_t>(code)] = 1;
    }
  }
  const std::size_t n = n_;
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<Taken> per_block(blocks);
  const double* w = weights_;
  std::uint8_t* state = state_.data();
  std::uint64_t* exited = exited_.data();
  const unsigned mark = commit ? kExited : 0;
  parallel_blocks(blocks, threads_, [&](std::size_t b) {
    const std::size_t start = b * kBlock, end = std::min(n, start + kBlock);
    if (w == nullptr) {
      const std::uint64_t take_missing = missing ? 1u : 0u;
      const double* x = c.real;
      const int* codes = c.ints;
      auto run = [&](auto pass) {
        per_block[b] = take_unweighted(pass, commit, state, exited, start, end);
      };
      auto doubles = [&](auto cmp) {
        run([=](std::size_t i) -> std::uint64_t {
          return std::isnan(x[i]) ? take_missing : (cmp(x[i]) ? 1u : 0u);
        });
      };
      auto ints = [&](auto cmp) {
        run([=](std::size_t i) -> std::uint64_t {
          return codes[i] == kNA ? take_missing : (cmp(static_cast<double>(codes[i])) ? 1u : 0u);
        });
      };
      if (x) {
        with_comparison(test, split, doubles);
      } else if (c.coded) {
        const std::uint8_t* in = wanted.data();
        run([=](std::size_t i) -> std::uint64_t {
          return codes[i] == kNA ? take_missing : in[static_cast<std::size_t>(codes[i])];
        });
      } else {
        with_comparison(test, split, ints);
      }
      return;
    }
    Taken t;
    for (std::size_t i = start; i < end; ++i) {
      const unsigned cls = state_of(state, i);
      if (cls == kExited) continue;
      bool hit;
      if (c.real) {
        hit = std::isnan(c.real[i]) ? missing : passes(c.real[i], test, split);
      } else if (c.ints[i] == kNA) {
        hit = missing;
      } else if (c.coded) {
        hit = wanted[static_cast<std::size_t>(c.ints[i])];
      } else {
        hit = passes(static_cast<double>(c.ints[i]), test, split);
      }
      if (!hit) continue;
      ++t.all;
      const double wi = w ? w[i] : 1.0;
      if (cls == 1) t.positives += wi;
      if (cls == 0) t.negatives += wi;
      state[i >> 2] |= static_cast<std::uint8_t>(mark << ((i & 3) * 2));
      if (commit) exited[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    per_block[b] = t;
  });
  Taken total;
  for (const Taken& t : per_block) {
    total.all += t.all;
    total.positives += t.positives;
    total.negatives += t.negatives;
  }
  if (commit && total.all > 0) {
    positives_ -= total.positives;
    negatives_ -= total.negatives;
    for (Order& order : orders_) order.stale = true;
  }
  return total;
}

}  // namespace search
}  // namespace zoroze
