// R-facing layer of the native fan: reads the search state and the fit's
// settings, grows the tree on the state and returns its cues as candidates
// that R turns into cue objects.
#include <cstring>
#include <string>
#include <vector>

#include "fan_kernel.h"
#include "search_state.h"
#include "slots.h"

namespace zoroze {
namespace {

// The element `name` of the named list x (R_NilValue when missing).
SEXP element(SEXP x, const char* name) {
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  for (R_xlen_t i = 0; i < Rf_xlength(x); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(x, i);
  }
  return R_NilValue;
}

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

goal::Kind read_goal(SEXP x) {
  if (TYPEOF(x) != STRSXP || Rf_xlength(x) != 1 || STRING_ELT(x, 0) == NA_STRING) {
    fail_argument("'goal' must be a single goal name");
  }
  const std::string g = CHAR(STRING_ELT(x, 0));
  if (g == "bacc") return goal::Kind::bacc;
  if (g == "acc") return goal::Kind::acc;
  if (g == "wacc") return goal::Kind::wacc;
  if (g == "cost") return goal::Kind::cost;
  if (g == "dprime") return goal::Kind::dprime;
  fail_argument("'goal' must be \"bacc\", \"acc\", \"wacc\", \"cost\" or \"dprime\", not \"" + g + "\"");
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

// list(column, test, split, codes, pred, goal, tp, tn), as candidateOf() makes
// a candidate.
Handle candidate_list(const fan::Cue& k) {
  return Handle::make([&] {
    const char* names[] = {"column", "test", "split", "codes", "pred", "goal", "tp", "tn"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 8));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 8));
    for (int i = 0; i < 8; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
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
    UNPROTECT(2);
    return out;
  });
}

}  // namespace

SEXP fan_grow(SEXP ptr, SEXP settings) {
  SearchState& state = search_state(ptr);
  if (TYPEOF(settings) != VECSXP) fail_not_list("settings");
  search::Search& search = state.kernel;
  const R_xlen_t p = static_cast<R_xlen_t>(search.columns());
  fan::Setup s;
  const int* threshold = logicals(element(settings, "threshold"), "threshold", p);
  const int* owner = integers(element(settings, "owner"), "owner", p);
  const int* ordered = logicals(element(settings, "ordered"), "ordered", p);
  const int* levels = integers(element(settings, "levels"), "levels", p);
  const int* na_level = integers(element(settings, "naLevel"), "naLevel", p);
  const int* sets = logicals(element(settings, "sets"), "sets", p);
  SEXP price = element(settings, "price");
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
  s.y = logicals(element(settings, "y"), "y", n);
  SEXP weights = element(settings, "weights");
  if (weights != R_NilValue) s.weights = doubles(weights, "weights", n);
  s.goal.kind = read_goal(element(settings, "goal"));
  const double* params = doubles(element(settings, "params"), "params", 5);
  s.goal.sens_w = params[0];
  s.goal.cost_hi = params[1];
  s.goal.cost_fa = params[2];
  s.goal.cost_mi = params[3];
  s.goal.cost_cr = params[4];
  s.min_exit = read_number(element(settings, "minExit"), "minExit");
  s.max_cues = read_number(element(settings, "maxCues"), "maxCues");
  s.max_thresholds = read_number(element(settings, "maxThresholds"), "maxThresholds");
  if (!(s.max_thresholds >= 1)) fail_max_thresholds();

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

}  // namespace zoroze
