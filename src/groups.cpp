// Cases counted in groups by their states under a few pairs of cues: each
// pair takes a case by its first cue (state 1), by its second (state 2) or not
// at all (state 0), and a group is a pattern of states, coded
// sum(state_i * 3^i). A whole family of trees on those pairs is then counted on
// the groups instead of on every case.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "slots.h"

namespace zoroze {
namespace {

// The codes seen, in order of first appearance, with the weights of their
// known positive and negative cases. A dense table while the codes are few.
class GroupTable {
 public:
  explicit GroupTable(std::uint64_t codes) : dense_(codes <= (1u << 20)) {
    if (dense_) slot_.assign(static_cast<std::size_t>(codes), -1);
  }
  void add(std::uint64_t code, int y, double w) {
    const int at = slot(code);
    if (y == NA_LOGICAL) return;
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

}  // namespace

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
  GroupTable table(codes);
  for (R_xlen_t c = 0; c < n; ++c) {
    std::uint64_t code = 0, place = 1;
    for (std::size_t i = 0; i < state.size(); ++i, place *= 3) {
      const int s = state[i][c];
      if (s < 0 || s > 2) fail_argument("a state must be 0, 1 or 2");
      code += place * static_cast<std::uint64_t>(s);
    }
    table.add(code, yy[c], w ? w[c] : 1.0);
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
  const std::size_t trees = (std::size_t{1} << L) - 1;
  Handle kept = new_vector(INTSXP, static_cast<R_xlen_t>(trees));
  Handle ep = new_vector(REALSXP, static_cast<R_xlen_t>(trees) * (L + 1));
  Handle en = new_vector(REALSXP, static_cast<R_xlen_t>(trees) * (L + 1));
  int* kept_bits = INTEGER(kept.get());
  double* out_p = REAL(ep.get());
  double* out_n = REAL(en.get());
  std::fill(out_p, out_p + trees * (L + 1), 0.0);
  std::fill(out_n, out_n + trees * (L + 1), 0.0);
  std::vector<unsigned char> alive(static_cast<std::size_t>(g));
  double total = 0;
  for (R_xlen_t k = 0; k < g; ++k) total += gp[k] + gn[k];
  std::size_t t = 0;
  for (int m = 1; m <= L; ++m) {
    for (std::size_t pattern = 0; pattern < (std::size_t{1} << (m - 1)); ++pattern, ++t) {
      std::fill(alive.begin(), alive.end(), 1);
      double left = total;
      int bits = 0, exits = 0;
      double* tp = out_p + t * (L + 1);
      double* tn = out_n + t * (L + 1);
      for (int i = 0; i < m; ++i) {
        const int take = (i == m - 1 || ((pattern >> i) & 1u)) ? 1 : 2;
        const int* s = st + static_cast<std::size_t>(i) * static_cast<std::size_t>(g);
        double p = 0, n = 0;
        for (R_xlen_t k = 0; k < g; ++k) {
          if (alive[k] && s[k] == take) {
            p += gp[k];
            n += gn[k];
          }
        }
        if (p + n < least || left - p - n < least) continue;
        for (R_xlen_t k = 0; k < g; ++k) {
          if (s[k] == take) alive[k] = 0;
        }
        left -= p + n;
        tp[exits] = p;
        tn[exits] = n;
        ++exits;
        bits |= 1 << i;
      }
      for (R_xlen_t k = 0; k < g; ++k) {
        if (alive[k]) {
          tp[exits] += gp[k];
          tn[exits] += gn[k];
        }
      }
      kept_bits[t] = bits;
    }
  }
  Handle out = new_vector(VECSXP, 3);
  SET_VECTOR_ELT(out.get(), 0, kept.get());
  SET_VECTOR_ELT(out.get(), 1, ep.get());
  SET_VECTOR_ELT(out.get(), 2, en.get());
  return out.get();
}

}  // namespace zoroze
