// Tree evaluation: every case leaves at the first cue that flags it; the
// outcomes are counted per level, among the residual cases and in total, and
// stored in the statistics slots of the tree.
#include <climits>
#include <vector>

#include "classify.h"
#include "slots.h"

namespace zoroze {
namespace {

constexpr int kNA = INT_MIN;  // R's NA for logical and integer vectors

// A cue's class as an R logical: 0 is FALSE, NA is NA, anything else TRUE.
inline int logical_class(int pred) { return pred == 0 ? 0 : (pred == kNA ? kNA : 1); }

// ---------------------------------------------------------------------------
// R-facing layer: read, count, assign.

// Called by the kernel between rounds of blocks, on R's thread.
bool no_interrupt(void*) { return !interrupt_pending(); }

void evaluate(SEXP tree, SEXP criterion, SEXP cues) {
  const R_xlen_t n_levels = Rf_xlength(cues);
  // The length is known before any coercion or expansion of a compact vector,
  // so a criterion too long for the counts costs no memory.
  SEXP crit_value = slot_value(criterion, "result");
  if (!is_convertible_vector(crit_value)) fail_incompatible_type();
  const R_xlen_t n = Rf_xlength(crit_value);
  if (n > INT_MAX) fail_too_many_cases(n);
  Handle crit = logical_like(crit_value);

  // Each cue is read when its level is reached, so the first bad cue in list
  // order is the one reported.
  std::vector<Handle> flag_vectors;
  std::vector<LevelFlags> levels;
  std::vector<int> preds;
  flag_vectors.reserve(n_levels);
  levels.reserve(n_levels);
  preds.reserve(n_levels);
  for (R_xlen_t i = 0; i < n_levels; ++i) {
    SEXP cue = list_s4(cues, i);
    preds.push_back(read_int(cue, "pred"));
    Handle flags = read_flags(cue, "predicts");
    SEXP f = flags.get();
    if (Rf_xlength(f) < n) fail_short_predicts(i + 1, Rf_xlength(f), n);
    const void* data = vector_data(f);
    levels.push_back(TYPEOF(f) == REALSXP
                         ? LevelFlags{nullptr, static_cast<const double*>(data)}
                         : LevelFlags{static_cast<const int*>(data), nullptr});
    flag_vectors.push_back(std::move(flags));
  }

  Handle result = new_vector(LGLSXP, n);
  Handle res_hi = new_vector(REALSXP, n_levels);
  Handle res_fa = new_vector(REALSXP, n_levels);
  Handle res_mi = new_vector(REALSXP, n_levels);
  Handle res_cr = new_vector(REALSXP, n_levels);
  Handle predicted_by = new_vector(REALSXP, n);
  Handle class_counter = new_vector(REALSXP, n_levels);
  Handle rest = new_vector(REALSXP, n_levels);

  std::vector<int> exit_class(n_levels + 1);
  exit_class[0] = 0;
  for (R_xlen_t i = 0; i < n_levels; ++i) exit_class[i + 1] = logical_class(preds[i]);
  std::vector<std::int64_t> hist(3 * (n_levels + 1), 0);
  const Classified done =
      classify(static_cast<const int*>(vector_data(crit.get())), static_cast<std::size_t>(n),
               levels.data(), levels.size(), exit_class.data(), LOGICAL(result.get()),
               REAL(predicted_by.get()), hist.data(), no_interrupt, nullptr);
  // Both leave the tree as it was: nothing has been assigned yet. The entry
  // layer hands the interrupt to R once every C++ object here is gone.
  if (!done.finished) throw Rcpp::internal::InterruptedException();
  if (done.flags_too_large) warn_int_range();

  // Level tallies, the remaining count on arrival and the level totals. A case
  // whose true class is NA, or whose cue's class is neither 0 nor 1, has left
  // the tree but counts nowhere.
  int remaining = static_cast<int>(n);
  int total_hi = 0, total_fa = 0, total_mi = 0, total_cr = 0;
  double *hi = REAL(res_hi.get()), *fa = REAL(res_fa.get()), *mi = REAL(res_mi.get()),
         *cr = REAL(res_cr.get()), *counted = REAL(class_counter.get()),
         *arriving = REAL(rest.get());
  for (R_xlen_t i = 0; i < n_levels; ++i) {
    const double negatives = static_cast<double>(hist[3 * (i + 1)]);
    const double positives = static_cast<double>(hist[3 * (i + 1) + 1]);
    hi[i] = preds[i] == 1 ? positives : 0;
    fa[i] = preds[i] == 1 ? negatives : 0;
    mi[i] = preds[i] == 0 ? positives : 0;
    cr[i] = preds[i] == 0 ? negatives : 0;
    counted[i] = hi[i] + fa[i] + mi[i] + cr[i];
    arriving[i] = remaining;
    remaining = static_cast<int>(remaining - counted[i]);
    total_hi = static_cast<int>(total_hi + hi[i]);
    total_fa = static_cast<int>(total_fa + fa[i]);
    total_mi = static_cast<int>(total_mi + mi[i]);
    total_cr = static_cast<int>(total_cr + cr[i]);
  }

  // Residual cases go to the default class: 1 after a last cue of class 0 or
  // when there are no cues, 0 otherwise.
  const bool default_positive = n_levels == 0 || preds[n_levels - 1] == 0;
  const int residual_negatives = static_cast<int>(hist[0]);
  const int residual_positives = static_cast<int>(hist[1]);
  const int rest_hi = default_positive ? residual_positives : 0;
  const int rest_fa = default_positive ? residual_negatives : 0;
  const int rest_mi = default_positive ? 0 : residual_positives;
  const int rest_cr = default_positive ? 0 : residual_negatives;

  // Nothing has been changed so far; a missing slot from here on leaves the
  // slots before it assigned.
  assign_slots(tree, {{"result", result.get(), 0},
                      {"classcounter", class_counter.get(), 0},
                      {"rest", rest.get(), 0},
                      {"potential", rest.get(), 0},
                      {"restCumulated", R_NilValue, remaining},
                      {"predictedBy", predicted_by.get(), 0},
                      {"resHi", res_hi.get(), 0},
                      {"resFa", res_fa.get(), 0},
                      {"resMi", res_mi.get(), 0},
                      {"resCr", res_cr.get(), 0},
                      {"endHi", R_NilValue, total_hi + rest_hi},
                      {"endFa", R_NilValue, total_fa + rest_fa},
                      {"endMi", R_NilValue, total_mi + rest_mi},
                      {"endCr", R_NilValue, total_cr + rest_cr},
                      {"restHi", R_NilValue, rest_hi},
                      {"restFa", R_NilValue, rest_fa},
                      {"restMi", R_NilValue, rest_mi},
                      {"restCr", R_NilValue, rest_cr}});
}

}  // namespace

void update_dravo(SEXP tree) {
  Handle criterion = read_s4(tree, "criterion");
  Handle cues = read_list(tree, "vostcues");
  evaluate(tree, criterion.get(), cues.get());
}

void update_dravo2(SEXP tree, SEXP cues) {
  Handle criterion = read_s4(tree, "criterion");
  evaluate(tree, criterion.get(), cues);
}

}  // namespace zoroze
