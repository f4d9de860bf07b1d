// The fan's whole fit on a search over cases in memory, in plain C++ (no R):
// the family of the first predictors' best cues, the path of cues fitted to
// the cases still in the tree, and the choice between their trees by the goal
// each is expected to reach on new cases (see R/fan.R, which does the same on
// any search space, a database's included, and is the reference for it).
//
// Every number is the R code's, step for step: the same additions in the same
// order, and long double sums where R's sum(), cumsum(), colSums() and
// rowSums() accumulate in long double, so that both choose the same tree.
#ifndef ZOROZE_FAN_KERNEL_H
#define ZOROZE_FAN_KERNEL_H

#include <cstddef>
#include <vector>

#include "cue_test.h"
#include "family_kernel.h"
#include "goal_kernel.h"
#include "search_kernel.h"

namespace zoroze {
namespace fan {

// What each column of the search is to its predictor.
struct ColumnRole {
  bool threshold = true;  // thresholds on values, else cues on level codes
  int owner = 0;          // the predictor (0-based)
  bool ordered = false;   // the predictor is an ordered factor
  int levels = 0;         // the number of levels of a categorical predictor
  int na_level = 0;       // the position (1-based) of an ordered factor's level NA, or 0
  bool sets = false;      // a level column also gets level sets
};

struct Setup {
  goal::Goal goal{goal::Kind::bacc, 0.5, 0, 1, 1, 0};
  double min_exit = 1;
  double max_cues = 4;
  double max_thresholds = 256;
  bool missing = true;  // candidates also taking the missing values of their variable
  std::size_t family_cues = 4;  // the family's pairs are of at most this many predictors
  std::vector<ColumnRole> columns;
  std::vector<double> price;  // per predictor, the cost of using a cue on it
  // the cases, for the family's groups and the class counts (R logicals)
  const int* y = nullptr;
  const double* weights = nullptr;
  std::size_t n = 0;
};

// A chosen cue: on column `column` (0-based) by test and split, or, for a
// level column, taking the (increasing) codes, and with `missing` the cases
// whose value is missing too; exit class pred. log_sets: the log of the
// number of level sets its search compared (0 for a threshold or a level).
struct Cue {
  std::size_t column = 0;
  Test test = Test::le;
  double split = 0;
  std::vector<int> codes;
  bool missing = false;
  double log_sets = 0;
  double pred = 1;
  double goal = 0;
  double tp = 0, tn = 0;
};

// A predictor's best cue on all training cases (the one of exit class 1 as
// `positive`) and its complement, the cue that takes what it leaves of the
// cases with a known value, with the other exit class.
struct CuePair {
  Cue positive, negative;
  int owner = 0;
  double log_sets = 0;
};

// The family of growTrees(): the pairs of the first predictors' best cues
// and its trees on all of them (family::kept_trees()), without the trees
// when there are more than `most_pairs` pairs (a family too large to make).
struct Family {
  std::vector<CuePair> pairs;
  std::vector<family::KeptTree> trees;
};

Family grow_family(search::Search& search, const Setup& setup, std::size_t most_pairs, bool once,
                   search::Interrupter& interrupt);

// The cues of the chosen tree, none for the better trivial tree. The search's
// cases in the tree change (the path takes its cues out). Throws
// search::Interrupted when `interrupt` says stop.
std::vector<Cue> grow(search::Search& search, const Setup& setup, search::Interrupter& interrupt);

}  // namespace fan
}  // namespace zoroze

#endif
