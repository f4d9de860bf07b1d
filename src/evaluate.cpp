// Tree evaluation: every case leaves at the first cue that flags it; the
// outcomes are counted per level, among the residual cases and in total, and
// stored in the statistics slots of the tree.
#include <algorithm>
#include <climits>
#include <vector>

#include "slots.h"

namespace zoroze {
namespace {

constexpr int kNA = INT_MIN;  // R's NA for logical and integer vectors

// GCC vectorises only the cheapest loops at R's usual -O2; the per-case loops
// below are worth its full cost model. Clang vectorises them at -O2 anyway.
#if defined(__GNUC__) && !defined(__clang__)
#define ZOROZE_HOT_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define ZOROZE_HOT_LOOP
#endif

// ---------------------------------------------------------------------------
// Counting kernel: plain pointers in, counts out, no R.

// One level's flags: exactly one of the two pointers is set. Doubles are read
// with R's integer coercion in mind: truncation toward zero, NaN is NA.
struct LevelFlags {
  const int* ints;
  const double* doubles;
};

inline std::uint32_t flags_case(int v) { return v != 0; }
inline std::uint32_t flags_case(double v) { return !(std::fabs(v) < 1.0); }

// Per-level tallies of one block: the known positives and negatives taken.
struct Taken {
  std::uint32_t all, positives, negatives;
};

// Gives `level` to every case of the block that is still in the tree and
// flagged here, and counts those taken by true class (truth: 0 FALSE, 1 TRUE,
// 2 NA). Branch-free, so that the compiler can vectorise it.
template <class T>
ZOROZE_HOT_LOOP Taken take_level(const T* __restrict flags, const std::uint32_t* __restrict truth,
                 std::uint32_t* __restrict exit_level, std::size_t m, std::uint32_t level) {
  std::uint32_t all = 0, positives = 0, negatives = 0;  // a block is far below 2^32
  for (std::size_t j = 0; j < m; ++j) {
    const std::uint32_t take = (exit_level[j] == 0) & flags_case(flags[j]);
    exit_level[j] |= take * level;
    all += take;
    positives += take & (truth[j] == 1);
    negatives += take & (truth[j] == 0);
  }
  return {all, positives, negatives};
}

// The cases are taken in blocks that stay in cache while every level passes
// over them, so each input vector is streamed from memory once.
//
// hist[3 * k + c] counts the cases that exit at level k (0: residual) with true
// class c (0 FALSE, 1 TRUE). exit_class[k] is the logical predicted class of
// level k, exit_class[0] that of a residual case.
ZOROZE_HOT_LOOP void classify(const int* crit, std::size_t n, const LevelFlags* levels, std::size_t n_levels,
              const int* exit_class, int* result, double* predicted_by, std::int64_t* hist) {
  constexpr std::size_t kBlock = 4096;
  std::vector<std::uint32_t> exit_level(kBlock), truth(kBlock);
  std::uint32_t* lvl = exit_level.data();
  std::uint32_t* t = truth.data();
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m = std::min(kBlock, n - start);
    const int* c = crit + start;
    std::size_t alive_positives = 0, alive_negatives = 0;
    for (std::size_t j = 0; j < m; ++j) {
      t[j] = c[j] == kNA ? 2u : static_cast<std::uint32_t>(c[j] != 0);
      lvl[j] = 0;
      alive_positives += t[j] == 1;
      alive_negatives += t[j] == 0;
    }
    std::size_t alive = m;
    for (std::size_t i = 0; i < n_levels && alive > 0; ++i) {
      const std::uint32_t level = static_cast<std::uint32_t>(i + 1);
      const Taken taken = levels[i].ints
                              ? take_level(levels[i].ints + start, t, lvl, m, level)
                              : take_level(levels[i].doubles + start, t, lvl, m, level);
      hist[3 * (i + 1)] += taken.negatives;
      hist[3 * (i + 1) + 1] += taken.positives;
      alive_negatives -= taken.negatives;
      alive_positives -= taken.positives;
      alive -= taken.all;
    }
    hist[0] += alive_negatives;
    hist[1] += alive_positives;
    int* res = result + start;
    double* by = predicted_by + start;
    for (std::size_t j = 0; j < m; ++j) {
      by[j] = static_cast<double>(lvl[j]);
      res[j] = exit_class[lvl[j]];
    }
  }
}

// A cue's class as an R logical: 0 is FALSE, NA is NA, anything else TRUE.
inline int logical_class(int pred) { return pred == 0 ? 0 : (pred == kNA ? kNA : 1); }

// ---------------------------------------------------------------------------
// R-facing layer: read, count, assign.

void evaluate(SEXP tree, SEXP criterion, SEXP cues) {
  const R_xlen_t n_levels = Rf_xlength(cues);
  Handle crit = read_logical_like(criterion, "result");
  const R_xlen_t n = Rf_xlength(crit.get());
  if (n > INT_MAX) fail_too_many_cases(n);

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
  classify(static_cast<const int*>(vector_data(crit.get())),
           static_cast<std::size_t>(n), levels.data(), levels.size(), exit_class.data(),
           LOGICAL(result.get()), REAL(predicted_by.get()), hist.data());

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
  assign_slot(tree, "result", result.get());
  assign_slot(tree, "classcounter", class_counter.get());
  assign_slot(tree, "rest", rest.get());
  assign_slot(tree, "potential", rest.get());
  assign_slot_int(tree, "restCumulated", remaining);
  assign_slot(tree, "predictedBy", predicted_by.get());
  assign_slot(tree, "resHi", res_hi.get());
  assign_slot(tree, "resFa", res_fa.get());
  assign_slot(tree, "resMi", res_mi.get());
  assign_slot(tree, "resCr", res_cr.get());
  assign_slot_int(tree, "endHi", total_hi + rest_hi);
  assign_slot_int(tree, "endFa", total_fa + rest_fa);
  assign_slot_int(tree, "endMi", total_mi + rest_mi);
  assign_slot_int(tree, "endCr", total_cr + rest_cr);
  assign_slot_int(tree, "restHi", rest_hi);
  assign_slot_int(tree, "restFa", rest_fa);
  assign_slot_int(tree, "restMi", rest_mi);
  assign_slot_int(tree, "restCr", rest_cr);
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
