// The family's counts on groups of cases, in plain C++ (no R): each pair of
// cues takes a case by its first cue (state 1), by its second (state 2) or
// not at all (state 0), and a group is a pattern of states, coded
// sum(state_i * 3^i). A whole family of trees on those pairs is then counted
// on the groups instead of on every case. Used by the R entries of the family
// (fan.cpp) and by the native fan, so both add the same doubles in the
// same order.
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

}  // namespace family
}  // namespace zoroze

#endif
