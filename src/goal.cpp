// R-facing layer of the goal scoring: reads the counts and the goal's
// parameters, scores into two new R vectors.
#include <cstring>
#include <string>

#include "goal_kernel.h"
#include "slots.h"

namespace zoroze {
namespace {

// Checks the type only: an integer vector is refused, not converted, and the length is left to the
// caller, who must compare it before indexing the pointer.
const double* doubles(SEXP x, const char* arg) {
  if (TYPEOF(x) != REALSXP) fail_argument("'" + std::string(arg) + "' must be a double vector");
  return static_cast<const double*>(vector_data(x));
}


}  // namespace

// The goal named by R, for every goal the kernel computes.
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
  // No return follows, so this relies on fail_argument() not coming back.
  fail_argument("'goal' must be \"bacc\", \"acc\", \"wacc\", \"cost\" or \"dprime\", not \"" + g + "\"");
}

// The goal named by R with its parameters: c(sens.w, the costs hi, fa, mi, cr).
goal::Goal read_goal(SEXP x, SEXP params) {
  // The name is checked before the parameters; the zeros are placeholders until the five values
  // are read below.
  goal::Goal g{read_goal(x), 0, 0, 0, 0, 0};
  if (TYPEOF(params) != REALSXP || Rf_xlength(params) != 5) {
    fail_argument("'params' must be five numbers: sens.w and the costs hi, fa, mi, cr");
  }
  const double* pr = doubles(params, "params");
  g.sens_w = pr[0];
  g.cost_hi = pr[1];
  g.cost_fa = pr[2];
  g.cost_mi = pr[3];
  g.cost_cr = pr[4];
  return g;
}

// Scores m candidate cues, each under both exit classes. With bacc, nothing done, P = 10, N = 20,
// tp = 8 and tn = 5, exit class 1 gives (8/10 + 15/20) / 2 = 0.775 and exit class 0 gives (2/10 +
// 5/20) / 2 = 0.225.
SEXP score_goal(SEXP goal_name, SEXP params, SEXP done, SEXP totals, SEXP tp, SEXP tn,
                SEXP paid) {
  const goal::Goal g = read_goal(goal_name, params);
  if (Rf_xlength(done) != 5) fail_argument("'done' must be five numbers: hi, fa, mi, cr, paid");
  const double* d = doubles(done, "done");
  if (Rf_xlength(totals) != 2) fail_argument("'totals' must be two numbers: P and N");
  const double* t = doubles(totals, "totals");
  const R_xlen_t m = Rf_xlength(tp);
  if (Rf_xlength(tn) != m) fail_argument("'tp' and 'tn' must have the same length");
  // The kernel reads paid[0] for every candidate when the length is 1, else paid[i], so no other
  // length stays within bounds.
  const R_xlen_t np = Rf_xlength(paid);
  if (np != 1 && np != m) fail_argument("'paid' must have length 1 or that of 'tp'");
  const double* a = doubles(tp, "tp");
  const double* b = doubles(tn, "tn");
  const double* c = doubles(paid, "paid");
  Handle goal1 = new_vector(REALSXP, m);
  Handle goal0 = new_vector(REALSXP, m);
  // The order of d must match the fields of Done. The kernel takes costs from c alone, not from
  // d[4], so 'paid' must already include what earlier cues cost.
  goal::score(g, goal::Done{d[0], d[1], d[2], d[3], d[4]}, t[0], t[1], a, b, c,
              static_cast<std::size_t>(np), static_cast<std::size_t>(m), REAL(goal1.get()),
              REAL(goal0.get()));
  // Element 0 holds the goals for exit class 1 and element 1 those for exit class 0, the reverse
  // of the class numbers.
  return call_r([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, goal1.get());
    SET_VECTOR_ELT(out, 1, goal0.get());
    UNPROTECT(1);
    return out;
  });
}

}  // namespace zoroze
