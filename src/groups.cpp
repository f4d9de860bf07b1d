// R-facing layer of the family's group counts and exits (family_kernel.h): reads
// the states of the cases under a few pairs of cues, or the groups' counts, and
// returns what the kernel counts as R vectors.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "family_kernel.h"
#include "slots.h"

namespace zoroze {

SEXP group_counts(SEXP states, SEXP y, SEXP weights) {
  if (TYPEOF(states) != VECSXP) fail_not_list("states");
  if (TYPEOF(y) != LGLSXP) fail_not_logical("y");
  const R_xlen_t n = Rf_xlength(y);
  const R_xlen_t L = Rf_xlength(states);
  // the codes go back to R as integers: 3^19 - 1 is the largest that fits;
  // a family is refused long before it pairs so many cues
  if (L > 19) fail_argument("at most 19 pairs of cues can be counted in groups");
  std::vector<const int*> state(static_cast<std::size_t>(L));
  for (R_xlen_t i = 0; i < L; ++i) {
    SEXP s = VECTOR_ELT(states, i);
    if (TYPEOF(s) != INTSXP) fail_argument("'states' must hold integer vectors");
    if (Rf_xlength(s) != n) fail_length("states[[i]]", Rf_xlength(s), n);
    state[static_cast<std::size_t>(i)] = static_cast<const int*>(vector_data(s));
  }
  const double* w = nullptr;
  if (weights != R_NilValue) {
    if (TYPEOF(weights) != REALSXP) fail_argument("'weights' must be NULL or a double vector");
    if (Rf_xlength(weights) != n) fail_length("weights", Rf_xlength(weights), n);
    w = static_cast<const double*>(vector_data(weights));
  }
  const int* yy = static_cast<const int*>(vector_data(y));
  std::uint64_t codes = 1;
  for (R_xlen_t i = 0; i < L; ++i) codes *= 3;
  family::GroupTable table(codes);
  for (R_xlen_t c = 0; c < n; ++c) {
    std::uint64_t code = 0, place = 1;
    for (std::size_t i = 0; i < state.size(); ++i, place *= 3) {
      const int s = state[i][c];
      if (s < 0 || s > 2) fail_argument("a state must be 0, 1 or 2");
      code += place * static_cast<std::uint64_t>(s);
    }
    table.add(code, yy[c] == NA_LOGICAL ? -1 : yy[c], w ? w[c] : 1.0);
  }
  const R_xlen_t g = static_cast<R_xlen_t>(table.code_.size());
  Handle out = new_vector(VECSXP, 3);
  Handle code = new_vector(INTSXP, g);
  Handle pos = new_vector(REALSXP, g);
  Handle neg = new_vector(REALSXP, g);
  for (R_xlen_t k = 0; k < g; ++k) {
    INTEGER(code.get())[k] = static_cast<int>(table.code_[static_cast<std::size_t>(k)]);
    REAL(pos.get())[k] = table.pos_[static_cast<std::size_t>(k)];
    REAL(neg.get())[k] = table.neg_[static_cast<std::size_t>(k)];
  }
  SET_VECTOR_ELT(out.get(), 0, code.get());
  SET_VECTOR_ELT(out.get(), 1, pos.get());
  SET_VECTOR_ELT(out.get(), 2, neg.get());
  return out.get();
}

// Every tree of the family on the first m pairs, m = 1..L, counted on the
// groups: the tree of pattern p takes, at cue i < m, the groups in state 1
// of pair i when bit i - 1 of p is set and those in state 2 otherwise, and at
// its last cue those in state 1. A cue whose exit would take fewer than
// min_exit known cases, or leave fewer, is left out. Returns, per tree in the
// order (m, p), which cues it keeps (a bit per cue) and the positives and
// negatives of each kept exit in order, then of the cases no cue took.
SEXP family_exits(SEXP pos, SEXP neg, SEXP states, SEXP pairs, SEXP min_exit) {
  if (TYPEOF(pos) != REALSXP || TYPEOF(neg) != REALSXP || Rf_xlength(neg) != Rf_xlength(pos)) {
    fail_argument("'pos' and 'neg' must be double vectors of one length");
  }
  const R_xlen_t g = Rf_xlength(pos);
  const int L = read_count(pairs, "pairs", 1);
  if (L > 20) fail_argument("at most 20 pairs of cues make a family");
  if (TYPEOF(states) != INTSXP || Rf_xlength(states) != g * L) {
    fail_argument("'states' must be an integer matrix of a row per group and a column per pair");
  }
  const double least = read_number(min_exit, "minExit");
  const double* gp = static_cast<const double*>(vector_data(pos));
  const double* gn = static_cast<const double*>(vector_data(neg));
  const int* st = static_cast<const int*>(vector_data(states));
  const family::Exits e = family::family_exits(gp, gn, static_cast<std::size_t>(g), st, L, least);
  const std::size_t trees = e.kept.size();
  Handle kept = new_vector(INTSXP, static_cast<R_xlen_t>(trees));
  Handle ep = new_vector(REALSXP, static_cast<R_xlen_t>(e.pos.size()));
  Handle en = new_vector(REALSXP, static_cast<R_xlen_t>(e.neg.size()));
  std::copy(e.kept.begin(), e.kept.end(), INTEGER(kept.get()));
  std::copy(e.pos.begin(), e.pos.end(), REAL(ep.get()));
  std::copy(e.neg.begin(), e.neg.end(), REAL(en.get()));
  Handle out = new_vector(VECSXP, 3);
  SET_VECTOR_ELT(out.get(), 0, kept.get());
  SET_VECTOR_ELT(out.get(), 1, ep.get());
  SET_VECTOR_ELT(out.get(), 2, en.get());
  return out.get();
}

}  // namespace zoroze
