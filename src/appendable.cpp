// Whether a candidate cue, appended last to a cue list, may stay there: it must
// not be shadowed by an earlier cue on the same variable, and it must not
// repeat the test and class of the cue just before it.
#include "slots.h"

namespace zoroze {
namespace {

struct CueKey {
  std::string name;
  float split;
  std::string test;
  int pred;
};

// Reads name, split and test, in this order, and pred only when asked.
CueKey read_key(SEXP cues, R_xlen_t i, bool with_pred) {
  SEXP cue = list_s4(cues, i);
  CueKey key;
  key.name = read_string(cue, "name");
  key.split = read_float(cue, "split");
  key.test = read_string(cue, "test");
  key.pred = with_pred ? read_int(cue, "pred") : 0;
  return key;
}

// An earlier cue on the candidate's variable already takes every case the
// candidate could take. Comparisons with a NaN split are false.
bool shadows(const CueKey& earlier, const CueKey& candidate) {
  if (earlier.test == "<=") return earlier.split >= candidate.split;
  if (earlier.test == ">=") return candidate.split >= earlier.split;
  if (earlier.test == "==") return earlier.split == candidate.split;
  return false;
}

}  // namespace

bool is_cue_appendable(SEXP /* tree: not consulted */, SEXP cues) {
  const R_xlen_t n = Rf_xlength(cues);
  if (n < 2) return true;
  const CueKey candidate = read_key(cues, n - 1, true);

  if (!candidate.name.empty()) {
    for (R_xlen_t i = 0; i < n - 1; ++i) {
      const CueKey earlier = read_key(cues, i, false);
      if (earlier.name == candidate.name && shadows(earlier, candidate)) return false;
    }
  }

  const CueKey preceding = read_key(cues, n - 2, true);
  if (preceding.name != candidate.name) return true;
  if (preceding.test != candidate.test) return true;
  if ((preceding.pred == 0) != (candidate.pred == 0)) return true;
  return candidate.test == "==";
}

}  // namespace zoroze
