// Shared by every native entry: the failures the library raises, a handle that
// keeps an R value preserved, calls into R that cannot long-jump over C++
// objects, and reading and assigning the S4 slots of tree, criterion and cue
// objects.
#ifndef ZOROZE_SLOTS_H
#define ZOROZE_SLOTS_H

#include <Rcpp/Lightest>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cue_test.h"
#include "goal_kernel.h"

namespace zoroze {

// ---------------------------------------------------------------------------
// Failures. Every user-facing text of the library is written here. A failure
// carries the class that its R condition gets first; the entry layer turns it
// into an R error once every C++ object of the call is gone.

class failure : public std::exception {
 public:
  failure(const char* condition_class, std::string message)
      : class_(condition_class), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const char* condition_class() const noexcept { return class_; }

 private:
  const char* class_;
  std::string message_;
};

[[noreturn]] inline void fail_not_s4() { throw failure("Rcpp::not_s4", "not an S4 object"); }
[[noreturn]] inline void fail_no_such_slot() {
  throw failure("Rcpp::no_such_slot", "no such slot");
}
[[noreturn]] inline void fail_incompatible_type() {
  throw failure("Rcpp::not_compatible", "not compatible with requested type");
}
[[noreturn]] inline void fail_not_single() {
  throw failure("Rcpp::not_compatible", "expecting a single value");
}
[[noreturn]] inline void fail_not_string() {
  throw failure("Rcpp::not_compatible", "expecting a string");
}
[[noreturn]] inline void fail_as_list() {
  throw failure("Rcpp::not_compatible", "could not convert using R function : as.list");
}
// A cue must flag every case of the criterion; reading past the end of its
// vector would count memory that is not the cue's.
[[noreturn]] inline void fail_short_predicts(R_xlen_t level, R_xlen_t got, R_xlen_t n) {
  throw std::length_error("the cue at level " + std::to_string(level) + " has " +
                          std::to_string(got) + " 'predicts' entries but the criterion has " +
                          std::to_string(n) + " cases");
}
// The counts go back to R as 32-bit integers.
[[noreturn]] inline void fail_too_many_cases(R_xlen_t n) {
  throw std::length_error("cannot count " + std::to_string(n) +
                          " cases: at most 2147483647 cases fit in the counts");
}

// Bad arguments of the search and prediction entries.
[[noreturn]] inline void fail_argument(const std::string& message) {
  throw std::invalid_argument(message);
}
[[noreturn]] inline void fail_not_list(const char* arg) {
  fail_argument("'" + std::string(arg) + "' must be a list");
}
[[noreturn]] inline void fail_length(const char* arg, R_xlen_t got, R_xlen_t wanted) {
  fail_argument("'" + std::string(arg) + "' has length " + std::to_string(got) +
                " but must have length " + std::to_string(wanted));
}
[[noreturn]] inline void fail_column_length(R_xlen_t j, R_xlen_t got, R_xlen_t n) {
  fail_argument("column " + std::to_string(j) + " has " + std::to_string(got) +
                " values but there are " + std::to_string(n) + " cases");
}
[[noreturn]] inline void fail_column_type(R_xlen_t j, const char* wanted) {
  fail_argument("column " + std::to_string(j) + " must be " + wanted);
}
[[noreturn]] inline void fail_code(R_xlen_t j, R_xlen_t i, int code, int nlevels) {
  fail_argument("column " + std::to_string(j) + ": case " + std::to_string(i) +
                " has the code " + std::to_string(code) + ", outside 1.." +
                std::to_string(nlevels));
}
[[noreturn]] inline void fail_not_logical(const char* arg) {
  fail_argument("'" + std::string(arg) + "' must be a logical vector");
}
[[noreturn]] inline void fail_not_flag(const char* arg) {
  fail_argument("'" + std::string(arg) + "' must be TRUE or FALSE");
}
[[noreturn]] inline void fail_not_count(const char* arg, int least) {
  fail_argument("'" + std::string(arg) + "' must be a whole number of at least " +
                std::to_string(least));
}
[[noreturn]] inline void fail_index(const char* arg, R_xlen_t p) {
  fail_argument("'" + std::string(arg) + "' must be a column number from 1 to " +
                std::to_string(p));
}
[[noreturn]] inline void fail_max_thresholds() {
  fail_argument("'maxThresholds' must be a number of at least 1, or Inf");
}
[[noreturn]] inline void fail_test() {
  fail_argument("'test' must be \"<=\", \">=\" or \"==\"");
}
[[noreturn]] inline void fail_kind(const std::string& kind) {
  fail_argument("a cue's kind must be \"compare\", \"lookup\" or \"all\", not \"" +
                kind + "\"");
}
[[noreturn]] inline void fail_not_search() {
  fail_argument("'state' is not a live search state made by searchNew()");
}
[[noreturn]] inline void fail_weight(R_xlen_t i, double w) {
  fail_argument("'weights' must be non-negative finite numbers: case " + std::to_string(i) +
                " has " + (std::isnan(w) ? std::string("NA") : std::to_string(w)));
}
[[noreturn]] inline void fail_mark(std::size_t marks) {
  fail_argument(marks == 0 ? std::string("the search state has no mark to go back to")
                           : "'mark' must be a mark of the search state, from 1 to " +
                                 std::to_string(marks));
}

// ---------------------------------------------------------------------------
// Calls into R. An R error long-jumps; run under unwind protection it becomes
// a C++ exception (Rcpp::LongjumpException) so that destructors run first, and
// the entry layer resumes the jump afterwards. The callback itself must not
// throw.

template <class F>
SEXP call_r(F&& f) {
  using Fn = std::remove_reference_t<F>;
  return Rcpp::unwindProtect(
      [](void* data) -> SEXP { return (*static_cast<Fn*>(data))(); },
      static_cast<void*>(&f));
}

// The call of the innermost R function on the stack, NULL at top level: what
// sys.call() shows in the function that made the .Call, and so the call that
// R's own conditions name. It is read from a throwaway closure, whose own call
// is the last one sys.calls() lists. It may raise an R error: call it under
// call_r, or where no C++ object is alive.
inline SEXP caller_call() {
  SEXP body = PROTECT(Rf_lang1(Rf_install("sys.calls")));
  SEXP maker = PROTECT(Rf_lang4(Rf_install("function"), R_NilValue, body, R_NilValue));
  SEXP closure = PROTECT(Rf_eval(maker, R_BaseEnv));
  SEXP invoke = PROTECT(Rf_lang1(closure));
  SEXP calls = PROTECT(Rf_eval(invoke, R_BaseEnv));
  SEXP call = R_NilValue;
  for (SEXP c = calls; c != R_NilValue && CDR(c) != R_NilValue; c = CDR(c)) call = CAR(c);
  UNPROTECT(5);
  return call;
}

// R's coercion warnings, with the texts R gives them. Under options(warn = 2)
// the warning is an R error, which leaves the call like any other.
inline void warn_coercion(const char* message) {
  call_r([message] {
    SEXP call = PROTECT(caller_call());
    Rf_warningcall(call, "%s", message);
    UNPROTECT(1);
    return R_NilValue;
  });
}
inline void warn_int_range() { warn_coercion("NAs introduced by coercion to integer range"); }
inline void warn_imaginary() { warn_coercion("imaginary parts discarded in coercion"); }

// Whether the user has asked to interrupt. R_CheckUserInterrupt long-jumps to
// the top level when an interrupt is pending; R_ToplevelExec catches that jump
// and reports it, so the caller can unwind its C++ objects first and then
// hand over to R's interrupt processing. Call it on R's thread only.
inline bool interrupt_pending() {
  return !R_ToplevelExec([](void*) { R_CheckUserInterrupt(); }, nullptr);
}

// ---------------------------------------------------------------------------
// Handle: keeps one R value safe from the garbage collector until it goes.
// Preservation is Rcpp's precious list, O(1) both ways.

class Handle {
 public:
  Handle() noexcept : value_(R_NilValue), token_(R_NilValue) {}
  // Takes x, which must be reachable or protected until this returns.
  explicit Handle(SEXP x) : Handle() {
    token_ = call_r([x] { return Rcpp::Rcpp_precious_preserve(x); });
    value_ = x;
  }
  // Builds a new R value with make() and preserves it in the same protected
  // step, so that it cannot be collected in between.
  template <class F>
  static Handle make(F&& make) {
    Handle h;
    SEXP value = R_NilValue;
    h.token_ = call_r([&] {
      value = PROTECT(make());
      SEXP token = Rcpp::Rcpp_precious_preserve(value);
      UNPROTECT(1);
      return token;
    });
    h.value_ = value;
    return h;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : value_(other.value_), token_(other.token_) {
    other.value_ = R_NilValue;
    other.token_ = R_NilValue;
  }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      release();
      std::swap(value_, other.value_);
      std::swap(token_, other.token_);
    }
    return *this;
  }
  ~Handle() { release(); }

  SEXP get() const noexcept { return value_; }
  void release() noexcept {
    if (token_ != R_NilValue) Rcpp::Rcpp_precious_remove(token_);
    token_ = R_NilValue;
    value_ = R_NilValue;
  }

 private:
  SEXP value_;
  SEXP token_;
};

// ---------------------------------------------------------------------------
// Conversions of a plain R value.

// A list is taken as it is; anything else goes through R's as.list. The value
// is bound to a variable rather than spliced into the call, so a call object
// or a symbol is converted like any other value and never run or looked up.
inline Handle as_list(SEXP x) {
  if (TYPEOF(x) == VECSXP) return Handle(x);
  struct Attempt {
    SEXP env;
    SEXP call;
    bool failed;
  } attempt{R_NilValue, R_NilValue, false};
  Handle converted = Handle::make([x, &attempt] {
    attempt.env = PROTECT(R_NewEnv(R_GlobalEnv, FALSE, 1));
    SEXP var = Rf_install("value");
    Rf_defineVar(var, x, attempt.env);
    attempt.call = PROTECT(Rf_lang2(Rf_install("as.list"), var));
    SEXP out = R_tryCatchError(
        [](void* data) -> SEXP {
          Attempt* a = static_cast<Attempt*>(data);
          return Rf_eval(a->call, a->env);
        },
        &attempt,
        [](SEXP, void* data) -> SEXP {
          static_cast<Attempt*>(data)->failed = true;
          return R_NilValue;
        },
        &attempt);
    UNPROTECT(2);
    return out;
  });
  // A method of as.list for some class may also hand back something else.
  if (attempt.failed || TYPEOF(converted.get()) != VECSXP) fail_as_list();
  return converted;
}

inline bool is_convertible_vector(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      return true;
    default:
      return false;
  }
}

// R's own coercion, into a new vector.
inline Handle coerce(SEXP x, SEXPTYPE type) {
  return Handle::make([x, type] { return Rf_coerceVector(x, type); });
}

// A new vector, preserved.
inline Handle new_vector(SEXPTYPE type, R_xlen_t length) {
  return Handle::make([type, length] { return Rf_allocVector(type, length); });
}

// A double as a new vector of length 1, preserved.
inline Handle real_scalar(double v) {
  return Handle::make([v] { return Rf_ScalarReal(v); });
}

// list(name1 = values[0], ...) or, without names, a plain list.
inline Handle make_list(const std::vector<const char*>& names, const std::vector<Handle>& values) {
  return Handle::make([&] {
    const R_xlen_t k = static_cast<R_xlen_t>(values.size());
    SEXP list = PROTECT(Rf_allocVector(VECSXP, k));
    for (R_xlen_t i = 0; i < k; ++i) SET_VECTOR_ELT(list, i, values[i].get());
    if (!names.empty()) {
      SEXP nm = PROTECT(Rf_allocVector(STRSXP, k));
      for (R_xlen_t i = 0; i < k; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
      Rf_setAttrib(list, R_NamesSymbol, nm);
      UNPROTECT(1);
    }
    UNPROTECT(1);
    return list;
  });
}

// The element `name` of the named list `list`, or R_NilValue.
inline SEXP list_element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);  // no allocation for a list
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  for (R_xlen_t i = 0; i < Rf_xlength(names); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  }
  return R_NilValue;
}

// R's rules for turning one element into an int: truncation toward zero, NA
// for NaN and for doubles out of the integer range.
inline bool outside_int_range(double d) { return d >= 2147483648.0 || d <= -2147483648.0; }
inline int int_from_double(double d) {
  if (std::isnan(d) || outside_int_range(d)) return NA_INTEGER;
  return static_cast<int>(d);
}

// Read-only elements of a vector. Expanding a compact (ALTREP) vector may
// allocate, and so raise an R error: it runs under unwind protection.
inline const void* vector_data(SEXP x) {
  const void* data = nullptr;
  call_r([x, &data] {
    data = DATAPTR_RO(x);
    return R_NilValue;
  });
  return data;
}

// The first element of a one-element vector of a convertible type. The _ELT
// accessors never expand a compact vector.
inline int scalar_int(SEXP x) {
  if (Rf_xlength(x) != 1) fail_not_single();
  switch (TYPEOF(x)) {
    case LGLSXP:
      return LOGICAL_ELT(x, 0);
    case INTSXP:
      return INTEGER_ELT(x, 0);
    case REALSXP: {
      const double d = REAL_ELT(x, 0);
      if (outside_int_range(d)) warn_int_range();
      return int_from_double(d);
    }
    case CPLXSXP: {
      // as R does it: NaN in either part is NA, a real part out of range is NA
      // (and only that is said), else a non-zero imaginary part is dropped
      const Rcomplex c = COMPLEX_ELT(x, 0);
      if (std::isnan(c.r) || std::isnan(c.i)) return NA_INTEGER;
      if (outside_int_range(c.r)) {
        warn_int_range();
        return NA_INTEGER;
      }
      if (c.i != 0) warn_imaginary();
      return int_from_double(c.r);
    }
    case RAWSXP:
      return RAW_ELT(x, 0);
    default:
      fail_incompatible_type();
  }
}

inline double scalar_double(SEXP x) {
  if (Rf_xlength(x) != 1) fail_not_single();
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP: {
      int v = TYPEOF(x) == LGLSXP ? LOGICAL_ELT(x, 0) : INTEGER_ELT(x, 0);
      return v == NA_INTEGER ? NA_REAL : static_cast<double>(v);
    }
    case REALSXP:
      return REAL_ELT(x, 0);
    case CPLXSXP: {
      const Rcomplex c = COMPLEX_ELT(x, 0);
      if (std::isnan(c.r) || std::isnan(c.i)) return NA_REAL;
      if (c.i != 0) warn_imaginary();
      return c.r;
    }
    case RAWSXP:
      return RAW_ELT(x, 0);
    default:
      fail_incompatible_type();
  }
}

inline std::string scalar_string(SEXP x) {
  if (TYPEOF(x) != STRSXP) fail_not_string();
  if (Rf_xlength(x) != 1) fail_not_single();
  SEXP s = STRING_ELT(x, 0);  // NA_STRING reads as "NA"
  return std::string(CHAR(s), static_cast<std::size_t>(LENGTH(s)));
}

// Arguments of the search and prediction entries.

// A whole number of at least `least`.
inline int read_count(SEXP x, const char* arg, int least) {
  if (!(TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) || Rf_xlength(x) != 1) {
    fail_not_count(arg, least);
  }
  const double d = scalar_double(x);
  if (!(d >= least && d <= INT_MAX && d == std::floor(d))) fail_not_count(arg, least);
  return static_cast<int>(d);
}

inline bool read_flag(SEXP x, const char* arg) {
  if (TYPEOF(x) != LGLSXP || Rf_xlength(x) != 1 || LOGICAL_ELT(x, 0) == NA_LOGICAL) {
    fail_not_flag(arg);
  }
  return LOGICAL_ELT(x, 0) != 0;
}

// A single double; integers and logicals convert, NA becoming NaN.
inline double read_number(SEXP x, const char* arg) {
  if (!(TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP || TYPEOF(x) == LGLSXP) ||
      Rf_xlength(x) != 1) {
    fail_argument("'" + std::string(arg) + "' must be a single number");
  }
  return scalar_double(x);
}

// "<=", ">=" or "==", as a single string.
inline Test read_test(SEXP x) {
  if (TYPEOF(x) != STRSXP || Rf_xlength(x) != 1) fail_test();
  const std::string test = scalar_string(x);
  if (test == "<=") return Test::le;
  if (test == ">=") return Test::ge;
  if (test == "==") return Test::eq;
  fail_test();
}

// ---------------------------------------------------------------------------
// Slot access. A read checks, in this order, that the holder is an S4 object,
// that it has the slot, and that the value converts.

inline SEXP slot_symbol(const char* name) {
  return call_r([name] { return Rf_install(name); });
}

// The symbol of slot `name` of holder, which must be an S4 object with that
// slot.
inline SEXP checked_slot(SEXP holder, const char* name) {
  if (!Rf_isS4(holder)) fail_not_s4();
  SEXP sym = slot_symbol(name);
  if (!R_has_slot(holder, sym)) fail_no_such_slot();
  return sym;
}

// The slot's value itself (never a copy); it stays reachable through the
// holder for as long as the holder is not changed.
inline SEXP slot_value(SEXP holder, const char* name) {
  SEXP sym = checked_slot(holder, name);
  return call_r([holder, sym] { return R_do_slot(holder, sym); });
}

inline Handle read_s4(SEXP holder, const char* name) {
  SEXP v = slot_value(holder, name);
  if (!Rf_isS4(v)) fail_not_s4();
  return Handle(v);
}

inline Handle read_list(SEXP holder, const char* name) {
  return as_list(slot_value(holder, name));
}

// A logical vector; an integer one is taken in place, since R stores both as
// 32-bit ints with the same NA and every non-zero value counts as TRUE.
inline Handle logical_like(SEXP v) {
  if (TYPEOF(v) == LGLSXP || TYPEOF(v) == INTSXP) return Handle(v);
  if (!is_convertible_vector(v)) fail_incompatible_type();
  return coerce(v, LGLSXP);
}

inline Handle read_logical_like(SEXP holder, const char* name) {
  return logical_like(slot_value(holder, name));
}

// Flags per case: logical, integer and double vectors are read in place (the
// evaluation applies R's integer coercion to doubles as it reads them); the
// rarer complex and raw vectors are coerced to integer.
inline Handle read_flags(SEXP holder, const char* name) {
  SEXP v = slot_value(holder, name);
  switch (TYPEOF(v)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
      return Handle(v);
    case CPLXSXP:
    case RAWSXP:
      return coerce(v, INTSXP);
    default:
      fail_incompatible_type();
  }
}

inline int read_int(SEXP holder, const char* name) {
  return scalar_int(slot_value(holder, name));
}

inline float read_float(SEXP holder, const char* name) {
  return to_float(scalar_double(slot_value(holder, name)));
}

inline std::string read_string(SEXP holder, const char* name) {
  return scalar_string(slot_value(holder, name));
}

// Element i of a list, which must be an S4 object.
inline SEXP list_s4(SEXP list, R_xlen_t i) {
  SEXP v = VECTOR_ELT(list, i);
  if (!Rf_isS4(v)) fail_not_s4();
  return v;
}

// A slot's new value: a vector, or (vector R_NilValue) an int that goes in
// as a new integer vector of length 1.
struct SlotValue {
  const char* name;
  SEXP vector;
  int count;
};

// Assigns the slots of holder, an S4 object, in their order, in one call
// into R (one call each would cost more than the counting on small data).
// The values go into the slots of holder itself: no copy of either, so
// every R variable that refers to holder sees them.
// A slot holder lacks fails with "no such slot" and leaves the slots before
// it assigned.
template <std::size_t K>
inline void assign_slots(SEXP holder, const SlotValue (&values)[K]) {
  if (!Rf_isS4(holder)) fail_not_s4();
  bool complete = true;
  call_r([&] {
    for (const SlotValue& v : values) {
      SEXP sym = Rf_install(v.name);
      if (!R_has_slot(holder, sym)) {
        complete = false;
        break;
      }
      SEXP value = PROTECT(v.vector != R_NilValue ? v.vector : Rf_ScalarInteger(v.count));
      R_do_slot_assign(holder, sym, value);
      UNPROTECT(1);
    }
    return R_NilValue;
  });
  if (!complete) fail_no_such_slot();
}

// ---------------------------------------------------------------------------
// The operations behind the entries. Each reports every failure by
// throwing; the entry layer turns it into an R error.

// Scores the tree against its own cue list, `vostcues`, and assigns the
// statistics slots of the tree itself.
void update_dravo(SEXP tree);
// The same against the cue list `cues`; the tree's own list is not touched.
void update_dravo2(SEXP tree, SEXP cues);
// Whether the last cue of `cues` may stay appended to the cues before it.
bool is_cue_appendable(SEXP tree, SEXP cues);

// Candidate search while a tree grows (search.cpp): a search state held by an
// external pointer, its candidates among the cases still in the tree, and the
// cases a cue takes.
SEXP search_new(SEXP columns, SEXP coded, SEXP nlevels, SEXP y, SEXP threads, SEXP weights);
SEXP search_candidates(SEXP state, SEXP max_thresholds);
SEXP search_take(SEXP state, SEXP j, SEXP test, SEXP split, SEXP codes, SEXP commit,
                 SEXP missing);
SEXP search_free(SEXP state);

// Prediction (predict.cpp): the exit level of each case, and the cases one cue
// takes.
SEXP predict_exits(SEXP columns, SEXP cues, SEXP threads, SEXP table);
SEXP cue_flags(SEXP column, SEXP kind, SEXP test, SEXP split, SEXP lookup, SEXP missing);
// The largest training value on a threshold's low side and the smallest on
// its high side.
SEXP split_bounds(SEXP column, SEXP split, SEXP low_takes_equal, SEXP weights);
// list(flags, c(below, above)): the flags of the cue "column <= split" (with
// low_takes_equal, else ">=") and, in the same pass, the bounds of
// split_bounds() without weights.
SEXP split_flags(SEXP column, SEXP split, SEXP low_takes_equal, SEXP missing);
// The same bounds, (below, above), for C++ callers.
std::pair<double, double> value_bounds(SEXP column, double split, bool low_takes_equal,
                                       SEXP weights);
// table[level + 1] for every case: a value per exit.
SEXP exit_values(SEXP level, SEXP table);
// The goals of candidate cues as the new last cue, with exit class 1 and 0.
SEXP score_goal(SEXP goal, SEXP params, SEXP done, SEXP totals, SEXP tp, SEXP tn, SEXP paid);
// The response counted natively (response.cpp): tabulate() of a factor's
// codes, the criterion's codes == code, and the positive and known cases.
SEXP factor_counts(SEXP x, SEXP nlevels);
SEXP code_is(SEXP x, SEXP code);
SEXP logical_counts(SEXP y);
// The goal a name of R stands for (goal.cpp); an error for any other name.
goal::Kind read_goal(SEXP x);
// The same goal with its parameters, c(sens.w, the costs hi, fa, mi, cr).
goal::Goal read_goal(SEXP x, SEXP params);
// The weights of known positive and negative cases per pattern of states under
// pairs of cues (fan.cpp).
SEXP group_counts(SEXP states, SEXP y, SEXP weights);
// The exits of every tree of a family counted on those groups.
SEXP family_exits(SEXP pos, SEXP neg, SEXP states, SEXP pairs, SEXP min_exit);

}  // namespace zoroze

#endif
