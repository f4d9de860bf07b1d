// R's access to the thread count of the native kernels.
#include <Rinternals.h>

#include "threads.h"

#ifdef ZOROZE_CAN_FORK
namespace zoroze {
namespace {
const pid_t loaded_by = getpid();  // set when the library is loaded
}  // namespace
pid_t loading_process() { return loaded_by; }
}  // namespace zoroze
#endif

extern "C" {

// Sets the thread count to n (a whole number >= 1, checked in R) unless n is
// NULL; returns the count before the call.
SEXP zoroze_threads(SEXP n) {
  const int previous = zoroze::thread_setting();
  if (n != R_NilValue) zoroze::thread_setting() = Rf_asInteger(n);
  return Rf_ScalarInteger(previous);
}

// The processors this process may use, as OpenMP sees them; 1 when the
// package is built without OpenMP.
SEXP zoroze_processors() { return Rf_ScalarInteger(zoroze::processors_available()); }

}  // extern "C"
