// Level cues of a coded predictor from its known positives and negatives per
// level, in plain C++ (no R): each level, the sets of the first and of the
// last levels by share of positives, the set of every level present, and the
// best set for a goal linear in the counts that meets the least exit size.
// Only the counts are read, so the counts may come from memory or from a
// database.
//
// For a goal linear in a cue's counts, value(tp, tn) = a * tp + b * tn for
// exit class 1 (and its negative for class 0), a level's cases add a * tp_l +
// b * tn_l, so the best set without a size rule takes the levels of positive
// value: a set of the first (class 1) or last (class 0) levels by share of
// positives. When that set takes fewer than min_exit cases, the best set that
// takes enough holds it and adds the levels that cover the missing cases at
// the least loss (a covering knapsack over the levels and the missing cases);
// when it leaves fewer than min_exit cases, the best one drops the levels
// that free enough cases at the least loss. The sizes of the knapsack are the
// levels' counts rounded down, so a set it finds always meets the rule, and
// it is the best one whenever the counts are whole numbers.
#ifndef ZOROZE_LEVEL_SETS_KERNEL_H
#define ZOROZE_LEVEL_SETS_KERNEL_H

#include <cstddef>
#include <vector>

namespace zoroze {
namespace levels {

// The known positives and negatives in the tree at each code (element 0 for
// code 1) of one coded predictor.
struct LevelCounts {
  const double* tp;
  const double* tn;
  std::size_t levels;
  bool sets;  // level sets as well as single levels
};

// What the sets that meet the least exit size are chosen for: the cases in
// the tree of a known class, the least exit size and the goal's slopes (a, b
// above). No such sets with min_exit 0 or without a goal.
struct SizeRule {
  double known = 0;
  double min_exit = 0;
  bool has_goal = false;
  double a = 0, b = 0;
};

// Level cues of many predictors, one after another. A cue's codes are
// pool[from, to) (0-based); its split is the code of a single level and
// -sum(2^(code - 1)) over the codes of a set (summed in increasing code order
// or, for the sets of first and last levels, in share order, with 64 bits of
// mantissa: exact up to 64 levels).
struct LevelCues {
  std::vector<int> pool;
  std::vector<int> column, from, to;
  std::vector<double> tp, tn, split;
};

// Appends the cues of one predictor (its index `column`), in this order:
// each present level by code; when sets, the first 2 .. m - 1 of the m
// present levels by decreasing share of positives (ties in code order), then
// the last 2 .. m - 1; the set of every present level when the predictor's
// present levels hold fewer than rule.known cases (some are missing there);
// the best set for class 1 and the one for class 0 that meet the size rule,
// where the best set without it does not.
void append_level_cues(const LevelCounts& counts, int column, const SizeRule& rule,
                       LevelCues& out);

}  // namespace levels
}  // namespace zoroze

#endif
