// The trees of growTrees()'s family scored in one native call instead of one
// R call per tree: each tree is a copy of the family's tree without cues,
// with its own cue list, scored by the native evaluation as updateDravo()
// scores it, and its figures read from the slots the evaluation wrote, as
// familyCountStats() in R/family.R reads them: its four counts and its mean
// number of cues used (mcu).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "slots.h"

namespace zoroze {
namespace {

// Whether a cue list is a constant tree's (isConstantTree() in R/show.R):
// no cue, or one cue of kind "constant".
bool constant_cues(SEXP cues) {
  const R_xlen_t L = Rf_xlength(cues);
  if (L == 0) return true;
  if (L != 1) return false;
  SEXP kind = slot_value(list_s4(cues, 0), "kind");
  return TYPEOF(kind) == STRSXP && Rf_xlength(kind) == 1 && STRING_ELT(kind, 0) != NA_STRING &&
         std::strcmp(CHAR(STRING_ELT(kind, 0)), "constant") == 0;
}

// The known cases counted at each exit, the default exit last (knownAtExits()
// in R/show.R), as doubles.
std::vector<double> known_at_exits(SEXP tree) {
  SEXP counted = slot_value(tree, "classcounter");
  if (TYPEOF(counted) != REALSXP) fail_incompatible_type();
  std::vector<double> out(REAL(counted), REAL(counted) + Rf_xlength(counted));
  const int rest = read_int(tree, "restHi") + read_int(tree, "restFa") + read_int(tree, "restMi") +
                   read_int(tree, "restCr");
  out.push_back(rest);
  return out;
}

// Whether a comes before b in an ascending order with NaN (and NA) last, as
// R's order() puts them; equal values and two NaNs tie.
bool before(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// familyCountStats()'s mcu of a tree with L cues (0 for a constant tree): the
// mean level at which the known cases leave, the default exit counting L,
// summed in long double as R's sum() sums.
double mean_cues_used(const std::vector<double>& at, R_xlen_t L) {
  long double n = 0, used = 0;
  for (double a : at) n += a;
  const double known = static_cast<double>(n);
  if (!(known > 0)) return NA_REAL;
  if (L == 0) return 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double level = i + 1 < at.size() ? static_cast<double>(i + 1) : static_cast<double>(L);
    const double product = at[i] * level;
    used += product;
  }
  return static_cast<double>(used) / known;
}

}  // namespace

SEXP family_order(SEXP spec, SEXP sens) {
  const R_xlen_t T = Rf_xlength(spec);
  if (TYPEOF(spec) != REALSXP || TYPEOF(sens) != REALSXP || Rf_xlength(sens) != T) {
    fail_argument("'spec' and 'sens' must be double vectors of one length");
  }
  const double* sp = static_cast<const double*>(vector_data(spec));
  const double* se = static_cast<const double*>(vector_data(sens));
  std::vector<int> ord(static_cast<std::size_t>(T));
  std::iota(ord.begin(), ord.end(), 0);
  // order(-spec, sens): stable, so that ties keep the order of the patterns
  std::stable_sort(ord.begin(), ord.end(), [sp, se](int a, int b) {
    if (before(-sp[a], -sp[b])) return true;
    if (before(-sp[b], -sp[a])) return false;
    return before(se[a], se[b]);
  });
  Handle out = new_vector(INTSXP, T);
  for (R_xlen_t t = 0; t < T; ++t) INTEGER(out.get())[t] = ord[t] + 1;
  return out.get();
}

SEXP family_trees(SEXP base, SEXP lists, SEXP made, SEXP used, SEXP trivial) {
  if (!Rf_isS4(base)) fail_not_s4();
  if (TYPEOF(lists) != VECSXP) fail_not_list("lists");
  const R_xlen_t T = Rf_xlength(lists);
  // with `made`, each list holds the numbers in `used` of its cues, and the
  // cue lists are made here as made[match(ids, used)]
  const bool by_id = made != R_NilValue;
  if (by_id && (TYPEOF(made) != VECSXP || TYPEOF(used) != REALSXP ||
                Rf_xlength(used) != Rf_xlength(made))) {
    fail_argument("'made' must be a list of cues and 'used' a double vector as long");
  }
  if (trivial != R_NilValue && TYPEOF(trivial) != VECSXP) fail_not_list("trivial");
  Handle cue_lists = new_vector(VECSXP, T);
  for (R_xlen_t t = 0; t < T; ++t) {
    SEXP one = VECTOR_ELT(lists, t);
    if (!by_id) {
      if (TYPEOF(one) != VECSXP) fail_argument("every cue list must be a list");
      SET_VECTOR_ELT(cue_lists.get(), t, Rf_xlength(one) == 0 && trivial != R_NilValue ? trivial : one);
      continue;
    }
    if (TYPEOF(one) != INTSXP && TYPEOF(one) != REALSXP) {
      fail_argument("every list of cue numbers must be numbers");
    }
    const R_xlen_t L = Rf_xlength(one);
    if (L == 0 && trivial != R_NilValue) {
      SET_VECTOR_ELT(cue_lists.get(), t, trivial);
      continue;
    }
    Handle cues = new_vector(VECSXP, L);
    for (R_xlen_t l = 0; l < L; ++l) {
      const double id = TYPEOF(one) == INTSXP ? INTEGER_ELT(one, l) : REAL_ELT(one, l);
      R_xlen_t at = 0;
      while (at < Rf_xlength(used) && REAL_ELT(used, at) != id) ++at;
      if (at == Rf_xlength(used)) fail_argument("a cue number is not among 'used'");
      SET_VECTOR_ELT(cues.get(), l, VECTOR_ELT(made, at));
    }
    SET_VECTOR_ELT(cue_lists.get(), t, cues.get());
  }
  lists = cue_lists.get();
  Handle trees = new_vector(VECSXP, T);
  Handle figures = Handle::make([T] { return Rf_allocMatrix(REALSXP, 5, static_cast<int>(T)); });
  SEXP vostcues = slot_symbol("vostcues");
  for (R_xlen_t t = 0; t < T; ++t) {
    SEXP cues = VECTOR_ELT(lists, t);
    if (TYPEOF(cues) != VECSXP) fail_argument("every cue list must be a list");
    // a slot list of the tree's own, which the evaluation assigns in place
    Handle tree = Handle::make([&] {
      SEXP copy = PROTECT(Rf_shallow_duplicate(base));
      Rf_setAttrib(copy, vostcues, cues);
      UNPROTECT(1);
      return copy;
    });
    update_dravo(tree.get());
    double* f = REAL(figures.get()) + 5 * t;
    f[0] = read_int(tree.get(), "endHi");
    f[1] = read_int(tree.get(), "endFa");
    f[2] = read_int(tree.get(), "endMi");
    f[3] = read_int(tree.get(), "endCr");
    f[4] = mean_cues_used(known_at_exits(tree.get()), constant_cues(cues) ? 0 : Rf_xlength(cues));
    SET_VECTOR_ELT(trees.get(), t, tree.get());
  }
  std::vector<Handle> parts;  // Handle moves only: no initializer list
  parts.push_back(std::move(trees));
  parts.push_back(std::move(figures));
  Handle out = make_list({"trees", "figures"}, parts);
  return out.get();
}

}  // namespace zoroze
