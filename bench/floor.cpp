// The least work any evaluation must do: read every flag of every cue and
// the criterion once, and write the two per-case outputs once.
#include <Rcpp.h>

// [[Rcpp::export]]
double floorPass(Rcpp::List flags, Rcpp::LogicalVector crit) {
  const R_xlen_t n = crit.size();
  Rcpp::LogicalVector result(Rcpp::no_init(n));
  Rcpp::NumericVector level(Rcpp::no_init(n));
  double touched = 0;
  for (R_xlen_t i = 0; i < flags.size(); ++i) {
    SEXP f = flags[i];
    if (TYPEOF(f) == REALSXP) {
      const double* p = REAL(f);
      long long s = 0;
      for (R_xlen_t j = 0; j < n; ++j) s += (p[j] != 0);
      touched += static_cast<double>(s);
    } else {
      const int* p = INTEGER(f);
      long long s = 0;
      for (R_xlen_t j = 0; j < n; ++j) s += p[j];
      touched += static_cast<double>(s);
    }
  }
  const int* c = LOGICAL(crit);
  int* r = LOGICAL(result);
  double* l = REAL(level);
  for (R_xlen_t j = 0; j < n; ++j) {
    r[j] = c[j];
    l[j] = 0;
  }
  return touched + r[0] + l[0];
}
