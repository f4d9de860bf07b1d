// The comparison of a numeric cue, shared by the search and prediction
// kernels, and the single-precision splits that the appendability test
// compares. Plain C++.
#ifndef ZOROZE_CUE_TEST_H
#define ZOROZE_CUE_TEST_H

#include <cfloat>
#include <cmath>

namespace zoroze {

enum class Test { le, ge, eq };

// As R's x <= split, x >= split, x == split: false when either is NaN.
inline bool passes(double x, Test test, double split) {
  switch (test) {
    case Test::le:
      return x <= split;
    case Test::ge:
      return x >= split;
    case Test::eq:
      return x == split;
  }
  return false;
}

// Calls over(cmp), cmp a comparison of its own type that does what passes()
// does for `test` and `split`, so that a loop over the cases in over() tests
// nothing but the value.
template <class Over>
inline void with_comparison(Test test, double split, Over&& over) {
  switch (test) {
    case Test::le:
      over([split](double v) { return v <= split; });
      return;
    case Test::ge:
      over([split](double v) { return v >= split; });
      return;
    case Test::eq:
      over([split](double v) { return v == split; });
      return;
  }
}

// A double rounded to the nearest single-precision float, as IEEE rounding
// does it: a value beyond FLT_MAX by less than half a unit in its last place
// (2^104) still rounds to FLT_MAX, and from the halfway point on, where the tie
// goes to the even neighbour 2^128, it becomes an infinity of its sign. The
// plain cast is not defined outside the float range, so those two cases are
// written out. NaN stays NaN.
inline float to_float(double d) {
  constexpr double kHalfway = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  const double size = std::fabs(d);
  if (size > FLT_MAX) {
    const float rounded = size < kHalfway ? FLT_MAX : INFINITY;
    return d < 0 ? -rounded : rounded;
  }
  return static_cast<float>(d);
}

}  // namespace zoroze

#endif
