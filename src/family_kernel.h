// The family's counts on groups of cases, in plain C++ (no R): each pair of
// cues takes a case by its first cue (state 1), by its second (state 2) or
// not at all (state 0), and a group is a pattern of states, coded
// sum(state_i * 3^i). A whole family of trees on those pairs is then counted
// on the groups instead of on every case. Used by the R entries of the family
// (fan.cpp), by the native fan and by the native family of growTrees(), so
// that all add the same doubles in the same order.
#ifndef ZOROZE_FAMILY_KERNEL_H
#define ZOROZE_FAMILY_KERNEL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zoroze {
namespace family {

// The codes seen, in order of first appearance, with the weights of their
// known positive and negative cases. A dense table while the codes are few.
class GroupTable {
 public:
  explicit GroupTable(std::uint64_t codes) : dense_(codes <= (1u << 20)) {
    if (dense_) slot_.assign(static_cast<std::size_t>(codes), -1);
  }
  // y: 1 positive, 0 negative, anything else unknown (a group all the same)
  void add(std::uint64_t code, int y, double w) {
    const int at = slot(code);
    if (y != 0 && y != 1) return;
    (y ? pos_ : neg_)[static_cast<std::size_t>(at)] += w;
  }
  // a group counted elsewhere, after the groups there are
  void append(std::uint64_t code, double pos, double neg) {
    const int at = slot(code);
    pos_[static_cast<std::size_t>(at)] += pos;
    neg_[static_cast<std::size_t>(at)] += neg;
  }
  std::vector<std::uint64_t> code_;
  std::vector<double> pos_, neg_;

 private:
  int slot(std::uint64_t code) {
    if (dense_) {
      int& s = slot_[static_cast<std::size_t>(code)];
      if (s < 0) s = fresh(code);
      return s;
    }
    auto found = sparse_.find(code);
    if (found != sparse_.end()) return found->second;
    const int s = fresh(code);
    sparse_.emplace(code, s);
    return s;
  }
  int fresh(std::uint64_t code) {
    code_.push_back(code);
    pos_.push_back(0);
    neg_.push_back(0);
    return static_cast<int>(code_.size()) - 1;
  }
  bool dense_;
  std::vector<int> slot_;
  std::unordered_map<std::uint64_t, int> sparse_;
};

// Per tree of the family, in the order (m, pattern): which cues it keeps (a
// bit per cue) and the positives and negatives of each kept exit in order,
// then of the cases no cue took (L + 1 entries a tree, zero beyond).
struct Exits {
  std::vector<int> kept;
  std::vector<double> pos, neg;
};

// Every tree of the family on the first m pairs, m = 1..L, counted on the g
// groups: the tree of pattern p takes, at cue i < m, the groups in state 1
// of pair i when bit i - 1 of p is set and those in state 2 otherwise, and at
// its last cue those in state 1. A cue whose exit would take fewer than
// min_exit known cases, or leave fewer, is left out. states holds the state
// of each group under pair i at states[i * g + k].
inline Exits family_exits(const double* gp, const double* gn, std::size_t g, const int* st,
                          int L, double least) {
  const std::size_t trees = (std::size_t{1} << L) - 1;
  const std::size_t width = static_cast<std::size_t>(L) + 1;
  Exits out;
  out.kept.assign(trees, 0);
  out.pos.assign(trees * width, 0.0);
  out.neg.assign(trees * width, 0.0);
  std::vector<unsigned char> alive(g);
  double total = 0;
  for (std::size_t k = 0; k < g; ++k) total += gp[k] + gn[k];
  std::size_t t = 0;
  for (int m = 1; m <= L; ++m) {
    for (std::size_t pattern = 0; pattern < (std::size_t{1} << (m - 1)); ++pattern, ++t) {
      std::fill(alive.begin(), alive.end(), 1);
      double left = total;
      int bits = 0, exits = 0;
      double* tp = out.pos.data() + t * width;
      double* tn = out.neg.data() + t * width;
      for (int i = 0; i < m; ++i) {
        const int take = (i == m - 1 || ((pattern >> i) & 1u)) ? 1 : 2;
        const int* s = st + static_cast<std::size_t>(i) * g;
        double p = 0, n = 0;
        for (std::size_t k = 0; k < g; ++k) {
          if (alive[k] && s[k] == take) {
            p += gp[k];
            n += gn[k];
          }
        }
        if (p + n < least || left - p - n < least) continue;
        for (std::size_t k = 0; k < g; ++k) {
          if (s[k] == take) alive[k] = 0;
        }
        left -= p + n;
        tp[exits] = p;
        tn[exits] = n;
        ++exits;
        bits |= 1 << i;
      }
      for (std::size_t k = 0; k < g; ++k) {
        if (alive[k]) {
          tp[exits] += gp[k];
          tn[exits] += gn[k];
        }
      }
      out.kept[t] = bits;
    }
  }
  return out;
}

// A tree of the family of growTrees() on all L pairs: its pattern (bit i set:
// cue i exits to the positive class; the last always does), the cues it
// keeps (a bit per pair) and, per pair, the state its cue takes: 1 its
// positive cue, 2 its complement.
struct KeptTree {
  int pattern = 0;
  int bits = 0;
  std::vector<int> takes;
};

// familyKeptLists() of R/fan.R on the g groups (states as for
// family_exits()): every pattern of exit classes of the L cues, each without
// the cues whose exits would take fewer than `least` known cases or leave
// fewer; a tree whose last kept cue is a complement ends with the pair's
// positive cue where no counted case still in the tree misses that
// predictor. With `once`, a tree that sends every group to the same class
// after the same number of cues as an earlier pattern's tree is left out.
// Sums run in long double, as R's sum() adds.
inline std::vector<KeptTree> kept_trees(const double* gp, const double* gn, std::size_t g,
                                        const int* st, int L, double least, bool once) {
  using Long = long double;
  std::vector<KeptTree> out;
  Long all_p = 0, all_n = 0;
  for (std::size_t k = 0; k < g; ++k) all_p += gp[k];
  for (std::size_t k = 0; k < g; ++k) all_n += gn[k];
  const double total = static_cast<double>(all_p) + static_cast<double>(all_n);
  // per tree kept, what it does to each group: its exit's class and the
  // number of cues the group passes through (empty: a tree of no cue)
  std::vector<std::vector<int>> seen;
  std::vector<unsigned char> alive(g), before(g);
  std::vector<int> at(g);
  const auto state = [&](int i, std::size_t k) { return st[static_cast<std::size_t>(i) * g + k]; };
  for (int pattern = 0; pattern < (1 << (L - 1)); ++pattern) {
    KeptTree tree;
    tree.pattern = pattern;
    tree.takes.resize(static_cast<std::size_t>(L));
    for (int i = 0; i < L; ++i) tree.takes[i] = (i == L - 1 || ((pattern >> i) & 1)) ? 1 : 2;
    std::fill(alive.begin(), alive.end(), 1);
    std::fill(at.begin(), at.end(), 0);
    double left = total;
    int kept = 0, last = -1;
    for (int i = 0; i < L; ++i) {
      Long p = 0, n = 0;
      for (std::size_t k = 0; k < g; ++k) {
        if (alive[k] && state(i, k) == tree.takes[i]) p += gp[k];
      }
      for (std::size_t k = 0; k < g; ++k) {
        if (alive[k] && state(i, k) == tree.takes[i]) n += gn[k];
      }
      const double pp = static_cast<double>(p), nn = static_cast<double>(n);
      if (pp + nn < least || left - pp - nn < least) continue;
      before = alive;
      ++kept;
      for (std::size_t k = 0; k < g; ++k) {
        if (alive[k] && state(i, k) == tree.takes[i]) {
          alive[k] = 0;
          at[k] = kept;
        }
      }
      left = left - pp - nn;
      tree.bits |= 1 << i;
      last = i;
    }
    std::vector<int> outcome;
    if (kept) {
      // endsPositive(): the groups alive before the last kept cue
      bool swap = tree.takes[last] == 2;
      for (std::size_t k = 0; swap && k < g; ++k) {
        if (before[k] && state(last, k) == 0 && gp[k] + gn[k] > 0) swap = false;
      }
      if (swap) {
        tree.takes[last] = 1;
        for (std::size_t k = 0; k < g; ++k) {
          if (at[k] == kept) {
            at[k] = 0;
          } else if (alive[k] && state(last, k) == 1) {
            at[k] = kept;
          }
        }
      }
      std::vector<int> classes;
      for (int i = 0; i < L; ++i) {
        if ((tree.bits >> i) & 1) classes.push_back(tree.takes[i] == 1 ? 1 : 0);
      }
      classes.push_back(1 - classes.back());
      outcome.resize(2 * g);
      for (std::size_t k = 0; k < g; ++k) {
        outcome[2 * k] = classes[static_cast<std::size_t>(at[k] == 0 ? kept : at[k] - 1)];
        outcome[2 * k + 1] = at[k] == 0 ? kept : at[k];
      }
    }
    if (once && std::find(seen.begin(), seen.end(), outcome) != seen.end()) continue;
    seen.push_back(std::move(outcome));
    out.push_back(std::move(tree));
  }
  return out;
}

}  // namespace family
}  // namespace zoroze

#endif
