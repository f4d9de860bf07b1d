// R-facing layer of the level cues: reads the counts per level of every coded
// predictor and returns the cues of all of them in one list.
#include <cstring>
#include <vector>

#include "level_sets_kernel.h"
#include "slots.h"

namespace zoroze {
namespace {

// `j` is 0-based; the message adds 1 to give the index an R user would type.
const double* read_counts(SEXP x, R_xlen_t j, const char* what) {
  if (TYPEOF(x) != REALSXP) {
    fail_argument(std::string("'") + what + "[[" + std::to_string(j + 1) +
                  "]]' must be a double vector of counts");
  }
  return static_cast<const double*>(vector_data(x));
}

// T must fit `type`, int for INTSXP and double for REALSXP: the cast through void* hides a
// mismatch from the compiler.
template <class T>
Handle copy_vector(SEXPTYPE type, const std::vector<T>& v, T shift = 0) {
  Handle h = new_vector(type, static_cast<R_xlen_t>(v.size()));
  T* to = static_cast<T*>(type == INTSXP ? static_cast<void*>(INTEGER(h.get()))
                                         : static_cast<void*>(REAL(h.get())));
  for (std::size_t i = 0; i < v.size(); ++i) to[i] = v[i] + shift;
  return h;
}

}  // namespace

SEXP level_set_candidates(SEXP tp, SEXP tn, SEXP sets, SEXP known, SEXP min_exit, SEXP slope) {
  if (TYPEOF(tp) != VECSXP) fail_not_list("tp");
  if (TYPEOF(tn) != VECSXP) fail_not_list("tn");
  const R_xlen_t p = Rf_xlength(tp);
  if (Rf_xlength(tn) != p) fail_length("tn", Rf_xlength(tn), p);
  if (TYPEOF(sets) != LGLSXP) fail_not_logical("sets");
  if (Rf_xlength(sets) != p) fail_length("sets", Rf_xlength(sets), p);
  levels::SizeRule rule;
  rule.known = read_number(known, "known");
  rule.min_exit = read_number(min_exit, "minExit");
  if (slope != R_NilValue) {
    if (TYPEOF(slope) != REALSXP || Rf_xlength(slope) != 2) {
      fail_argument("'slope' must be NULL or a double vector of length 2");
    }
    rule.a = REAL_ELT(slope, 0);
    rule.b = REAL_ELT(slope, 1);
    // A NULL slope leaves has_goal false, and so does a slope with an NA or infinite entry; the
    // kernel then skips the sets sized to the least exit.
    rule.has_goal = std::isfinite(rule.a) && std::isfinite(rule.b);
  }
  // One collector serves all predictors: each call appends to it, so `from` and `to` index the
  // shared pool, not a pool per predictor.
  levels::LevelCues cues;
  for (R_xlen_t j = 0; j < p; ++j) {
    SEXP a = VECTOR_ELT(tp, j), b = VECTOR_ELT(tn, j);
    levels::LevelCounts c;
    c.tp = read_counts(a, j, "tp");
    c.tn = read_counts(b, j, "tn");
    // The kernel reads both arrays up to the length of `tp[[j]]`, so a shorter `tn[[j]]` would be
    // read past its end.
    if (Rf_xlength(b) != Rf_xlength(a)) fail_length("tn[[j]]", Rf_xlength(b), Rf_xlength(a));
    c.levels = static_cast<std::size_t>(Rf_xlength(a));
    // NA counts as FALSE here, which leaves only the single levels as cues.
    c.sets = LOGICAL_ELT(sets, j) == TRUE;
    levels::append_level_cues(c, static_cast<int>(j) + 1, rule, cues);
  }
  std::vector<Handle> parts;
  parts.push_back(copy_vector<int>(INTSXP, cues.column));
  // Only `from` is shifted: the 0-based half-open range [0, 3) becomes 1 to 3, both ends included,
  // as R indexes it.
  parts.push_back(copy_vector<int>(INTSXP, cues.from, 1));
  parts.push_back(copy_vector<int>(INTSXP, cues.to));
  parts.push_back(copy_vector<double>(REALSXP, cues.tp));
  parts.push_back(copy_vector<double>(REALSXP, cues.tn));
  parts.push_back(copy_vector<double>(REALSXP, cues.split));
  parts.push_back(copy_vector<int>(INTSXP, cues.pool));
  // These names must stay in the order in which `parts` was filled, as both are matched by
  // position.
  const char* names[] = {"column", "from", "to", "tp", "tn", "split", "pool"};
  Handle out = Handle::make([&] {
    // Both objects stay protected through the loop because Rf_mkChar can allocate and so trigger a
    // garbage collection.
    SEXP list = PROTECT(Rf_allocVector(VECSXP, 7));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 7));
    for (int i = 0; i < 7; ++i) {
      SET_VECTOR_ELT(list, i, parts[static_cast<std::size_t>(i)].get());
      SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(list, R_NamesSymbol, nm);
    UNPROTECT(2);
    return list;
  });
  return out.get();
}

}  // namespace zoroze
