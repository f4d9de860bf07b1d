#include "fan_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "family_kernel.h"
#include "level_sets_kernel.h"
#include "parallel.h"

// last: its macros would rename names of the standard headers
#include <Rmath.h>

namespace zoroze {
namespace fan {
namespace {

// The constants of R/fan.R and R/grow.R.
constexpr double kShrink = 8;        // fanShrink
constexpr double kOptimism = 0.3;    // fanOptimism
constexpr double kSetOptimism = 0.3;  // fanSetOptimism
constexpr double kFreeSets = 7;       // fanFreeSets
constexpr double kRankOptimism = 0.3;   // fanRankOptimism
constexpr int kLookahead = 3;           // fanLookahead
constexpr double kLookaheadCases = 50000; // fanLookaheadCases
constexpr double kBackupErrors = 0.02;  // fanBackupErrors
constexpr double kBackupNoise = 1;      // fanBackupNoise
constexpr std::size_t kSwapCues = 3;    // fanSwapCues
constexpr double kTolerance = 1e-12;    // tolerance
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNA = std::numeric_limits<int>::min();  // R's NA_integer_ and NA_LOGICAL

using Long = long double;  // R's LDOUBLE

// tieTolerance(): goals closer than this to `goal` are equal to it.
double tie_tolerance(double goal) {
  return std::isfinite(goal) ? kTolerance * std::max(1.0, std::fabs(goal)) : 0;
}

// tieKey(): goals equal up to rounding get one key; R's signif(goal, 12).
double tie_key(double goal) { return std::isinf(goal) ? goal : Rf_fprec(goal, 12); }

// The counts of the cases that have left the tree (noneDone, addTaken()).
using Done = goal::Done;

double goal_value(const Setup& s, double hi, double fa, double mi, double cr, double paid) {
  return goal::value(s.goal, hi, fa, mi, cr, paid);
}

// The candidate table of assembleCandidates(): the "<=" thresholds of every
// threshold column in column order, then their ">=" mates, then the level
// cues. rank: where a candidate stands in the order ties are broken by.
struct Table {
  double P = 0, N = 0;
  std::vector<std::size_t> column;
  std::vector<Test> test;
  std::vector<double> split, tp, tn;
  std::vector<int> rank;
  std::vector<std::ptrdiff_t> mate;  // -1: none
  std::vector<std::ptrdiff_t> set;   // -1: none, else a cue of `levels`
  std::vector<char> missing;         // the twin that takes the missing values too
  std::vector<double> log_sets;      // log of the sets a level cue's search compared
  levels::LevelCues levels;
  std::size_t size() const { return tp.size(); }
};

// goalSlope(): the goal's change per known positive and negative a new last
// cue of exit class 1 takes; false when the goal is not finite there.
bool goal_slope(const Setup& s, const Done& d, double P, double N, double& a, double& b) {
  const double tp[3] = {0, P, 0}, tn[3] = {0, 0, N};
  double g[3];
  for (int i = 0; i < 3; ++i) {
    g[i] = goal_value(s, d.hi + tp[i], d.fa + tn[i], d.mi + P - tp[i], d.cr + N - tn[i], d.paid);
    if (!std::isfinite(g[i])) return false;
  }
  a = P > 0 ? (g[1] - g[0]) / P : 0;
  b = N > 0 ? (g[2] - g[0]) / N : 0;
  return true;
}

// missingTwins(): after the candidates, a twin of each candidate whose
// column has known cases with a missing value in the tree, taking those
// cases too; it ranks after every candidate, its mate is its plain twin's.
// The positions of an ordered factor with a level NA get no twin.
void missing_twins(Table& t, const search::Candidates& raw, const Setup& s) {
  const std::size_t p = s.columns.size();
  std::vector<double> miss_p(p, 0), miss_n(p, 0);
  for (std::size_t j = 0; j < p; ++j) {
    const ColumnRole& c = s.columns[j];
    if (c.threshold) {
      if (c.ordered && c.na_level > 0) continue;
      miss_p[j] = t.P - raw.numeric[j].col_p;
      miss_n[j] = t.N - raw.numeric[j].col_n;
    } else {
      Long sp = 0, sn = 0;
      for (double v : raw.coded[j].tp) sp += v;
      for (double v : raw.coded[j].tn) sn += v;
      miss_p[j] = t.P - static_cast<double>(sp);
      miss_n[j] = t.N - static_cast<double>(sn);
    }
  }
  // counts that round off to nothing are no missing cases
  const double least = 1e-9 * std::max(1.0, t.P + t.N);
  const std::size_t m = t.size();
  for (std::size_t r = 0; r < m; ++r) {
    const std::size_t j = t.column[r];
    if (!(miss_p[j] + miss_n[j] > least)) continue;
    t.mate.push_back(t.mate[r]);
    t.rank.push_back(static_cast<int>(m) + t.rank[r]);
    t.column.push_back(j);
    t.test.push_back(t.test[r]);
    t.split.push_back(t.split[r]);
    t.tp.push_back(t.tp[r] + miss_p[j]);
    t.tn.push_back(t.tn[r] + miss_n[j]);
    t.set.push_back(t.set[r]);
    t.missing.push_back(1);
    t.log_sets.push_back(t.log_sets[r]);
  }
}

// collectCandidates() and assembleCandidates().
Table collect(search::Search& search, const Setup& s, const Done& done,
              search::Interrupter& interrupt) {
  search::Candidates raw = search.candidates(s.max_thresholds, interrupt);
  Table t;
  t.P = raw.positives;
  t.N = raw.negatives;
  const std::size_t p = s.columns.size();
  levels::SizeRule rule;
  rule.known = t.P + t.N;
  rule.min_exit = s.min_exit;
  double a = 0, b = 0;
  if (goal_slope(s, done, t.P, t.N, a, b)) {
    rule.has_goal = true;
    rule.a = a;
    rule.b = b;
  }
  std::size_t K = 0;
  for (std::size_t j = 0; j < p; ++j) {
    if (s.columns[j].threshold) K += raw.numeric[j].tp.size();
  }
  std::vector<double> present(p, 0);  // per level column, the levels present
  for (std::size_t j = 0; j < p; ++j) {
    if (s.columns[j].threshold) continue;
    const search::CodedCounts& c = raw.coded[j];
    levels::LevelCounts counts{c.tp.data(), c.tn.data(), c.tp.size(), s.columns[j].sets};
    levels::append_level_cues(counts, static_cast<int>(j), rule, t.levels);
    for (std::size_t l = 0; l < c.tp.size(); ++l) present[j] += c.tp[l] + c.tn[l] > 0;
  }
  const std::size_t M = t.levels.tp.size();
  const std::size_t m = 2 * K + M;
  t.column.resize(m);
  t.test.resize(m);
  t.split.resize(m);
  t.tp.resize(m);
  t.tn.resize(m);
  t.rank.resize(m);
  t.mate.resize(m);
  t.set.resize(m);
  t.missing.assign(m, 0);
  t.log_sets.assign(m, 0.0);
  // the first rank of each column: by column, "<=", then ">=", then levels
  std::vector<int> base(p, 0), level_count(p, 0);
  for (std::size_t i = 0; i < M; ++i) ++level_count[static_cast<std::size_t>(t.levels.column[i])];
  int next = 0;
  for (std::size_t j = 0; j < p; ++j) {
    base[j] = next;
    next += s.columns[j].threshold ? 2 * static_cast<int>(raw.numeric[j].tp.size()) : level_count[j];
  }
  std::size_t r = 0;
  for (std::size_t j = 0; j < p; ++j) {
    if (!s.columns[j].threshold) continue;
    const search::NumericCandidates& c = raw.numeric[j];
    const std::size_t k = c.tp.size();
    for (std::size_t i = 0; i < k; ++i, ++r) {
      const std::size_t up = r + K;
      t.column[r] = t.column[up] = j;
      t.test[r] = Test::le;
      t.test[up] = Test::ge;
      t.split[r] = c.le[i];
      t.split[up] = c.ge[i];
      t.tp[r] = c.tp[i];
      t.tn[r] = c.tn[i];
      t.tp[up] = c.col_p - c.tp[i];
      t.tn[up] = c.col_n - c.tn[i];
      t.rank[r] = base[j] + static_cast<int>(i) + 1;
      t.rank[up] = base[j] + static_cast<int>(k + i) + 1;
      t.mate[r] = static_cast<std::ptrdiff_t>(up);
      t.mate[up] = static_cast<std::ptrdiff_t>(r);
      t.set[r] = t.set[up] = -1;
    }
  }
  std::vector<int> seen(p, 0);
  for (std::size_t i = 0; i < M; ++i) {
    const std::size_t at = 2 * K + i;
    const std::size_t j = static_cast<std::size_t>(t.levels.column[i]);
    t.column[at] = j;
    t.test[at] = Test::eq;
    t.split[at] = t.levels.split[i];
    t.tp[at] = t.levels.tp[i];
    t.tn[at] = t.levels.tn[i];
    t.rank[at] = base[j] + ++seen[j];
    t.mate[at] = -1;
    t.set[at] = static_cast<std::ptrdiff_t>(i);
    // a set of several of the k levels present is the best of the
    // 2^(k - 1) - 1 ways to part them; a single level, 0
    const double k = present[j];
    const bool is_set = t.levels.to[i] - t.levels.from[i] >= 2;
    t.log_sets[at] = is_set && k > 2 ? (k - 1) * std::log(2.0) + std::log1p(-std::pow(2.0, 1 - k)) : 0;
  }
  if (s.missing) missing_twins(t, raw, s);
  return t;
}

// scoreCandidates(): each candidate as the new last cue with both exit
// classes; -Inf where an exit would break minExit.
struct Scored {
  std::vector<double> goal1, goal0, taken;
};

bool score(const Table& t, const Done& d, const Setup& s, Scored& out) {
  const std::size_t m = t.size();
  if (!m) return false;
  out.taken.resize(m);
  out.goal1.resize(m);
  out.goal0.resize(m);
  std::vector<double> paid(m);
  const double alive = t.P + t.N;
  for (std::size_t i = 0; i < m; ++i) {
    out.taken[i] = t.tp[i] + t.tn[i];
    paid[i] = d.paid + alive * s.price[static_cast<std::size_t>(s.columns[t.column[i]].owner)];
  }
  goal::score(s.goal, d, t.P, t.N, t.tp.data(), t.tn.data(), paid.data(), m, m, out.goal1.data(),
              out.goal0.data());
  bool any = false;
  for (std::size_t i = 0; i < m; ++i) {
    const bool small = out.taken[i] < s.min_exit || alive - out.taken[i] < s.min_exit;
    if (small) {
      out.goal1[i] = -kInf;
      out.goal0[i] = -kInf;
    } else {
      any = true;
    }
  }
  return any;
}

struct Pick {
  std::size_t row;
  double pred, goal;
};

// bestCandidate(): the highest goal (equal up to rounding ties), then the
// smaller exit, then exit class 1, then the candidates' own order.
bool best_candidate(const Scored& sc, const Table& t, const std::vector<double>& g1,
                    const std::vector<double>& g0, Pick& out) {
  const std::size_t m = g1.size();
  double top = -kInf;
  for (std::size_t i = 0; i < m; ++i) top = std::max(top, std::max(g1[i], g0[i]));
  if (top == -kInf) return false;
  const double near = top - tie_tolerance(top);
  bool found = false;
  double taken = 0;
  long order = 0;
  for (int pass = 1; pass >= 0; --pass) {
    const std::vector<double>& g = pass ? g1 : g0;
    for (std::size_t i = 0; i < m; ++i) {
      if (!(g[i] >= near)) continue;
      const long o = t.rank[i] + (pass ? 0L : static_cast<long>(m));
      if (!found || sc.taken[i] < taken || (sc.taken[i] == taken && o < order)) {
        found = true;
        taken = sc.taken[i];
        order = o;
        out.row = i;
        out.pred = pass;
      }
    }
  }
  out.goal = top;
  return found;
}

// orderedSplit(): a threshold position that takes the same cases but not the
// level NA.
double ordered_split(double split, Test test, const ColumnRole& c) {
  if (c.na_level > 0 && split == c.na_level) return split + (test == Test::le ? -1 : 1);
  return split;
}

// candidateOf().
Cue candidate_of(const Table& t, const Setup& s, const Pick& pick) {
  Cue k;
  const std::size_t r = pick.row;
  k.column = t.column[r];
  k.test = t.test[r];
  k.split = t.split[r];
  if (t.set[r] >= 0) {
    const std::size_t c = static_cast<std::size_t>(t.set[r]);
    k.codes.assign(t.levels.pool.begin() + t.levels.from[c], t.levels.pool.begin() + t.levels.to[c]);
    std::sort(k.codes.begin(), k.codes.end());
  }
  k.missing = t.missing[r] != 0;
  k.log_sets = t.log_sets[r];
  k.pred = pick.pred;
  k.goal = pick.goal;
  k.tp = t.tp[r];
  k.tn = t.tn[r];
  const ColumnRole& role = s.columns[k.column];
  if (role.threshold && role.ordered) {
    k.split = ordered_split(k.test == Test::le ? std::floor(k.split) : std::ceil(k.split), k.test, role);
  }
  return k;
}

// What isCueAppendable() reads of a cue: its predictor, split (as a float),
// test and class.
struct Key {
  int owner;
  float split;
  Test test;
  int pred;
};

Key key_of(const Cue& k, const Setup& s) {
  return Key{s.columns[k.column].owner, to_float(k.split), k.test, static_cast<int>(k.pred)};
}

bool shadows(const Key& earlier, const Key& candidate) {
  switch (earlier.test) {
    case Test::le:
      return earlier.split >= candidate.split;
    case Test::ge:
      return candidate.split >= earlier.split;
    case Test::eq:
      return earlier.split == candidate.split;
  }
  return false;
}

// isCueAppendable() of `candidate` behind the cues of `keys`.
bool appendable(const std::vector<Key>& keys, const Key& candidate) {
  if (keys.empty()) return true;
  for (const Key& earlier : keys) {
    if (earlier.owner == candidate.owner && shadows(earlier, candidate)) return false;
  }
  const Key& preceding = keys.back();
  if (preceding.owner != candidate.owner) return true;
  if (preceding.test != candidate.test) return true;
  if ((preceding.pred == 0) != (candidate.pred == 0)) return true;
  return candidate.test == Test::eq;
}

// appendableBest(): the best candidate by g1 and g0 that may follow `keys`.
bool appendable_best(const Table& t, const Scored& sc, std::vector<double> g1,
                     std::vector<double> g0, const std::vector<Key>& keys, const Setup& s,
                     Cue& out, Key& key) {
  Pick pick;
  while (best_candidate(sc, t, g1, g0, pick)) {
    out = candidate_of(t, s, pick);
    key = key_of(out, s);
    if (appendable(keys, key)) return true;
    (pick.pred == 1 ? g1 : g0)[pick.row] = -kInf;
  }
  return false;
}

// A tree to choose: its exits' known positives and negatives (the levels in
// order, then the cases no cue took), their classes, the prices of its cues
// and the levels whose cues were chosen on the cases still in the tree.
struct Option {
  std::vector<double> pos, neg, classes, prices;
  std::vector<double> log_sets;  // per cue, as prices
  std::vector<int> adaptive;  // 1-based levels
  double value = 0;
  std::vector<Cue> cues;  // a family tree's cues
  std::ptrdiff_t prefix = -1;  // a path tree: its first `prefix` cues, then `last`
  Cue last;
};

// rev(cumsum(rev(x))), as R computes it.
std::vector<double> tail_sums(const std::vector<double>& x) {
  std::vector<double> out(x.size());
  Long sum = 0;
  for (std::size_t i = x.size(); i-- > 0;) {
    sum += x[i];
    out[i] = static_cast<double>(sum);
  }
  return out;
}

// setCharge(): what a tree's cues on sets of levels are charged, in errors,
// for the sets their searches compared beyond fanFreeSets; a cue of the path
// was chosen among the cases still in the tree at its level (`rest`), the
// family's among all of them.
double set_charge(const Option& o, const std::vector<double>& rest) {
  const std::size_t L = o.log_sets.size();
  if (!L) return 0;
  const double free = std::sqrt(std::log(kFreeSets));
  std::vector<double> excess(L);
  bool any = false;
  for (std::size_t i = 0; i < L; ++i) {
    excess[i] = std::sqrt(std::max(o.log_sets[i], 0.0)) - free;
    any = any || excess[i] > 0;
  }
  if (!any) return 0;
  Long sum = 0;
  for (std::size_t i = 0; i < L; ++i) {
    const int at = static_cast<int>(i) + 1;
    const bool adaptive = std::find(o.adaptive.begin(), o.adaptive.end(), at) != o.adaptive.end();
    const double n = adaptive ? rest[i] : rest[0];
    sum += std::sqrt(n) * std::max(excess[i], 0.0);
  }
  return kSetOptimism * static_cast<double>(sum);
}

// expectedGoal(): the goal a tree is expected to reach on new cases.
double expected_goal(const Option& o, const Setup& s, const double* given_charge = nullptr) {
  const std::size_t L = o.pos.size();
  std::vector<double> size(L), shrunk(L);
  Long all_pos = 0, all_size = 0;
  for (std::size_t i = 0; i < L; ++i) {
    size[i] = o.pos[i] + o.neg[i];
    all_pos += o.pos[i];
    all_size += size[i];
  }
  const double share = static_cast<double>(all_pos) / static_cast<double>(all_size);
  Long hi = 0, fa = 0, mi = 0, cr = 0;
  for (std::size_t i = 0; i < L; ++i) {
    shrunk[i] = size[i] == 0 ? 0 : size[i] * (o.pos[i] + kShrink * share) / (size[i] + kShrink);
  }
  for (std::size_t i = 0; i < L; ++i) {
    if (o.classes[i] == 1) hi += shrunk[i];
  }
  for (std::size_t i = 0; i < L; ++i) {
    if (o.classes[i] == 1) fa += size[i] - shrunk[i];
  }
  for (std::size_t i = 0; i < L; ++i) {
    if (o.classes[i] == 0) mi += shrunk[i];
  }
  for (std::size_t i = 0; i < L; ++i) {
    if (o.classes[i] == 0) cr += size[i] - shrunk[i];
  }
  double h = static_cast<double>(hi), f = static_cast<double>(fa), mm = static_cast<double>(mi),
         c = static_cast<double>(cr);
  bool charged = given_charge != nullptr;
  double charge = charged ? *given_charge : 0;
  // the cases still in the tree at each level
  const std::vector<double> rest = tail_sums(size);
  if (!charged && !o.adaptive.empty()) {
    Long sum = 0;
    for (int a : o.adaptive) sum += std::sqrt(rest[static_cast<std::size_t>(a - 1)]);
    charge = kOptimism * static_cast<double>(sum);
    charged = true;
  }
  const double sets = set_charge(o, rest);
  if (sets > 0) {
    charge = charged ? charge + sets : sets;
    charged = true;
  }
  if (charged) {
    charge = charge / 2;
    double moved = std::min(charge, h);
    h = h - moved;
    mm = mm + moved;
    moved = std::min(charge, c);
    c = c - moved;
    f = f + moved;
  }
  // every case pays for the cues it passes through, its exit cue included
  std::vector<double> up_to(o.prices.size());
  Long run = 0;
  for (std::size_t i = 0; i < o.prices.size(); ++i) {
    run += o.prices[i];
    up_to[i] = static_cast<double>(run);
  }
  Long paid = 0;
  for (std::size_t i = 0; i < L; ++i) {
    paid += size[i] * (i < up_to.size() ? up_to[i] : up_to.back());
  }
  return goal_value(s, h, f, mm, c, static_cast<double>(paid));
}

// pathMayGain(): whether a path that goes on after `o` might be expected to
// beat `best`.
bool path_may_gain(const Option& o, const Setup& s, double best, double after) {
  const std::size_t L = o.pos.size();
  Option perfect;
  perfect.pos.assign(o.pos.begin(), o.pos.begin() + (L - 2));
  perfect.neg.assign(o.neg.begin(), o.neg.begin() + (L - 2));
  perfect.pos.push_back(static_cast<double>(static_cast<Long>(o.pos[L - 2]) + o.pos[L - 1]));
  perfect.neg.push_back(0);
  perfect.pos.push_back(0);
  perfect.neg.push_back(static_cast<double>(static_cast<Long>(o.neg[L - 2]) + o.neg[L - 1]));
  perfect.classes.assign(o.classes.begin(), o.classes.begin() + (L - 2));
  perfect.classes.push_back(1);
  perfect.classes.push_back(0);
  perfect.prices = o.prices;
  std::vector<double> rows(L);
  for (std::size_t i = 0; i < L; ++i) rows[i] = static_cast<double>(static_cast<Long>(o.pos[i]) + o.neg[i]);
  const std::vector<double> left = tail_sums(rows);
  Long sum = 0;
  for (int a : o.adaptive) sum += std::sqrt(left[static_cast<std::size_t>(a - 1)]);
  const double charge = kOptimism * (static_cast<double>(sum) + std::sqrt(after));
  return expected_goal(perfect, s, &charge) > best + tie_tolerance(best);
}

std::vector<std::uint8_t> wanted_codes(const search::Column& c, const Cue& k) {
  std::vector<std::uint8_t> wanted;
  if (!c.coded) return wanted;
  wanted.assign(static_cast<std::size_t>(c.nlevels) + 1, 0);
  for (int code : k.codes) {
    if (code >= 1 && code <= c.nlevels) wanted[static_cast<std::size_t>(code)] = 1;
  }
  return wanted;
}

using Pair = CuePair;

// cuePairsFrom(): the best cue of each of the first predictors by the
// ranking of rankCandidates() on all training cases, with its complement;
// `charged` ranks them as the fan does, growTrees() by the goal alone.
std::vector<Pair> cue_pairs(const Table& t, const Scored& sc, const Setup& s, bool charged) {
  const std::size_t m = t.size();
  // maxCues may be Inf, which no size_t holds
  const double most = std::min(std::max(0.0, s.max_cues), 1e9);
  const std::size_t wanted = std::min<std::size_t>(s.family_cues, static_cast<std::size_t>(most));
  // rankCandidates()'s order: the higher tie key, the smaller exit, then the
  // rank, exit class 1 before 0
  struct Entry {
    double key, taken;
    long order;
    std::size_t row;
    double pred, goal;
  };
  auto before = [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key > b.key;
    if (a.taken != b.taken) return a.taken < b.taken;
    return a.order < b.order;
  };
  // each predictor's first entry in that order. The tie key only rounds, so
  // the first entry's goal lies within rounding of the predictor's highest
  // goal: only the goals that close are keyed (signif() is not cheap)
  std::vector<double> top(s.price.size(), -kInf);
  for (int pass = 1; pass >= 0; --pass) {
    const std::vector<double>& g = pass ? sc.goal1 : sc.goal0;
    for (std::size_t i = 0; i < m; ++i) {
      double& high = top[static_cast<std::size_t>(s.columns[t.column[i]].owner)];
      high = std::max(high, g[i]);
    }
  }
  std::vector<Entry> first(s.price.size());
  std::vector<char> has(s.price.size(), 0);
  for (int pass = 1; pass >= 0; --pass) {
    const std::vector<double>& g = pass ? sc.goal1 : sc.goal0;
    for (std::size_t i = 0; i < m; ++i) {
      if (!(g[i] > -kInf)) continue;
      const double high = top[static_cast<std::size_t>(s.columns[t.column[i]].owner)];
      if (std::isinf(high) ? g[i] != high : g[i] < high - 1e-9 * std::fabs(high)) continue;
      const Entry e{tie_key(g[i]), sc.taken[i], t.rank[i] + (pass ? 0L : static_cast<long>(m)), i,
                    static_cast<double>(pass), g[i]};
      const std::size_t o = static_cast<std::size_t>(s.columns[t.column[i]].owner);
      if (!has[o] || before(e, first[o])) {
        first[o] = e;
        has[o] = 1;
      }
    }
  }
  std::vector<Entry> best;
  for (std::size_t o = 0; o < first.size(); ++o) {
    if (has[o]) best.push_back(first[o]);
  }
  std::sort(best.begin(), best.end(), before);
  // chargedOrder(): ranked by the goal as the only cue less the charge of
  // choosing it among its column's cut points or sets
  if (charged) {
    std::vector<double> cuts(s.columns.size(), 0);
    for (std::size_t i = 0; i < m; ++i) {
      if (t.test[i] == Test::le && !t.missing[i]) ++cuts[t.column[i]];
    }
    const double n = t.P + t.N;
    std::vector<std::pair<double, std::size_t>> keyed;
    for (std::size_t i = 0; i < best.size(); ++i) {
      const std::size_t r = best[i].row;
      const double choices = t.test[r] == Test::eq ? std::max(t.log_sets[r], 0.0)
                                                   : std::log(std::max(1.0, cuts[t.column[r]]));
      const double charge =
          kRankOptimism * std::sqrt(n) * std::max(0.0, std::sqrt(choices) - std::sqrt(std::log(kFreeSets)));
      const bool one = best[i].pred == 1;
      double hi = one ? t.tp[r] : t.P - t.tp[r];
      double fa = one ? t.tn[r] : t.N - t.tn[r];
      double mi = t.P - hi, cr = t.N - fa;
      if (charge > 0) {
        double moved = std::min(charge / 2, hi);
        hi = hi - moved;
        mi = mi + moved;
        moved = std::min(charge / 2, cr);
        cr = cr - moved;
        fa = fa + moved;
      }
      const double price = s.price[static_cast<std::size_t>(s.columns[t.column[r]].owner)];
      keyed.emplace_back(tie_key(goal_value(s, hi, fa, mi, cr, n * price)), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
                       return a.first > b.first;
                     });
    std::vector<Entry> order;
    for (const auto& k : keyed) order.push_back(best[k.second]);
    best.swap(order);
  }
  if (best.size() > wanted) best.resize(wanted);
  std::vector<Pair> pairs;
  for (const Entry& e : best) {
    const Cue k = candidate_of(t, s, Pick{e.row, e.pred, e.goal});
    Cue other = k;
    other.pred = 1 - k.pred;
    other.missing = false;
    const ColumnRole& role = s.columns[k.column];
    if (t.mate[e.row] >= 0) {
      const std::size_t mate = static_cast<std::size_t>(t.mate[e.row]);
      other.test = t.test[mate];
      other.split = t.split[mate];
      if (role.ordered) {
        other.split = ordered_split(other.test == Test::le ? k.split - 1 : k.split + 1, other.test, role);
      }
    } else {
      std::vector<int> rest;
      for (int code = 1; code <= role.levels; ++code) {
        if (!std::binary_search(k.codes.begin(), k.codes.end(), code)) rest.push_back(code);
      }
      other.codes = rest;
      other.test = Test::eq;
    }
    Pair pair;
    pair.owner = role.owner;
    pair.log_sets = k.log_sets;
    pair.positive = k.pred == 1 ? k : other;
    pair.negative = k.pred == 1 ? other : k;
    pairs.push_back(pair);
  }
  return pairs;
}

// endsPositive(): whether the family tree of `pattern` on the first m pairs,
// keeping the cues of `bits`, whose last kept cue is a pair's complement, is
// to end with that pair's positive cue instead (the default class then
// negative): only when no counted case still in the tree there misses the
// predictor (state 0), so that the two take the same cases.
bool ends_positive(int pattern, int m, int bits, const family::GroupTable& table,
                   const std::vector<int>& states, std::size_t g) {
  int j = -1;
  for (int i = 0; i < m; ++i) {
    if ((bits >> i) & 1) j = i;
  }
  if (j < 0) return false;
  const auto take = [&](int i) { return (i == m - 1 || ((pattern >> i) & 1)) ? 1 : 2; };
  if (take(j) != 2) return false;
  for (std::size_t k = 0; k < g; ++k) {
    bool alive = true;
    for (int i = 0; i < j && alive; ++i) {
      if (((bits >> i) & 1) && states[static_cast<std::size_t>(i) * g + k] == take(i)) alive = false;
    }
    if (alive && states[static_cast<std::size_t>(j) * g + k] == 0 &&
        table.pos_[k] + table.neg_[k] > 0) {
      return false;
    }
  }
  return true;
}

// Whether a cue takes each case of [start, end) of the data (a missing value
// only when it takes missing values), as the search takes it, into
// out[0 .. end - start): one loop per kind of column and test, so that the
// loop over the cases tests nothing else.
void cue_marks(const search::Column& c, const Cue& k, const std::vector<std::uint8_t>& wanted,
               std::size_t start, std::size_t end, std::uint8_t* out) {
  const std::uint8_t missing = k.missing ? 1 : 0;
  if (c.coded) {
    const int* x = c.ints;
    const std::size_t top = wanted.size();
    for (std::size_t i = start; i < end; ++i) {
      const int code = x[i];
      out[i - start] = code == kNA ? missing
                                   : static_cast<std::uint8_t>(code >= 1 && static_cast<std::size_t>(code) < top &&
                                                               wanted[static_cast<std::size_t>(code)]);
    }
    return;
  }
  auto each = [&](auto test) {
    if (c.real) {
      const double* x = c.real;
      for (std::size_t i = start; i < end; ++i) {
        const double v = x[i];
        out[i - start] = std::isnan(v) ? missing : static_cast<std::uint8_t>(test(v));
      }
    } else {
      const int* x = c.ints;
      for (std::size_t i = start; i < end; ++i) {
        const int v = x[i];
        out[i - start] = v == kNA ? missing : static_cast<std::uint8_t>(test(static_cast<double>(v)));
      }
    }
  };
  with_comparison(k.test, k.split, each);
}

// Adds place * (each case's state under a pair) to code[0 .. end - start)
// for the cases of [start, end): 1 when its positive cue takes the case, 2
// when its negative cue does and the positive one does not, 0 otherwise.
// The two cues of a pair are on one column: it is read once, and neither
// the tests nor the states branch on the data, whose outcomes are random.
// `taken` and `left` (end - start marks each) serve cues on two columns.
template <class Code>
void add_pair_states(const Pair& p, const search::Column& pc, const std::vector<std::uint8_t>& pw,
                     const search::Column& nc, const std::vector<std::uint8_t>& nw,
                     std::size_t start, std::size_t end, Code place, Code* code,
                     std::uint8_t* taken, std::uint8_t* left) {
  const unsigned pm = p.positive.missing ? 1u : 0u, nm = p.negative.missing ? 1u : 0u;
  auto state = [](unsigned t, unsigned l) { return t | ((l & (t ^ 1u)) << 1); };
  if (&pc == &nc && pc.coded) {
    // the state of every code, at 0 for a missing one
    const std::size_t top = std::max(pw.size(), nw.size());
    std::vector<Code> by(top + 1, 0);
    by[0] = static_cast<Code>(place * state(pm, nm));
    for (std::size_t code = 1; code < top; ++code) {
      const unsigned t = code < pw.size() && pw[code], l = code < nw.size() && nw[code];
      by[code] = static_cast<Code>(place * state(t, l));
    }
    const int* x = pc.ints;
    for (std::size_t i = start; i < end; ++i) {
      const int v = x[i];
      const std::size_t at = v == kNA ? 0 : (v >= 1 && static_cast<std::size_t>(v) < top ? static_cast<std::size_t>(v) : top);
      code[i - start] = static_cast<Code>(code[i - start] + by[at]);
    }
    return;
  }
  if (&pc == &nc) {
    auto both = [&](auto pass, auto fail) {
      if (pc.real) {
        const double* x = pc.real;
        for (std::size_t i = start; i < end; ++i) {
          const double v = x[i];
          const bool na = std::isnan(v);
          const unsigned t = na ? pm : static_cast<unsigned>(pass(v));
          const unsigned l = na ? nm : static_cast<unsigned>(fail(v));
          code[i - start] = static_cast<Code>(code[i - start] + place * state(t, l));
        }
      } else {
        const int* x = pc.ints;
        for (std::size_t i = start; i < end; ++i) {
          const int v = x[i];
          const bool na = v == kNA;
          const double d = static_cast<double>(v);
          const unsigned t = na ? pm : static_cast<unsigned>(pass(d));
          const unsigned l = na ? nm : static_cast<unsigned>(fail(d));
          code[i - start] = static_cast<Code>(code[i - start] + place * state(t, l));
        }
      }
    };
    with_comparison(p.positive.test, p.positive.split, [&](auto pass) {
      with_comparison(p.negative.test, p.negative.split, [&](auto fail) { both(pass, fail); });
    });
    return;
  }
  cue_marks(pc, p.positive, pw, start, end, taken);
  cue_marks(nc, p.negative, nw, start, end, left);
  for (std::size_t c = 0; c < end - start; ++c) {
    code[c] = static_cast<Code>(code[c] + place * state(taken[c], left[c]));
  }
}

// pairGroups(): the known positives and negatives of the cases counted in
// groups by the level at which each pair (positive cue, then its complement)
// takes them, a code sum(state_i * 3^i), case by case in order; `states` gets
// the state of group k under pair i at states[i * g + k].
family::GroupTable pair_groups(const std::vector<Pair>& pairs, search::Search& search,
                               const Setup& s, search::Interrupter& interrupt,
                               std::vector<int>& states) {
  const int L = static_cast<int>(pairs.size());
  std::vector<const search::Column*> pos_col(L), neg_col(L);
  std::vector<std::vector<std::uint8_t>> pos_codes(L), neg_codes(L);
  for (int i = 0; i < L; ++i) {
    const Pair& p = pairs[static_cast<std::size_t>(i)];
    pos_col[i] = &search.column(p.positive.column);
    neg_col[i] = &search.column(p.negative.column);
    pos_codes[i] = wanted_codes(*pos_col[i], p.positive);
    neg_codes[i] = wanted_codes(*neg_col[i], p.negative);
  }
  std::uint64_t codes = 1;
  for (int i = 0; i < L; ++i) codes *= 3;
  family::GroupTable table(codes);
  constexpr std::size_t kChunk = std::size_t{1} << 14;
  // the codes of the cases of [start, end), pair by pair over the chunk;
  // `marks` holds 2 * kChunk marks
  auto chunk_codes = [&](std::size_t start, std::size_t end, std::uint8_t* marks, auto* code) {
    using Code = typename std::remove_pointer<decltype(code)>::type;
    std::fill(code, code + (end - start), Code{0});
    Code place = 1;
    for (int i = 0; i < L; ++i, place = static_cast<Code>(place * 3)) {
      add_pair_states(pairs[static_cast<std::size_t>(i)], *pos_col[i], pos_codes[i], *neg_col[i],
                      neg_codes[i], start, end, place, code, marks, marks + kChunk);
    }
  };
  const std::size_t chunks = (s.n + kChunk - 1) / kChunk;
  const int threads = search.threads();
  if (!s.weights && codes <= 4096 && s.n >= (std::size_t{1} << 16)) {
    // Without weights the counts are whole numbers, so each range of cases
    // may be counted on its own, on any thread, and the groups joined in
    // the order of their first case, which is the order the count case by
    // case makes them in: the same table on every number of threads
    const std::size_t g = static_cast<std::size_t>(codes);
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const std::size_t ranges = std::min<std::size_t>(chunks, static_cast<std::size_t>(std::max(1, threads)));
    std::vector<std::size_t> first(ranges * g, kNone);
    // per range and code, the cases of each class (0, 1, unknown; 3 unused)
    std::vector<std::uint64_t> counts(ranges * g * 4, 0);
    parallel_blocks(ranges, threads, [&](std::size_t r) {
      std::vector<std::uint8_t> marks(2 * kChunk);
      std::vector<std::uint16_t> code(kChunk);
      // four tables taken in turn, so that cases of one group in a row do
      // not wait on each other's count
      std::vector<std::uint32_t> tally(4 * g * 4);
      std::size_t* f = first.data() + r * g;
      std::uint64_t* out = counts.data() + r * g * 4;
      for (std::size_t chunk = chunks * r / ranges; chunk < chunks * (r + 1) / ranges; ++chunk) {
        if (interrupt.stopped()) return;
        const std::size_t start = chunk * kChunk, end = std::min(s.n, start + kChunk);
        chunk_codes(start, end, marks.data(), code.data());
        std::fill(tally.begin(), tally.end(), 0u);
        for (std::size_t c = start; c < end; ++c) {
          const std::size_t k = code[c - start];
          if (f[k] == kNone) f[k] = c;
          const int y = s.y[c];
          const std::size_t cls = y == kNA ? 2 : (y != 0 ? 1 : 0);
          ++tally[(c & 3) * g * 4 + k * 4 + cls];
        }
        for (std::size_t t = 0; t < 4; ++t) {
          for (std::size_t k = 0; k < g * 4; ++k) out[k] += tally[t * g * 4 + k];
        }
        interrupt((end - start) * static_cast<std::size_t>(L));
      }
    });
    interrupt.raise_if_stopped();
    std::vector<std::pair<std::size_t, std::size_t>> seen;  // (first case, code)
    for (std::size_t k = 0; k < g; ++k) {
      std::size_t at = kNone;
      for (std::size_t r = 0; r < ranges && at == kNone; ++r) at = first[r * g + k];
      if (at != kNone) seen.emplace_back(at, k);
    }
    std::sort(seen.begin(), seen.end());
    for (const auto& e : seen) {
      std::uint64_t p = 0, q = 0;
      for (std::size_t r = 0; r < ranges; ++r) {
        p += counts[(r * g + e.second) * 4 + 1];
        q += counts[(r * g + e.second) * 4 + 0];
      }
      table.append(e.second, static_cast<double>(p), static_cast<double>(q));
    }
  } else {
    std::vector<std::uint8_t> marks(2 * kChunk);
    std::vector<std::uint64_t> code(kChunk);
    for (std::size_t start = 0; start < s.n; start += kChunk) {
      const std::size_t end = std::min(s.n, start + kChunk);
      chunk_codes(start, end, marks.data(), code.data());
      for (std::size_t c = start; c < end; ++c) {
        const int y = s.y[c];
        table.add(code[c - start], y == kNA ? -1 : (y != 0 ? 1 : 0), s.weights ? s.weights[c] : 1.0);
      }
      interrupt((end - start) * static_cast<std::size_t>(L));
      interrupt.raise_if_stopped();
    }
  }
  const std::size_t g = table.code_.size();
  states.assign(g * static_cast<std::size_t>(L), 0);
  std::uint64_t power = 1;
  for (int i = 0; i < L; ++i, power *= 3) {
    for (std::size_t k = 0; k < g; ++k) {
      states[static_cast<std::size_t>(i) * g + k] = static_cast<int>((table.code_[k] / power) % 3);
    }
  }
  return table;
}

// familyOptions() on the groups of cases that pairGroups() counts (`table`,
// the state of group k under pair i at states[i * g + k]): every tree of
// the family on the first m pairs, m >= `least`, and its exits.
std::vector<Option> family_options(const std::vector<Pair>& pairs, const family::GroupTable& table,
                                   const std::vector<int>& states, const Setup& s, int least) {
  const int L = static_cast<int>(pairs.size());
  std::vector<Option> options;
  if (!L) return options;
  const std::size_t g = table.code_.size();
  const family::Exits e =
      family::family_exits(table.pos_.data(), table.neg_.data(), g, states.data(), L, s.min_exit);
  const std::size_t width = static_cast<std::size_t>(L) + 1;
  std::size_t t = 0;
  for (int m = 1; m <= L; ++m) {
    for (int pattern = 0; pattern < (1 << (m - 1)); ++pattern, ++t) {
      const int bits = e.kept[t];
      if (bits == 0 || m < least) continue;
      Option o;
      const bool swap = ends_positive(pattern, m, bits, table, states, g);
      int last_kept = 0;
      for (int i = 0; i < m; ++i) {
        if ((bits >> i) & 1) last_kept = i;
      }
      for (int i = 0; i < m; ++i) {
        if (!((bits >> i) & 1)) continue;
        const bool positive = i == m - 1 || ((pattern >> i) & 1) || (swap && i == last_kept);
        const Pair& p = pairs[static_cast<std::size_t>(i)];
        o.classes.push_back(positive ? 1 : 0);
        o.cues.push_back(positive ? p.positive : p.negative);
        o.prices.push_back(s.price[static_cast<std::size_t>(p.owner)]);
        // both cues of a pair come of the same search: the best one's sets
        o.log_sets.push_back(p.log_sets);
      }
      o.classes.push_back(1 - o.classes.back());
      const std::size_t used = o.cues.size() + 1;
      o.pos.assign(e.pos.begin() + t * width, e.pos.begin() + t * width + used);
      o.neg.assign(e.neg.begin() + t * width, e.neg.begin() + t * width + used);
      if (swap) {
        // the last exit and the default swap classes and cases
        std::swap(o.pos[used - 2], o.pos[used - 1]);
        std::swap(o.neg[used - 2], o.neg[used - 1]);
      }
      options.push_back(std::move(o));
    }
  }
  return options;
}

// swappedOptions(): the family's trees of at least kSwapCues cues with its
// first two pairs swapped, counted on the family's groups (their states of
// the first two pairs swapped).
std::vector<Option> swapped_options(std::vector<Pair> pairs, const family::GroupTable& table,
                                    std::vector<int> states, const Setup& s) {
  if (pairs.size() < 2) return {};
  const std::size_t g = table.code_.size();
  std::swap(pairs[0], pairs[1]);
  std::swap_ranges(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(g),
                   states.begin() + static_cast<std::ptrdiff_t>(g));
  std::vector<Option> out = family_options(pairs, table, states, s, static_cast<int>(kSwapCues));
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](const Option& o) { return o.cues.size() < kSwapCues; }),
            out.end());
  return out;
}

// The path (fanPath()): its cues and, per level, the tree of the cues before
// it closed by the best last cue on the cases they leave.
struct Path {
  std::vector<Cue> cues;
  std::vector<Option> options;
};

// projectedGoals(): the goal of each candidate as a cue that is not the
// last, the cases it leaves classified as the best last cue `k` classifies
// the cases still in the tree; -Inf where an exit would break minExit.
void projected_goals(const Table& found, const Scored& scored, const Done& done, const Cue& k,
                     const Setup& s, std::vector<double>& g1, std::vector<double>& g0) {
  const double P = found.P, N = found.N;
  double sens, spec;
  if (k.pred == 1) {
    sens = k.tp / P;
    spec = (N - k.tn) / N;
  } else {
    sens = (P - k.tp) / P;
    spec = k.tn / N;
  }
  const std::size_t m = found.size();
  g1.assign(m, 0);
  g0.assign(m, 0);
  for (std::size_t i = 0; i < m; ++i) {
    const double tp = found.tp[i], tn = found.tn[i];
    const double lp = P - tp, ln = N - tn;
    g1[i] = goal_value(s, done.hi + tp + sens * lp, done.fa + tn + (1 - spec) * ln,
                       done.mi + (1 - sens) * lp, done.cr + spec * ln, done.paid);
    g0[i] = goal_value(s, done.hi + sens * lp, done.fa + (1 - spec) * ln,
                       done.mi + tp + (1 - sens) * lp, done.cr + tn + spec * ln, done.paid);
    const bool small = scored.taken[i] < s.min_exit || P + N - scored.taken[i] < s.min_exit;
    if (small || std::isnan(g1[i])) g1[i] = -kInf;
    if (small || std::isnan(g0[i])) g0[i] = -kInf;
  }
}

// lookaheadFirsts(): the first cues of the lookahead paths, the 2nd to
// kLookahead-th best first cues of the path, each of another predictor.
std::vector<Cue> lookahead_firsts(const Table& found, const Scored& scored, const Setup& s) {
  std::vector<Cue> firsts;
  if (kLookahead < 2 || s.max_cues < 2) return firsts;
  const double known = found.P + found.N;
  if (known < 2 * s.min_exit || known > kLookaheadCases) return firsts;
  Cue last;
  Key key;
  const std::vector<Key> none;
  if (!appendable_best(found, scored, scored.goal1, scored.goal0, none, s, last, key)) return firsts;
  std::vector<double> g1, g0;
  projected_goals(found, scored, Done{0, 0, 0, 0, 0}, last, s, g1, g0);
  for (int i = 0; i < kLookahead; ++i) {
    Cue b;
    if (!appendable_best(found, scored, g1, g0, none, s, b, key)) break;
    if (i > 0) firsts.push_back(b);
    const int owner = s.columns[b.column].owner;
    for (std::size_t r = 0; r < found.size(); ++r) {
      if (s.columns[found.column[r]].owner == owner) g1[r] = g0[r] = -kInf;
    }
  }
  return firsts;
}

// fanPath(); `first`, when given, is its first cue.
Path fan_path(search::Search& search, Table found, const Setup& s, double best,
              search::Interrupter& interrupt, const Cue* first = nullptr) {
  Path path;
  Done done{0, 0, 0, 0, 0};
  std::vector<Key> keys;
  std::vector<double> exit_pos, exit_neg, prices, classes, log_sets;
  int level = 0, falls = 0;
  double previous = -kInf;
  while (level < s.max_cues) {
    ++level;
    if (level > 1) found = collect(search, s, done, interrupt);
    const double P = found.P, N = found.N;
    if (P + N < 2 * s.min_exit) break;
    Scored scored;
    if (!score(found, done, s, scored)) break;
    Cue k;
    Key key;
    if (!appendable_best(found, scored, scored.goal1, scored.goal0, keys, s, k, key)) break;
    Option o;
    o.prefix = static_cast<std::ptrdiff_t>(path.cues.size());
    o.last = k;
    o.pos = exit_pos;
    o.neg = exit_neg;
    o.pos.push_back(k.tp);
    o.neg.push_back(k.tn);
    o.pos.push_back(P - k.tp);
    o.neg.push_back(N - k.tn);
    o.classes = classes;
    o.classes.push_back(k.pred);
    o.classes.push_back(1 - k.pred);
    const double price = s.price[static_cast<std::size_t>(s.columns[k.column].owner)];
    o.prices = prices;
    o.prices.push_back(price);
    o.log_sets = log_sets;
    o.log_sets.push_back(k.log_sets);
    for (int a = 2; a <= level; ++a) o.adaptive.push_back(a);
    o.value = expected_goal(o, s);
    path.options.push_back(o);
    const double value = o.value;
    if (level == s.max_cues) break;
    best = std::max(best, value);
    Cue next;
    Key next_key;
    if (level == 1 && first != nullptr) {
      next = *first;
      next_key = key_of(next, s);
    } else {
      std::vector<double> g1, g0;
      projected_goals(found, scored, done, k, s, g1, g0);
      if (!appendable_best(found, scored, std::move(g1), std::move(g0), keys, s, next, next_key)) break;
    }
    // a longer path cannot be expected to do better than a tree that
    // classifies every case this cue leaves without error; nor, in practice,
    // after its expected goal fell at two levels in a row
    if (!path_may_gain(path.options.back(), s, best, P + N - next.tp - next.tn)) break;
    falls = level > 1 && value < previous ? falls + 1 : 0;
    if (falls >= 2) break;
    previous = value;
    const search::Taken counts =
        search.take(next.column, next.test, next.split, next.codes, true, next.missing);
    const double alive = P + N;
    done.paid = done.paid + alive * s.price[static_cast<std::size_t>(s.columns[next.column].owner)];
    if (next.pred == 1) {
      done.hi = done.hi + counts.positives;
      done.fa = done.fa + counts.negatives;
    } else {
      done.mi = done.mi + counts.positives;
      done.cr = done.cr + counts.negatives;
    }
    path.cues.push_back(next);
    keys.push_back(next_key);
    exit_pos.push_back(counts.positives);
    exit_neg.push_back(counts.negatives);
    classes.push_back(next.pred);
    prices.push_back(s.price[static_cast<std::size_t>(s.columns[next.column].owner)]);
    log_sets.push_back(next.log_sets);
  }
  return path;
}

// fanBackup(): a single cue of (almost) no training error gives way to the
// best family tree of two cues (options[0, family)) whose expected goal is
// within kBackupNoise standard errors of its own and beats `trivial`.
const Option* backup(const Option* chosen, const std::vector<Option>& options, std::size_t family,
                     double trivial) {
  if (chosen->classes.size() != 2) return chosen;
  Long hi = 0, mi = 0, fa = 0, cr = 0;
  for (std::size_t e = 0; e < chosen->classes.size(); ++e) {
    if (chosen->classes[e] == 1) {
      hi += chosen->pos[e];
      fa += chosen->neg[e];
    } else {
      mi += chosen->pos[e];
      cr += chosen->neg[e];
    }
  }
  const double P = static_cast<double>(hi + mi), N = static_cast<double>(fa + cr);
  if (!(P > 0 && N > 0) || static_cast<double>(mi) > kBackupErrors * P ||
      static_cast<double>(fa) > kBackupErrors * N) {
    return chosen;
  }
  const double sens = (static_cast<double>(hi) + 0.5) / (P + 1);
  const double spec = (static_cast<double>(cr) + 0.5) / (N + 1);
  const double noise = kBackupNoise * std::sqrt(sens * (1 - sens) / P + spec * (1 - spec) / N) / 2;
  const double least = chosen->value - noise - tie_tolerance(chosen->value);
  const Option* out = nullptr;
  for (std::size_t i = 0; i < family; ++i) {
    const Option& b = options[i];
    if (b.cues.size() != 2 || !(b.value >= least) || !(b.value > trivial + tie_tolerance(trivial))) continue;
    if (out == nullptr || b.value > out->value + tie_tolerance(out->value)) out = &b;
  }
  return out == nullptr ? chosen : out;
}

}  // namespace

Family grow_family(search::Search& search, const Setup& s, std::size_t most_pairs, bool once,
                   search::Interrupter& interrupt) {
  const Done none{0, 0, 0, 0, 0};
  Family out;
  {
    const Table found = collect(search, s, none, interrupt);
    Scored scored;
    if (!score(found, none, s, scored)) return out;
    out.pairs = cue_pairs(found, scored, s, false);
  }
  const std::size_t L = out.pairs.size();
  if (!L || L > most_pairs) return out;
  std::vector<int> states;
  const family::GroupTable table = pair_groups(out.pairs, search, s, interrupt, states);
  out.trees = family::kept_trees(table.pos_.data(), table.neg_.data(), table.code_.size(),
                                 states.data(), static_cast<int>(L), s.min_exit, once);
  return out;
}

std::vector<Cue> grow(search::Search& search, const Setup& s, search::Interrupter& interrupt) {
  const Done none{0, 0, 0, 0, 0};
  Table found = collect(search, s, none, interrupt);
  std::vector<Option> options, swapped;
  std::vector<Cue> firsts;
  {
    Scored scored;
    if (score(found, none, s, scored)) {
      const std::vector<Pair> pairs = cue_pairs(found, scored, s, true);
      if (!pairs.empty()) {
        std::vector<int> states;
        const family::GroupTable table = pair_groups(pairs, search, s, interrupt, states);
        options = family_options(pairs, table, states, s, 1);
        swapped = swapped_options(pairs, table, states, s);
      }
      firsts = lookahead_firsts(found, scored, s);
    }
  }
  double best = -kInf;
  for (Option& o : options) {
    o.value = expected_goal(o, s);
    best = std::max(best, o.value);
  }
  // the family's trees come first: the backups of a single cue are among
  // them, not among the swapped ones after them
  const std::size_t family = options.size();
  for (Option& o : swapped) {
    o.value = expected_goal(o, s);
    options.push_back(std::move(o));
  }
  // the paths commit their cues to the search, so they come after the
  // family; each starts from all training cases again. A path tree keeps
  // its cues, as a family tree does
  // (a mark copies each column's order once cases leave it: only when a
  // lookahead path will want the cases back)
  const std::size_t mark = firsts.empty() ? 0 : search.mark();
  for (std::size_t p = 0; p <= firsts.size(); ++p) {
    if (p > 0) search.restore(mark);
    Path path = fan_path(search, found, s, best, interrupt, p > 0 ? &firsts[p - 1] : nullptr);
    for (Option& o : path.options) {
      o.cues.assign(path.cues.begin(), path.cues.begin() + o.prefix);
      o.cues.push_back(o.last);
      o.prefix = -1;
      options.push_back(std::move(o));
    }
  }
  if (mark) search.forget(mark);

  // trivialGoal() on the class counts of classCounts()
  double P, N;
  if (s.weights) {
    Long pos = 0, neg = 0;
    for (std::size_t i = 0; i < s.n; ++i) {
      if (s.y[i] == kNA) continue;
      (s.y[i] ? pos : neg) += s.weights[i];
    }
    P = static_cast<double>(pos);
    N = static_cast<double>(neg);
  } else {
    // whole counts: the known cases of each class the search counted as it
    // began, with every case in the tree
    P = found.P;
    N = found.N;
  }
  const double always1 = goal_value(s, P, N, 0, 0, 0), always0 = goal_value(s, 0, 0, P, N, 0);
  const bool tie = always0 == always1 || std::fabs(always0 - always1) <= kTolerance;
  const double trivial = always0 > always1 + kTolerance || (tie && N > P) ? always0 : always1;

  const Option* chosen = nullptr;
  for (const Option& o : options) {
    if (chosen == nullptr || o.value > chosen->value + tie_tolerance(chosen->value) ||
        (std::fabs(o.value - chosen->value) <= tie_tolerance(chosen->value) &&
         o.classes.size() < chosen->classes.size())) {
      chosen = &o;
    }
  }
  if (chosen == nullptr || !(chosen->value > trivial + tie_tolerance(trivial))) return {};
  return backup(chosen, options, family, trivial)->cues;
}

}  // namespace fan
}  // namespace zoroze
