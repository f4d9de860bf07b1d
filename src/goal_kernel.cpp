#include "goal_kernel.h"

// last: its macros would rename names of the standard headers
#include <Rmath.h>

namespace zoroze {
namespace goal {
namespace {

// a / b, or 0 where b is not positive (R: r <- a / b; r[!(b > 0)] <- 0).
inline double rate(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

double value(const Goal& g, double hi, double fa, double mi, double cr, double paid) {
  switch (g.kind) {
    case Kind::bacc:
      return (rate(hi, hi + mi) + rate(cr, cr + fa)) / 2;
    case Kind::acc:
      return rate(hi + cr, hi + fa + mi + cr);
    case Kind::wacc:
      return g.sens_w * rate(hi, hi + mi) + (1 - g.sens_w) * rate(cr, cr + fa);
    case Kind::cost:
      return -rate(hi * g.cost_hi + fa * g.cost_fa + mi * g.cost_mi + cr * g.cost_cr + paid,
                   hi + fa + mi + cr);
    case Kind::dprime:
      return Rf_qnorm5((hi + 0.5) / (hi + mi + 1), 0.0, 1.0, 1, 0) -
             Rf_qnorm5((fa + 0.5) / (fa + cr + 1), 0.0, 1.0, 1, 0);
  }
  return 0;
}

void score(const Goal& g, const Done& done, double P, double N, const double* tp,
           const double* tn, const double* paid, std::size_t paid_length, std::size_t m,
           double* goal1, double* goal0) {
  for (std::size_t i = 0; i < m; ++i) {
    const double p = paid[paid_length == 1 ? 0 : i];
    // With bacc, nothing done, P 10, N 20, tp 8 and tn 5, goal1 is (8/10 + 15/20) / 2 = 0.775 and
    // goal0 is (2/10 + 5/20) / 2 = 0.225.
    goal1[i] = value(g, done.hi + tp[i], done.fa + tn[i], done.mi + P - tp[i], done.cr + N - tn[i], p);
    goal0[i] = value(g, done.hi + P - tp[i], done.fa + N - tn[i], done.mi + tp[i], done.cr + tn[i], p);
  }
}

}  // namespace goal
}  // namespace zoroze
