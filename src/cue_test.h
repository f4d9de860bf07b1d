// The comparison of a numeric cue, shared by the search and prediction
// kernels. Plain C++.
#ifndef ZOROZE_CUE_TEST_H
#define ZOROZE_CUE_TEST_H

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

}  // namespace zoroze

#endif
