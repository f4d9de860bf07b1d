// Level cues from counts per level: share order, cumulative sums, and the
// covering knapsack that meets the least exit size.
#include "level_sets_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace zoroze {
namespace levels {
namespace {

// Knapsacks above this many cells (levels x missing cases) are not solved:
// their sets are left out.
constexpr double kMaxCells = 1e7;

// The items, of whole sizes and non-negative costs, that cover at least
// `need` at the least cost; empty when none do. Covering more than need
// counts as need, so the table has need + 1 columns.
std::vector<std::size_t> cheapest_cover(const std::vector<std::int64_t>& size,
                                        const std::vector<double>& cost, std::int64_t need) {
  const std::size_t items = size.size();
  const std::size_t width = static_cast<std::size_t>(need) + 1;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> best(width, inf);
  best[0] = 0;
  // from[i * width + t]: the coverage before item i when item i is taken to
  // reach t, or -1
  std::vector<std::int64_t> from(items * width, -1);
  for (std::size_t i = 0; i < items; ++i) {
    if (size[i] <= 0) continue;
    for (std::size_t k = width; k-- > 0;) {
      if (best[k] == inf) continue;
      const std::size_t t =
          std::min<std::size_t>(static_cast<std::size_t>(need), k + static_cast<std::size_t>(size[i]));
      const double c = best[k] + cost[i];
      if (c < best[t]) {
        best[t] = c;
        from[i * width + t] = static_cast<std::int64_t>(k);
      }
    }
  }
  std::vector<std::size_t> chosen;
  if (best[width - 1] == inf) return chosen;
  std::size_t t = width - 1;
  for (std::size_t i = items; i-- > 0 && t > 0;) {
    const std::int64_t k = from[i * width + t];
    if (k < 0) continue;
    chosen.push_back(i);
    t = static_cast<std::size_t>(k);
  }
  return chosen;
}

double set_split(std::vector<int> codes) {
  if (codes.size() == 1) return codes[0];
  std::sort(codes.begin(), codes.end());
  long double s = 0;
  for (int c : codes) s += std::ldexp(1.0L, c - 1);
  return -static_cast<double>(s);
}

void push_cue(LevelCues& out, int column, std::size_t from, std::size_t to, double tp,
              double tn, double split) {
  out.column.push_back(column);
  out.from.push_back(static_cast<int>(from));
  out.to.push_back(static_cast<int>(to));
  out.tp.push_back(tp);
  out.tn.push_back(tn);
  out.split.push_back(split);
}

// The best set for one exit class (sign 1 or -1 on the goal's slopes) that
// meets the size rule, as codes in increasing order; empty when the best set
// without the rule meets it already, or when no set does.
std::vector<int> sized_set(const std::vector<int>& present, const LevelCounts& c,
                           const SizeRule& rule, double sign) {
  const std::size_t m = present.size();
  std::vector<double> value(m);
  std::vector<std::uint8_t> in(m);
  double taken = 0, all = 0;
  for (std::size_t l = 0; l < m; ++l) {
    const std::size_t code = static_cast<std::size_t>(present[l]) - 1;
    const double cases = c.tp[code] + c.tn[code];
    value[l] = sign * (rule.a * c.tp[code] + rule.b * c.tn[code]);
    in[l] = value[l] > 0;
    if (in[l]) taken += cases;
    all += cases;
  }
  const double few = rule.min_exit - taken;                 // cases missing from the exit
  const double many = rule.min_exit - (rule.known - taken);  // missing from those left
  if (!(few > 0) && !(many > 0)) return {};
  // too few taken: add levels outside; too many: drop levels inside
  const bool add = few > 0;
  const double need_cases = std::ceil(add ? few : many);
  // a need of kMaxCells or more is never solved (the table would have at
  // least that many cells), and one beyond int64 (minExit = Inf, or 1e300)
  // must not reach the conversion
  if (!(need_cases < kMaxCells)) return {};
  const std::int64_t need = static_cast<std::int64_t>(need_cases);
  std::vector<std::size_t> item;
  std::vector<std::int64_t> size;
  std::vector<double> cost;
  for (std::size_t l = 0; l < m; ++l) {
    if ((in[l] != 0) == add) continue;
    const std::size_t code = static_cast<std::size_t>(present[l]) - 1;
    item.push_back(l);
    // a level of more than `need` cases covers it alone: its size counts as
    // need, which keeps a large weighted count from the conversion
    const double cases = std::floor(c.tp[code] + c.tn[code]);
    size.push_back(cases < static_cast<double>(need) ? static_cast<std::int64_t>(cases) : need);
    cost.push_back(add ? -value[l] : value[l]);
  }
  if (static_cast<double>(item.size()) * static_cast<double>(need + 1) > kMaxCells) return {};
  const std::vector<std::size_t> chosen = cheapest_cover(size, cost, need);
  if (chosen.empty()) return {};
  for (std::size_t i : chosen) in[item[i]] = add ? 1 : 0;
  std::vector<int> codes;
  double cases = 0;
  for (std::size_t l = 0; l < m; ++l) {
    if (!in[l]) continue;
    codes.push_back(present[l]);
    const std::size_t code = static_cast<std::size_t>(present[l]) - 1;
    cases += c.tp[code] + c.tn[code];
  }
  // the other side of the rule may fail now
  if (codes.empty() || cases < rule.min_exit || rule.known - cases < rule.min_exit) return {};
  return codes;
}

}  // namespace

void append_level_cues(const LevelCounts& c, int column, const SizeRule& rule, LevelCues& out) {
  std::vector<int> present;
  for (std::size_t l = 0; l < c.levels; ++l) {
    if (c.tp[l] + c.tn[l] > 0) present.push_back(static_cast<int>(l) + 1);
  }
  const std::size_t m = present.size();
  if (m == 0) return;
  const std::size_t base = out.pool.size();
  // the present levels by decreasing share of positives, ties in code order
  std::vector<int> order = present;
  if (c.sets) {
    std::vector<double> share(m);
    for (std::size_t l = 0; l < m; ++l) {
      const std::size_t code = static_cast<std::size_t>(present[l]) - 1;
      share[l] = c.tp[code] / (c.tp[code] + c.tn[code]);
    }
    std::vector<std::size_t> idx(m);
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t a, std::size_t b) { return share[a] > share[b]; });
    for (std::size_t l = 0; l < m; ++l) order[l] = present[idx[l]];
  }
  out.pool.insert(out.pool.end(), order.begin(), order.end());
  std::vector<std::size_t> at(c.levels + 1);
  for (std::size_t l = 0; l < m; ++l) at[static_cast<std::size_t>(order[l])] = base + l;

  for (int code : present) {
    const std::size_t k = static_cast<std::size_t>(code) - 1;
    push_cue(out, column, at[static_cast<std::size_t>(code)], at[static_cast<std::size_t>(code)] + 1,
             c.tp[k], c.tn[k], code);
  }
  if (!c.sets || m < 2) return;

  auto tp_of = [&](std::size_t l) { return c.tp[static_cast<std::size_t>(order[l]) - 1]; };
  auto tn_of = [&](std::size_t l) { return c.tn[static_cast<std::size_t>(order[l]) - 1]; };
  if (m > 2) {
    double tp = tp_of(0), tn = tn_of(0);
    long double bits = std::ldexp(1.0L, order[0] - 1);
    for (std::size_t i = 2; i < m; ++i) {
      tp += tp_of(i - 1);
      tn += tn_of(i - 1);
      bits += std::ldexp(1.0L, order[i - 1] - 1);
      push_cue(out, column, base, base + i, tp, tn, -static_cast<double>(bits));
    }
    tp = tp_of(m - 1);
    tn = tn_of(m - 1);
    bits = std::ldexp(1.0L, order[m - 1] - 1);
    for (std::size_t i = 2; i < m; ++i) {
      tp += tp_of(m - i);
      tn += tn_of(m - i);
      bits += std::ldexp(1.0L, order[m - i] - 1);
      push_cue(out, column, base + m - i, base + m, tp, tn, -static_cast<double>(bits));
    }
  }
  // Every present level takes fewer than every case when some cases miss the
  // predictor: those then form the other exit.
  double all_tp = 0, all_tn = 0;
  for (int code : present) {
    all_tp += c.tp[static_cast<std::size_t>(code) - 1];
    all_tn += c.tn[static_cast<std::size_t>(code) - 1];
  }
  if (all_tp + all_tn < rule.known) {
    push_cue(out, column, base, base + m, all_tp, all_tn, set_split(present));
  }
  if (!rule.has_goal || !(rule.min_exit > 0)) return;
  for (double sign : {1.0, -1.0}) {
    const std::vector<int> codes = sized_set(present, c, rule, sign);
    if (codes.empty()) continue;
    const std::size_t from = out.pool.size();
    double tp = 0, tn = 0;
    for (int code : codes) {
      tp += c.tp[static_cast<std::size_t>(code) - 1];
      tn += c.tn[static_cast<std::size_t>(code) - 1];
    }
    out.pool.insert(out.pool.end(), codes.begin(), codes.end());
    push_cue(out, column, from, out.pool.size(), tp, tn, set_split(codes));
  }
}

}  // namespace levels
}  // namespace zoroze
