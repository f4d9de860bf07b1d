// Goals of candidate trees from their outcome counts: plain C++, no R. The
// arithmetic is the R code's (goalValue() in R/stats.R), step for step, so
// that both give the same doubles.
#ifndef ZOROZE_GOAL_KERNEL_H
#define ZOROZE_GOAL_KERNEL_H

#include <cstddef>

namespace zoroze {
namespace goal {

// dprime: d' with the log-linear correction, by R's own qnorm()
enum class Kind { bacc, acc, wacc, cost, dprime };

struct Goal {
  Kind kind;
  double sens_w;                          // weight of sensitivity in wacc
  double cost_hi, cost_fa, cost_mi, cost_cr;  // outcome costs for cost
};

// What the tree has counted before the new cue: exited cases by outcome, and
// the cue costs the cases paid.
struct Done {
  double hi, fa, mi, cr, paid;
};

double value(const Goal& g, double hi, double fa, double mi, double cr, double paid);

// For m candidates that take tp[i] known positives and tn[i] known negatives
// of the P and N still in the tree, as the new last cue: the goal with exit
// class 1 (goal1) and with exit class 0 (goal0). paid[i] is what the cases
// have paid for cues with this one (paid_length 1: the same for all).
void score(const Goal& g, const Done& done, double P, double N, const double* tp,
           const double* tn, const double* paid, std::size_t paid_length, std::size_t m,
           double* goal1, double* goal0);

}  // namespace goal
}  // namespace zoroze

#endif
