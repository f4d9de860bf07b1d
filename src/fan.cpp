// R-facing layer of the fan: the native fan on a search state (reads the
// fit's settings, grows the tree and returns its cues as candidates that R
// turns into cue objects), the native family of growTrees() (its pairs of
// cues and the cues of its trees), and the family's group counts and exits for the R
// fan of database tables (family_kernel.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cue_values.h"
#include "family_kernel.h"
#include "fan_kernel.h"
#include "search_state.h"
#include "slots.h"

namespace zoroze {
namespace {

const int* logicals(SEXP x, const char* name, R_xlen_t n) {
  if (TYPEOF(x) != LGLSXP || Rf_xlength(x) != n) {
    fail_argument("'" + std::string(name) + "' must be a logical vector of length " + std::to_string(n));
  }
  return static_cast<const int*>(vector_data(x));
}

const int* integers(SEXP x, const char* name, R_xlen_t n) {
  if (TYPEOF(x) != INTSXP || Rf_xlength(x) != n) {
    fail_argument("'" + std::string(name) + "' must be an integer vector of length " + std::to_string(n));
  }
  return static_cast<const int*>(vector_data(x));
}

const double* doubles(SEXP x, const char* name, R_xlen_t n) {
  if (TYPEOF(x) != REALSXP || Rf_xlength(x) != n) {
    fail_argument("'" + std::string(name) + "' must be a double vector of length " + std::to_string(n));
  }
  return static_cast<const double*>(vector_data(x));
}


const char* test_name(Test t) {
  switch (t) {
    case Test::le:
      return "<=";
    case Test::ge:
      return ">=";
    case Test::eq:
      return "==";
  }
  return "==";
}

// list(column, test, split, codes, pred, goal, tp, tn, missing, logSets), as
// candidateOf() makes a candidate.
Handle candidate_list(const fan::Cue& k) {
  return Handle::make([&] {
    const char* names[] = {"column", "test", "split", "codes", "pred", "goal", "tp", "tn",
                           "missing", "logSets"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 10));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 10));
    for (int i = 0; i < 10; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(static_cast<int>(k.column) + 1));
    SET_VECTOR_ELT(out, 1, Rf_mkString(test_name(k.test)));
    SET_VECTOR_ELT(out, 2, Rf_ScalarReal(k.split));
    if (k.test == Test::eq) {
      SEXP codes = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(k.codes.size()));
      SET_VECTOR_ELT(out, 3, codes);
      for (std::size_t i = 0; i < k.codes.size(); ++i) INTEGER(codes)[i] = k.codes[i];
    }
    SET_VECTOR_ELT(out, 4, Rf_ScalarReal(k.pred));
    SET_VECTOR_ELT(out, 5, Rf_ScalarReal(k.goal));
    SET_VECTOR_ELT(out, 6, Rf_ScalarReal(k.tp));
    SET_VECTOR_ELT(out, 7, Rf_ScalarReal(k.tn));
    SET_VECTOR_ELT(out, 8, Rf_ScalarLogical(k.missing ? TRUE : FALSE));
    SET_VECTOR_ELT(out, 9, Rf_ScalarReal(k.log_sets));
    UNPROTECT(2);
    return out;
  });
}

// The fit's settings (nativeFanSettings() in R/fan.R) for the search.
fan::Setup read_setup(search::Search& search, SEXP settings) {
  if (TYPEOF(settings) != VECSXP) fail_not_list("settings");
  const R_xlen_t p = static_cast<R_xlen_t>(search.columns());
  fan::Setup s;
  const int* threshold = logicals(list_element(settings, "threshold"), "threshold", p);
  const int* owner = integers(list_element(settings, "owner"), "owner", p);
  const int* ordered = logicals(list_element(settings, "ordered"), "ordered", p);
  const int* levels = integers(list_element(settings, "levels"), "levels", p);
  const int* na_level = integers(list_element(settings, "naLevel"), "naLevel", p);
  const int* sets = logicals(list_element(settings, "sets"), "sets", p);
  SEXP price = list_element(settings, "price");
  if (TYPEOF(price) != REALSXP) fail_argument("'price' must be a double vector");
  const R_xlen_t predictors = Rf_xlength(price);
  s.price.assign(REAL(price), REAL(price) + predictors);
  for (R_xlen_t j = 0; j < p; ++j) {
    if (owner[j] == NA_INTEGER || owner[j] < 1 || owner[j] > predictors) {
      fail_argument("'owner' must name a predictor of 'price' for every column");
    }
    if ((threshold[j] != 0) == search.column(static_cast<std::size_t>(j)).coded) {
      fail_argument("'threshold' must say which columns of the search are not coded");
    }
    fan::ColumnRole r;
    r.threshold = threshold[j] != 0;
    r.owner = owner[j] - 1;
    r.ordered = ordered[j] == TRUE;
    r.levels = levels[j];
    r.na_level = na_level[j];
    r.sets = sets[j] == TRUE;
    s.columns.push_back(r);
  }
  const R_xlen_t n = static_cast<R_xlen_t>(search.cases());
  s.n = search.cases();
  s.y = logicals(list_element(settings, "y"), "y", n);
  SEXP weights = list_element(settings, "weights");
  if (weights != R_NilValue) s.weights = doubles(weights, "weights", n);
  s.goal.kind = read_goal(list_element(settings, "goal"));
  const double* params = doubles(list_element(settings, "params"), "params", 5);
  s.goal.sens_w = params[0];
  s.goal.cost_hi = params[1];
  s.goal.cost_fa = params[2];
  s.goal.cost_mi = params[3];
  s.goal.cost_cr = params[4];
  s.min_exit = read_number(list_element(settings, "minExit"), "minExit");
  s.max_cues = read_number(list_element(settings, "maxCues"), "maxCues");
  s.max_thresholds = read_number(list_element(settings, "maxThresholds"), "maxThresholds");
  if (!(s.max_thresholds >= 1)) fail_max_thresholds();
  s.missing = read_flag(list_element(settings, "missing"), "missing");
  SEXP family_cues = list_element(settings, "familyCues");
  if (family_cues != R_NilValue) {
    const double most = read_number(family_cues, "familyCues");
    if (!(most >= 0)) fail_argument("'familyCues' must be a number of at least 0");
    s.family_cues = static_cast<std::size_t>(std::min(most, 1e9));
  }
  return s;
}

}  // namespace

SEXP fan_grow(SEXP ptr, SEXP settings) {
  SearchState& state = search_state(ptr);
  search::Search& search = state.kernel;
  const fan::Setup s = read_setup(search, settings);
  search::Interrupter interrupt = search_interrupter();
  std::vector<fan::Cue> cues;
  try {
    cues = fan::grow(search, s, interrupt);
  } catch (const search::Interrupted&) {
    // handed to R as an interrupt once every C++ object of the call is gone
    throw Rcpp::internal::InterruptedException();
  }
  Handle out = new_vector(VECSXP, static_cast<R_xlen_t>(cues.size()));
  for (std::size_t i = 0; i < cues.size(); ++i) {
    Handle k = candidate_list(cues[i]);
    SET_VECTOR_ELT(out.get(), static_cast<R_xlen_t>(i), k.get());
  }
  return out.get();
}


// The family of growTrees() on a search state: list(size, pairs, patterns,
// ids, used, made). size is the number of pairs; per tree its pattern and the
// numbers of its cues, +i for the positive cue of pair i and -i for its
// complement, no tree when there are more than `most` pairs; `used` the
// numbers of the cues the trees use, in the order they first appear, and
// `made` their cue objects (made_cues() from the candidates and `source`,
// list(info, owner, data, weights, proto, flags)), NULL for those R makes.
// pairs, a list of list(positive, negative, logSets) of candidates as
// candidateOf() makes them, only when R has a cue to make (else NULL).
SEXP family_grow(SEXP ptr, SEXP settings, SEXP most, SEXP once, SEXP source) {
  SearchState& state = search_state(ptr);
  search::Search& search = state.kernel;
  const fan::Setup s = read_setup(search, settings);
  const int most_pairs = read_count(most, "most", 0);
  const bool each_once = read_flag(once, "once");
  if (TYPEOF(source) != VECSXP) fail_not_list("source");
  const CueSource from{list_element(source, "info"), list_element(source, "owner"),
                       list_element(source, "data"), list_element(source, "weights"),
                       list_element(source, "proto"), read_flag(list_element(source, "flags"), "flags")};
  search::Interrupter interrupt = search_interrupter();
  fan::Family family;
  try {
    family = fan::grow_family(search, s, static_cast<std::size_t>(most_pairs), each_once, interrupt);
  } catch (const search::Interrupted&) {
    throw Rcpp::internal::InterruptedException();
  }
  const R_xlen_t L = static_cast<R_xlen_t>(family.pairs.size());
  const R_xlen_t T = static_cast<R_xlen_t>(family.trees.size());
  // per tree the numbers of the cues it keeps, and each cue used made once
  std::vector<std::vector<int>> kept(static_cast<std::size_t>(T));
  std::vector<int> used;
  for (R_xlen_t t = 0; t < T; ++t) {
    const family::KeptTree& tree = family.trees[static_cast<std::size_t>(t)];
    for (R_xlen_t i = 0; i < L; ++i) {
      if (!((tree.bits >> i) & 1)) continue;
      const int at = static_cast<int>(i) + 1;
      const int id = tree.takes[static_cast<std::size_t>(i)] == 1 ? at : -at;
      kept[t].push_back(id);
      if (std::find(used.begin(), used.end(), id) == used.end()) used.push_back(id);
    }
  }
  std::vector<CueCandidate> candidates;
  for (int id : used) {
    const fan::CuePair& pair = family.pairs[static_cast<std::size_t>(std::abs(id) - 1)];
    const fan::Cue& k = id > 0 ? pair.positive : pair.negative;
    CueCandidate c;
    c.column = static_cast<int>(k.column) + 1;
    c.test = k.test;
    c.split = k.split;
    c.codes = k.codes;
    c.pred = k.pred;
    c.missing = k.missing;
    candidates.push_back(std::move(c));
  }
  Handle made = used.empty() ? new_vector(VECSXP, 0) : made_cues(candidates, from);
  bool in_r = false;
  for (R_xlen_t c = 0; c < Rf_xlength(made.get()); ++c) in_r = in_r || VECTOR_ELT(made.get(), c) == R_NilValue;
  Handle pairs;
  if (in_r) {
    std::vector<Handle> each;
    for (const fan::CuePair& pair : family.pairs) {
      std::vector<Handle> one;  // Handle moves only: no initializer list
      one.push_back(candidate_list(pair.positive));
      one.push_back(candidate_list(pair.negative));
      one.push_back(real_scalar(pair.log_sets));
      each.push_back(make_list({"positive", "negative", "logSets"}, one));
    }
    pairs = make_list({}, each);
  }
  // the result in one call into R
  Handle out = Handle::make([&] {
    const char* names[] = {"size", "pairs", "patterns", "ids", "used", "made"};
    SEXP list = PROTECT(Rf_allocVector(VECSXP, 6));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 6));
    for (int i = 0; i < 6; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    Rf_setAttrib(list, R_NamesSymbol, nm);
    SET_VECTOR_ELT(list, 0, Rf_ScalarInteger(static_cast<int>(L)));
    SET_VECTOR_ELT(list, 1, pairs.get());
    SEXP patterns = Rf_allocVector(INTSXP, T);
    SET_VECTOR_ELT(list, 2, patterns);
    SEXP ids = Rf_allocVector(VECSXP, T);
    SET_VECTOR_ELT(list, 3, ids);
    for (R_xlen_t t = 0; t < T; ++t) {
      INTEGER(patterns)[t] = family.trees[static_cast<std::size_t>(t)].pattern;
      SEXP one = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(kept[t].size()));
      SET_VECTOR_ELT(ids, t, one);
      std::copy(kept[t].begin(), kept[t].end(), INTEGER(one));
    }
    SEXP numbers = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(used.size()));
    SET_VECTOR_ELT(list, 4, numbers);
    std::copy(used.begin(), used.end(), REAL(numbers));
    SET_VECTOR_ELT(list, 5, made.get());
    UNPROTECT(2);
    return list;
  });
  return out.get();
}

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
