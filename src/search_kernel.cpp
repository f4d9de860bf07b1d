// Candidate search kernel: sorting once, walking the cases in the tree per
// level, counting level codes, taking a cue's cases.
#include "search_kernel.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <type_traits>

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
// The walks read the states of the cases in sorted order, at random places
// in memory. Once the states outgrow the core's own cache (a quarter of a
// byte a case: above about a million cases), asking for a state this many
// entries ahead keeps several reads in flight: while other jobs share the
// memory it halved the walks at 1e7 cases; on a quiet machine it is free.
constexpr std::size_t kAhead = 32;
constexpr std::size_t kCachedStates = std::size_t{1} << 18;  // bytes
inline void prefetch_state(bool far, const std::uint8_t* state, const std::uint32_t* e,
                           std::size_t k, std::size_t m) {
#if defined(__GNUC__) || defined(__clang__)
  if (far && k + kAhead < m) __builtin_prefetch(state + ((e[k + kAhead] & kCase) >> 2));
#else
  (void)far, (void)state, (void)e, (void)k, (void)m;
#endif
}
constexpr std::size_t kBlock = 1 << 16;  // a multiple of 4: blocks share no state byte

// A threshold found in the walk: 1-based position among the sorted values, the
// cases just below and above it, and the counts at or below it.
struct Break {
  std::int64_t position;
  std::uint32_t below, above;
  double tp, tn;
};

// A column's numeric sort runs on several threads from this many cases a
// thread; below, whole columns go to one thread each.
constexpr std::size_t kSortPerThread = std::size_t{1} << 17;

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
      state_((n + 3) / 4), threads_(threads) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned cls = y[i] == kNA ? 2 : (y[i] != 0 ? 1 : 0);
    const double w = weight(i);
    if (!(w > 0)) cls = kExited;  // weight 0: never in the tree
    state_[i >> 2] |= static_cast<std::uint8_t>(cls << ((i & 3) * 2));
    if (cls == 1) positives_ += w;
    if (cls == 0) negatives_ += w;
  }
  std::vector<std::size_t> numeric;
  double data_bytes = 0;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    const Column& c = columns_[j];
    data_bytes += static_cast<double>(n) * (c.real ? sizeof(double) : sizeof(int));
    if (!c.coded) numeric.push_back(j);
  }
  const int per_column = static_cast<int>(
      std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(std::max(threads_, 1)),
                                                     n / kSortPerThread)));
  if (per_column > 1) {
    // Large columns: one at a time, each on all the threads, so that every
    // thread works however few columns there are, with the scratch of one
    // sort.
    for (std::size_t j : numeric) {
      sort_column(j, per_column, interrupt);
      interrupt.raise_if_stopped();
    }
    return;
  }
  // Small columns, each on one thread. Each sort needs scratch besides its
  // entries: fewer columns sort at once than there are threads when their
  // scratch would exceed half the size of the columns themselves. The order
  // never depends on it.
  const double scratch = static_cast<double>(n) * radix::scratch_per_case();
  const double fit = scratch > 0 ? std::floor(data_bytes / 2 / scratch) : threads_;
  const int sorters = static_cast<int>(std::max(1.0, std::min<double>(threads_, fit)));
  parallel_tasks(numeric.size(), sorters,
                 [&](std::size_t k) { sort_column(numeric[k], 1, interrupt); });
  interrupt.raise_if_stopped();
}

double Search::value(std::size_t j, std::uint32_t i) const {
  const Column& c = columns_[j];
  return c.real ? c.real[i] : static_cast<double>(c.ints[i]);
}

void Search::sort_column(std::size_t j, int threads, Interrupter& interrupt) {
  if (interrupt.stopped()) return;
  const Column& c = columns_[j];
  radix::Entries& entries = orders_[j].entries;
  const double* w = weights_;
  auto stop = [&interrupt](std::size_t work) { return interrupt(work); };
  if (c.real) {
    const double* x = c.real;
    radix::sort_cases(
        n_, [x](std::size_t i) { return radix::double_key(x[i]); },
        [x, w](std::size_t i) { return !std::isnan(x[i]) && (w == nullptr || w[i] > 0); },
        entries, threads, stop);
  } else {
    const int* x = c.ints;
    radix::sort_cases(
        n_, [x](std::size_t i) { return radix::int_key(x[i]); },
        [x, w](std::size_t i) { return x[i] != kNA && (w == nullptr || w[i] > 0); }, entries,
        threads, stop);
  }
}

// Keeps the entries of the cases in the tree, in order. Two kept entries have
// the same value when every entry from the first up to the second was tied to
// its next. While a mark has not saved this column's order yet, the order
// before goes to the mark and the kept entries to a new vector.
void Search::drop_exited(std::size_t j) {
  Order& order = orders_[j];
  radix::Entries fresh;
  radix::Entries* from = &order.entries;
  std::uint32_t* to = order.entries.data();
  Mark* mark = marks_.empty() || marks_.back().kept[j] ? nullptr : &marks_.back();
  if (mark) {
    fresh.resize(order.entries.size());
    to = fresh.data();
  }
  const std::uint32_t* e = from->data();
  const bool far = state_.size() > kCachedStates;
  const std::size_t size = from->size();
  std::size_t kept = 0;
  std::uint32_t tied = kTie;  // the tie bit from the last kept entry to here
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint32_t v = e[k];
    prefetch_state(far, state_.data(), e, k, size);
    if (state_of(state_.data(), v & kCase) == kExited) {
      tied &= v;
      continue;
    }
    if (kept > 0) to[kept - 1] = (to[kept - 1] & kCase) | tied;
    to[kept++] = v;
    tied = v & kTie;
  }
  if (kept > 0) to[kept - 1] &= kCase;
  if (mark) {
    fresh.resize(kept);
    fresh.shrink_to_fit();
    mark->saved[j] = std::move(order.entries);
    mark->kept[j] = 1;
    order.entries = std::move(fresh);
  } else {
    order.entries.resize(kept);
  }
  order.stale = false;
}

template <bool weighted>
void Search::numeric_candidates(std::size_t j, double max_thresholds, NumericCandidates& out,
                                Interrupter& interrupt) {
  Order& order = orders_[j];
  if (order.stale) drop_exited(j);
  const std::uint32_t* e = order.entries.data();
  const bool far = state_.size() > kCachedStates;
  const std::size_t m = order.entries.size();
  const std::uint8_t* state = state_.data();
  const double* w = weights_;
  using Count = typename std::conditional<weighted, double, std::int64_t>::type;

  // More thresholds than max_thresholds are possible only when it is below the
  // m - 1 gaps. Then the walk keeps the first max_thresholds thresholds (all
  // of them, should there be no more) and, at the same time, the spread ones:
  // for each spread position the last threshold at or before it, or the first
  // threshold when there is none, without repeats.
  // With case weights the positions are those of the cases weighed out: a
  // case of weight 2 stands for two cases in a row, as a repeated case would.
  double total = static_cast<double>(m);
  if (weighted && std::isfinite(max_thresholds)) {
    total = 0;
    for (std::size_t k = 0; k < m; ++k) total += w[e[k] & kCase];
  }
  // at most m - 1 thresholds exist: a cap of as many keeps them all, and no
  // larger cap (weighted totals can be huge) reaches the conversions below
  const bool capped = std::isfinite(max_thresholds) && m >= 2 && max_thresholds < total - 1 &&
                      max_thresholds < static_cast<double>(m - 1);
  const std::size_t limit = capped ? static_cast<std::size_t>(max_thresholds) : m;
  std::vector<double> at;
  if (capped) at = spread_positions(total, max_thresholds);
  std::vector<Break> first, spread;
  std::size_t breaks = 0, next_at = 0;
  bool want_first = false;
  // The last threshold so far, in scalars: copying a Break per case costs
  // more than the walk itself.
  std::size_t last = m;  // none yet
  Count last_cp = 0, last_cn = 0;
  auto at_break = [e](std::size_t k, Count tp, Count tn) {
    return Break{static_cast<std::int64_t>(k) + 1, e[k] & kCase, e[k + 1] & kCase,
                 static_cast<double>(tp), static_cast<double>(tn)};
  };

  // each spread position takes the last threshold before it
  auto take_spread = [&](double position) {
    while (next_at < at.size() && at[next_at] <= position) {
      if (last == m) {
        want_first = true;
      } else if (spread.empty() || spread.back().position != static_cast<std::int64_t>(last) + 1) {
        spread.push_back(at_break(last, last_cp, last_cn));
      }
      ++next_at;
    }
  };

  Count cp = 0, cn = 0;
  double weighed = 0;  // the weight of the cases walked, as positions
  for (std::size_t k = 0; k < m; ++k) {
    const std::uint32_t v = e[k];
    prefetch_state(far, state, e, k, m);
    const unsigned cls = state_of(state, v & kCase);
    if (weighted) {
      const double wk = w[v & kCase];
      cp += cls == 1 ? wk : 0.0;
      cn += cls == 0 ? wk : 0.0;
      // the positions inside a case's weight come before the threshold after it
      if (capped) take_spread(std::nextafter(weighed + wk, -HUGE_VAL));
      weighed += wk;
    } else {
      cp += cls == 1;
      cn += cls == 0;
    }
    if (k + 1 < m && !(v & kTie)) {
      if (++breaks <= limit) first.push_back(at_break(k, cp, cn));
      if (capped) {
        if (want_first) spread.push_back(at_break(k, cp, cn));
        want_first = false;
        last = k;
        last_cp = cp;
        last_cn = cn;
      }
    }
    if (capped) take_spread(weighted ? weighed : static_cast<double>(k) + 1);
    if ((k & 0xffff) == 0xffff && interrupt(0x10000)) return;
  }
  if (interrupt(m & 0xffff)) return;
  out.col_p = static_cast<double>(cp);
  out.col_n = static_cast<double>(cn);

  const std::vector<Break>& kept = breaks <= limit ? first : spread;
  const std::size_t K = kept.size();
  out.le.resize(K);
  out.ge.resize(K);
  out.tp.resize(K);
  out.tn.resize(K);
  for (std::size_t i = 0; i < K; ++i) {
    const Split s = split_between(value(j, kept[i].below), value(j, kept[i].above));
    out.le[i] = s.le;
    out.ge[i] = s.ge;
    out.tp[i] = kept[i].tp;
    out.tn[i] = kept[i].tn;
  }
}

void Search::coded_counts(std::size_t j, CodedCounts& out) const {
  const Column& c = columns_[j];
  const std::size_t levels = static_cast<std::size_t>(c.nlevels);
  out.tp.assign(levels, 0);
  out.tn.assign(levels, 0);
  const std::size_t n = n_;
  if (weights_ == nullptr) {
    // whole counts first: adding ones to doubles is slower
    std::vector<std::int64_t> tp(levels, 0), tn(levels, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const int code = c.ints[i];
      const unsigned s = state_of(state_.data(), i);
      if (code == kNA || s > 1) continue;
      (s == 1 ? tp : tn)[static_cast<std::size_t>(code) - 1] += 1;
    }
    for (std::size_t l = 0; l < levels; ++l) {
      out.tp[l] = static_cast<double>(tp[l]);
      out.tn[l] = static_cast<double>(tn[l]);
    }
    return;
  }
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
  out.numeric.resize(columns_.size());
  out.coded.resize(columns_.size());
  parallel_tasks(columns_.size(), threads_, [&](std::size_t j) {
    if (interrupt.stopped()) return;
    if (columns_[j].coded) {
      coded_counts(j, out.coded[j]);
      interrupt(n_);
    } else if (weights_) {
      numeric_candidates<true>(j, max_thresholds, out.numeric[j], interrupt);
    } else {
      numeric_candidates<false>(j, max_thresholds, out.numeric[j], interrupt);
    }
  });
  interrupt.raise_if_stopped();
  return out;
}

std::size_t Search::mark() {
  Mark m;
  m.state = state_;
  m.positives = positives_;
  m.negatives = negatives_;
  m.saved.resize(columns_.size());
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
      saved = true;
    }
    orders_[j].stale = saved || marks_[k - 1].stale[j];
  }
  marks_.resize(k);
  Mark& m = marks_.back();
  state_ = m.state;
  positives_ = m.positives;
  negatives_ = m.negatives;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    radix::Entries().swap(m.saved[j]);
    m.kept[j] = 0;
    m.stale[j] = orders_[j].stale;
  }
}

void Search::forget(std::size_t k) { marks_.resize(k - 1); }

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
  const unsigned mark = commit ? kExited : 0;
  parallel_blocks(blocks, threads_, [&](std::size_t b) {
    const std::size_t start = b * kBlock, end = std::min(n, start + kBlock);
    Taken t;
    for (std::size_t i = start; i < end; ++i) {
      const unsigned cls = state_of(state, i);
      if (cls == kExited) continue;
      bool hit;
      if (c.coded) {
        hit = c.ints[i] == kNA ? missing : wanted[static_cast<std::size_t>(c.ints[i])] != 0;
      } else if (c.real) {
        hit = std::isnan(c.real[i]) ? missing : passes(c.real[i], test, split);
      } else {
        hit = c.ints[i] == kNA ? missing : passes(static_cast<double>(c.ints[i]), test, split);
      }
      if (!hit) continue;
      ++t.all;
      const double wi = w ? w[i] : 1.0;
      if (cls == 1) t.positives += wi;
      if (cls == 0) t.negatives += wi;
      state[i >> 2] |= static_cast<std::uint8_t>(mark << ((i & 3) * 2));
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
