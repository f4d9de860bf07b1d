// The cues of growTrees()'s family made natively (cue_values.cpp), for the
// R entry of the family's cues and for the native family itself.
#ifndef ZOROZE_CUE_VALUES_H
#define ZOROZE_CUE_VALUES_H

#include <vector>

#include "cue_test.h"
#include "slots.h"

namespace zoroze {

// A candidate to make a cue of, as candidateOf() holds it: on column `column`
// (1-based) of the search, by test and split or, for Test::eq, taking the
// level codes; exit class pred (or the R value pred_value as it is, when
// given); with `missing` it takes the cases of a missing value too.
struct CueCandidate {
  int column = 0;
  Test test = Test::le;
  double split = 0;
  std::vector<int> codes;
  double pred = 1;
  SEXP pred_value = R_NilValue;
  bool missing = false;
};

// Where the cues come from: the search space's `info` and `owner` (its
// predictors and each column's predictor), the training data and weights
// (NULL or doubles), the cue prototype (cueProto()) and whether the cues get
// their flags on the training data.
struct CueSource {
  SEXP info, owner, data, weights, proto;
  bool flags;
};

// The cue of each candidate, as candidateToCue() makes it, in a list; NULL
// for a candidate on a column whose cue R makes (see cue_values.cpp).
Handle made_cues(const std::vector<CueCandidate>& candidates, const CueSource& source);

}  // namespace zoroze

#endif
