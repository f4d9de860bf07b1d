// Counting kernel of the tree evaluation: plain pointers in, counts out. It
// knows nothing of R, so that it can be read, tested and timed on its own.
#ifndef ZOROZE_CLASSIFY_H
#define ZOROZE_CLASSIFY_H

#include <cstddef>
#include <cstdint>

namespace zoroze {

// One level's flags: exactly one of the two pointers is set. Doubles are read
// with R's integer coercion in mind: truncation toward zero, NaN is NA.
struct LevelFlags {
  const int* ints;
  const double* doubles;
};

struct Classified {
  bool finished;         // false: keep_going() asked to stop, the outputs are partial
  bool flags_too_large;  // a double flag outside the integer range was read
};

// Gives every case the level (1-based, 0: residual) of the first cue that
// flags it, and counts the cases by exit level and true class.
//
// crit holds R logicals (0 FALSE, NA, anything else TRUE). result and
// predicted_by get one entry per case: exit_class[level] and the level as a
// double; exit_class[0] is the class of a residual case. hist[3 * k + c]
// (k = 0..n_levels, c = 0 FALSE, 1 TRUE; the slots 3 * k + 2 are unused) must
// be zero on entry and counts the cases that exit at level k with true class
// c. keep_going(context) is called on the calling thread after every round of
// blocks; when it returns false the kernel stops.
Classified classify(const int* crit, std::size_t n, const LevelFlags* levels,
                    std::size_t n_levels, const int* exit_class, int* result,
                    double* predicted_by, std::int64_t* hist, bool (*keep_going)(void*),
                    void* context);

}  // namespace zoroze

#endif
