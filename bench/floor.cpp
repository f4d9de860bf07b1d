// The least work any evaluation must do: read every flag of every cue and
// the criterion once, and write the two per-case outputs once. The loops are
// compiled with the same vectorisation as the evaluation kernel and spread
// over threads in contiguous chunks of cases, as the kernel spreads them.
// [[Rcpp::plugins(openmp)]]
#include <Rcpp.h>

#include <algorithm>
#ifdef _OPENMP
#include <omp.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
#define FLOOR_HOT_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define FLOOR_HOT_LOOP
#endif

namespace {

FLOOR_HOT_LOOP long long count_ints(const int* __restrict p, R_xlen_t from, R_xlen_t to) {
  long long s = 0;
  for (R_xlen_t j = from; j < to; ++j) s += p[j] != 0;
  return s;
}

FLOOR_HOT_LOOP long long count_doubles(const double* __restrict p, R_xlen_t from, R_xlen_t to) {
  long long s = 0;
  for (R_xlen_t j = from; j < to; ++j) s += p[j] != 0;
  return s;
}

FLOOR_HOT_LOOP void write_outputs(const int* __restrict c, int* __restrict r,
                                  double* __restrict l, R_xlen_t from, R_xlen_t to) {
  for (R_xlen_t j = from; j < to; ++j) {
    r[j] = c[j];
    l[j] = 0;
  }
}

}  // namespace

// threads: how many threads to use. With fresh = TRUE the two outputs are
// allocated anew, as the evaluation allocates them, so their pages are first
// touched in the pass; otherwise the pass writes into `result` and `level`,
// whose pages R has touched already.
// [[Rcpp::export]]
double floorPass(Rcpp::List flags, Rcpp::LogicalVector crit, int threads, bool fresh,
                 Rcpp::LogicalVector result, Rcpp::NumericVector level) {
  const R_xlen_t n = crit.size();
  if (fresh) {
    result = Rcpp::LogicalVector(Rcpp::no_init(n));
    level = Rcpp::NumericVector(Rcpp::no_init(n));
  }
  if (result.size() < n || level.size() < n) Rcpp::stop("outputs too short");
  const R_xlen_t L = flags.size();
  std::vector<const int*> ints(L, nullptr);
  std::vector<const double*> doubles(L, nullptr);
  for (R_xlen_t i = 0; i < L; ++i) {
    SEXP f = flags[i];
    if (TYPEOF(f) == REALSXP) doubles[i] = REAL(f); else ints[i] = INTEGER(f);
  }
  const int* c = LOGICAL(crit);
  int* r = LOGICAL(result);
  double* l = REAL(level);
  long long touched = 0;
#ifdef _OPENMP
#pragma omp parallel num_threads(threads) reduction(+ : touched)
#endif
  {
#ifdef _OPENMP
    const int t = omp_get_thread_num(), T = omp_get_num_threads();
#else
    const int t = 0, T = 1;
#endif
    const R_xlen_t from = n * t / T, to = n * (t + 1) / T;
    for (R_xlen_t i = 0; i < L; ++i) {
      touched += ints[i] ? count_ints(ints[i], from, to) : count_doubles(doubles[i], from, to);
    }
    write_outputs(c, r, l, from, to);
  }
  return static_cast<double>(touched) + (n > 0 ? r[0] + l[0] : 0);
}

// The least work of a prediction: one read of every column it uses and one
// write of its output, `ints` integers or `doubles` doubles per case (a class
// or level is one integer, the two probabilities two doubles), allocated
// anew as predict() allocates them; `threads` threads over contiguous
// chunks of cases.
// [[Rcpp::export]]
SEXP readWriteFloor(Rcpp::List columns, int ints, int doubles, int threads) {
  const R_xlen_t L = columns.size();
  if (L == 0) Rcpp::stop("no column");
  const R_xlen_t n = Rf_xlength(columns[0]);
  std::vector<const int*> icol(L, nullptr);
  std::vector<const double*> dcol(L, nullptr);
  for (R_xlen_t i = 0; i < L; ++i) {
    SEXP f = columns[i];
    if (TYPEOF(f) == REALSXP) dcol[i] = REAL(f); else icol[i] = INTEGER(f);
  }
  Rcpp::IntegerVector io(Rcpp::no_init(n * ints));
  Rcpp::NumericVector dout(Rcpp::no_init(n * doubles));
  int* ip = io.begin();
  double* dp = dout.begin();
  long long touched = 0;
#ifdef _OPENMP
#pragma omp parallel num_threads(threads) reduction(+ : touched)
#endif
  {
#ifdef _OPENMP
    const int t = omp_get_thread_num(), T = omp_get_num_threads();
#else
    const int t = 0, T = 1;
#endif
    const R_xlen_t from = n * t / T, to = n * (t + 1) / T;
    for (R_xlen_t i = 0; i < L; ++i) {
      touched += icol[i] ? count_ints(icol[i], from, to) : count_doubles(dcol[i], from, to);
    }
    for (int k = 0; k < ints; ++k) {
      for (R_xlen_t j = from; j < to; ++j) ip[k * n + j] = 1;
    }
    for (int k = 0; k < doubles; ++k) {
      for (R_xlen_t j = from; j < to; ++j) dp[k * n + j] = 0.5;
    }
  }
  return Rcpp::List::create(touched, io, dout);
}
