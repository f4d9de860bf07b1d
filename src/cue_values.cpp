// The cues of growTrees()'s family made in one native call instead of one R
// call per cue: for every candidate the family uses, its readable threshold
// (as readableSplit() and splitBetweenValues() in R/grow.R find it, rounded
// by R's own signif()), the cue object (a copy of the cue prototype with its
// slots set, as made() sets them) and its flags on the training data (as
// cueFlags() finds them). Only columns read as they are take this way:
// plain numbers, dates and date-times (POSIXct), plain factors without a
// level NA and plain logicals. A candidate on any other column (an ordered
// factor, text, a difftime, a classed number) gets NULL, and R makes its cue
// (candidateToCue()).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cue_values.h"
#include "predict_kernel.h"
#include "slots.h"
#include "threads.h"

// R's signif() of a double (nmath's fprec), so that a threshold rounded here
// is the very number R rounds it to.
extern "C" double Rf_fprec(double x, double digits);

namespace zoroze {

namespace {

// The fewest significant digits, 1 to 17, that give v back (17 when none does).
int fewest_digits(double v) {
  for (int d = 1; d <= 17; ++d) {
    if (Rf_fprec(v, d) == v) return d;
  }
  return 17;
}

// splitBetweenValues() of R/grow.R: the threshold of a cue whose split lies
// between the training values `below` and `above` (an infinity where there
// is none on that side). `le` for a "<=" cue, `time` for dates and
// date-times, whose threshold is the value taken itself.
double between_values(double split, bool le, double below, double above, bool time) {
  if (!std::isfinite(below) && !std::isfinite(above)) return split;
  if (time) {
    const double taken = le ? below : above;
    return std::isfinite(taken) ? taken : split;
  }
  if (!std::isfinite(below) || !std::isfinite(above)) return split;
  const double mid = below / 2 + above / 2;
  const int shortest = std::max(fewest_digits(below), fewest_digits(above));
  for (int d = shortest <= 15 ? shortest : 1; d <= 17; ++d) {
    const double s = Rf_fprec(mid, d);
    if (below < s && s < above) return s;
  }
  return split;
}

bool is_string(SEXP x) { return TYPEOF(x) == STRSXP && Rf_xlength(x) == 1 && STRING_ELT(x, 0) != NA_STRING; }

bool string_is(SEXP x, const char* value) {
  return is_string(x) && std::strcmp(CHAR(STRING_ELT(x, 0)), value) == 0;
}

bool has_class(SEXP x) { return Rf_getAttrib(x, R_ClassSymbol) != R_NilValue; }
bool has_dim(SEXP x) { return Rf_getAttrib(x, R_DimSymbol) != R_NilValue; }

// How the cue of a predictor is made here, if it is.
enum class Way { in_r, threshold, time, levels };

// The way for the column x of a predictor of kind `kind` with levels `levels`.
Way way_of(SEXP x, SEXP kind, SEXP levels) {
  if (has_dim(x)) return Way::in_r;
  const int type = TYPEOF(x);
  if (string_is(kind, "numeric")) {
    return (type == REALSXP || type == INTSXP) && !has_class(x) ? Way::threshold : Way::in_r;
  }
  if (string_is(kind, "time")) {
    const bool when = Rf_inherits(x, "Date") || Rf_inherits(x, "POSIXct");
    return when && !Rf_inherits(x, "difftime") && (type == REALSXP || type == INTSXP) ? Way::time
                                                                                     : Way::in_r;
  }
  if (TYPEOF(levels) != STRSXP) return Way::in_r;
  for (R_xlen_t i = 0; i < Rf_xlength(levels); ++i) {
    if (STRING_ELT(levels, i) == NA_STRING) return Way::in_r;  // a level NA: naLevelInput()
  }
  if (string_is(kind, "factor")) {
    SEXP cls = Rf_getAttrib(x, R_ClassSymbol);
    const bool plain = TYPEOF(cls) == STRSXP && Rf_xlength(cls) == 1 && string_is(cls, "factor");
    SEXP own = Rf_getAttrib(x, R_LevelsSymbol);
    return type == INTSXP && plain && TYPEOF(own) == STRSXP &&
                   Rf_xlength(own) == Rf_xlength(levels)
               ? Way::levels
               : Way::in_r;
  }
  if (string_is(kind, "logical")) {
    return type == LGLSXP && !has_class(x) && Rf_xlength(levels) == 2 ? Way::levels : Way::in_r;
  }
  return Way::in_r;
}

// The column of `data` named by the single string `name`.
SEXP column_named(SEXP data, SEXP name) {
  return is_string(name) ? list_element(data, CHAR(STRING_ELT(name, 0))) : R_NilValue;
}

// A candidate's level codes, sorted (duplicates kept, as sort() keeps them).
std::vector<int> sorted_codes(SEXP codes) {
  std::vector<int> out;
  const R_xlen_t m = Rf_xlength(codes);
  for (R_xlen_t i = 0; i < m; ++i) {
    if (TYPEOF(codes) == INTSXP) {
      out.push_back(INTEGER_ELT(codes, i));
    } else if (TYPEOF(codes) == REALSXP) {
      out.push_back(static_cast<int>(REAL_ELT(codes, i)));
    } else {
      fail_argument("a level cue's 'codes' must be numbers");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// levelSetSplit() of R/variables.R: the single code, or minus the sum of
// 2^(code - 1) over the distinct codes, summed in long double as R's sum()
// sums.
double level_set_split(std::vector<int> codes) {
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (codes.size() == 1) return codes[0];
  long double sum = 0;
  for (int c : codes) sum += std::pow(2.0, static_cast<double>(c) - 1);
  const double total = sum > DBL_MAX ? R_PosInf : sum < -DBL_MAX ? R_NegInf : static_cast<double>(sum);
  return -total;
}

// One cue to be made: how, from which candidate, predictor and column.
struct Made {
  Way way = Way::in_r;
  const CueCandidate* k = nullptr;  // the candidate
  SEXP info = R_NilValue;           // its predictor's info
  SEXP x = R_NilValue;              // the training column
  std::vector<int> codes;           // a level cue's, sorted
};

// A candidate of R (a list as candidateOf() makes it) as the C++ candidate.
CueCandidate candidate_of(SEXP k) {
  if (TYPEOF(k) != VECSXP) fail_argument("a pair must hold a positive and a negative candidate");
  CueCandidate out;
  SEXP column = list_element(k, "column");
  out.column = TYPEOF(column) == INTSXP && Rf_xlength(column) == 1 ? INTEGER_ELT(column, 0) : 0;
  SEXP test = list_element(k, "test");
  if (!is_string(test)) fail_test();
  out.test = read_test(test);
  if (out.test == Test::eq) {
    out.codes = sorted_codes(list_element(k, "codes"));
  } else {
    out.split = read_number(list_element(k, "split"), "split");
  }
  out.pred_value = list_element(k, "pred");
  SEXP missing = list_element(k, "missing");
  out.missing = TYPEOF(missing) == LGLSXP && Rf_xlength(missing) == 1 && LOGICAL_ELT(missing, 0) == TRUE;
  return out;
}

}  // namespace

SEXP readable_splits(SEXP split, SEXP le, SEXP below, SEXP above, SEXP time) {
  const R_xlen_t n = Rf_xlength(split);
  if (TYPEOF(split) != REALSXP || TYPEOF(below) != REALSXP || TYPEOF(above) != REALSXP ||
      Rf_xlength(below) != n || Rf_xlength(above) != n) {
    fail_argument("'split', 'below' and 'above' must be double vectors of one length");
  }
  if (TYPEOF(le) != LGLSXP || Rf_xlength(le) != n) {
    fail_argument("'le' must be a logical vector as long as 'split'");
  }
  const bool when = read_flag(time, "time");
  Handle out = new_vector(REALSXP, n);
  for (R_xlen_t i = 0; i < n; ++i) {
    REAL(out.get())[i] = between_values(REAL_ELT(split, i), LOGICAL_ELT(le, i) == TRUE,
                                        REAL_ELT(below, i), REAL_ELT(above, i), when);
  }
  return out.get();
}

SEXP family_cues(SEXP pairs, SEXP used, SEXP info, SEXP owner, SEXP data, SEXP weights,
                 SEXP proto, SEXP flags) {
  if (TYPEOF(pairs) != VECSXP) fail_argument("'pairs', 'info' and 'data' must be lists");
  if (TYPEOF(used) != INTSXP && TYPEOF(used) != REALSXP) {
    fail_argument("'used' must be numbers of pairs");
  }
  const R_xlen_t m = Rf_xlength(used);
  std::vector<CueCandidate> candidates(static_cast<std::size_t>(m));
  for (R_xlen_t c = 0; c < m; ++c) {
    const double id = TYPEOF(used) == INTSXP ? INTEGER_ELT(used, c) : REAL_ELT(used, c);
    const R_xlen_t pair = static_cast<R_xlen_t>(std::fabs(id));
    if (!(std::fabs(id) >= 1) || pair > Rf_xlength(pairs)) {
      fail_argument("'used' must hold numbers of pairs, from 1 to " +
                    std::to_string(Rf_xlength(pairs)) + ", or their negatives");
    }
    candidates[c] = candidate_of(list_element(VECTOR_ELT(pairs, pair - 1), id > 0 ? "positive" : "negative"));
  }
  return made_cues(candidates, CueSource{info, owner, data, weights, proto, read_flag(flags, "flags")}).get();
}

Handle made_cues(const std::vector<CueCandidate>& candidates, const CueSource& source) {
  const SEXP info = source.info, owner = source.owner, data = source.data, weights = source.weights,
             proto = source.proto;
  if (TYPEOF(info) != VECSXP || TYPEOF(data) != VECSXP) {
    fail_argument("'pairs', 'info' and 'data' must be lists");
  }
  if (TYPEOF(owner) != INTSXP) fail_argument("'owner' must be an integer vector");
  if (!Rf_isS4(proto)) fail_not_s4();
  const bool with_flags = source.flags;
  const R_xlen_t m = static_cast<R_xlen_t>(candidates.size());

  // what each cue is made of, read before anything is allocated
  std::vector<Made> cues(static_cast<std::size_t>(m));
  for (R_xlen_t c = 0; c < m; ++c) {
    Made& one = cues[c];
    one.k = &candidates[c];
    const int j = one.k->column;
    if (j < 1 || j > Rf_xlength(owner)) fail_index("column", Rf_xlength(owner));
    const int p = INTEGER_ELT(owner, j - 1);
    if (p < 1 || p > Rf_xlength(info)) fail_index("owner", Rf_xlength(info));
    one.info = VECTOR_ELT(info, p - 1);
    one.x = column_named(data, list_element(one.info, "name"));
    if (one.x == R_NilValue) continue;
    one.way = way_of(one.x, list_element(one.info, "kind"), list_element(one.info, "levels"));
    const bool level_test = one.k->test == Test::eq;
    if ((one.way == Way::levels) != level_test) one.way = Way::in_r;
    if (one.way == Way::levels) {
      one.codes = one.k->codes;
      std::sort(one.codes.begin(), one.codes.end());
    }
    if (one.way == Way::levels && one.codes.empty()) one.way = Way::in_r;
  }

  // first what each cue is, in C++: its split and the codes it takes
  std::vector<double> value(static_cast<std::size_t>(m), 0);
  std::vector<std::vector<std::uint8_t>> taken(static_cast<std::size_t>(m));
  for (R_xlen_t c = 0; c < m; ++c) {
    Made& one = cues[c];
    if (one.way == Way::in_r) continue;
    if (one.way == Way::levels) {
      value[c] = level_set_split(one.codes);
      taken[c].assign(static_cast<std::size_t>(Rf_xlength(list_element(one.info, "levels"))), 0);
      for (int code : one.codes) {
        if (code >= 1 && code <= static_cast<int>(taken[c].size())) taken[c][code - 1] = 1;
      }
    } else {
      const bool le = one.k->test == Test::le;
      const auto [low, high] = value_bounds(one.x, one.k->split, le, weights);
      value[c] = between_values(one.k->split, le, low, high, one.way == Way::time);
    }
    if (with_flags && Rf_xlength(one.x) > INT_MAX) fail_too_many_cases(Rf_xlength(one.x));
  }

  // then the objects, all in one call into R: the slots as made() sets them,
  // on copies of the prototype, the flags allocated but not yet written
  std::vector<int*> flags(static_cast<std::size_t>(m), nullptr);
  Handle out = Handle::make([&] {
    SEXP list = PROTECT(Rf_allocVector(VECSXP, m));
    SEXP na_label = PROTECT(Rf_ScalarString(NA_STRING));
    SEXP yes = PROTECT(Rf_ScalarLogical(TRUE));
    SEXP tests[] = {PROTECT(Rf_mkString("<=")), PROTECT(Rf_mkString(">=")), PROTECT(Rf_mkString("=="))};
    const SEXP name = Rf_install("name"), test = Rf_install("test"), split = Rf_install("split"),
               pred = Rf_install("pred"), label = Rf_install("label"), kind = Rf_install("kind"),
               proto_slot = Rf_install("proto"), missing = Rf_install("missing"),
               predicts = Rf_install("predicts");
    for (R_xlen_t c = 0; c < m; ++c) {
      const Made& one = cues[c];
      if (one.way == Way::in_r) continue;
      const CueCandidate& k = *one.k;
      const bool levels = one.way == Way::levels;
      SEXP k0 = Rf_shallow_duplicate(proto);
      SET_VECTOR_ELT(list, c, k0);
      Rf_setAttrib(k0, name, list_element(one.info, "name"));
      Rf_setAttrib(k0, test, tests[levels ? 2 : k.test == Test::le ? 0 : 1]);
      SEXP at = PROTECT(Rf_ScalarReal(value[c]));
      Rf_setAttrib(k0, split, at);
      SEXP exit_class = PROTECT(k.pred_value != R_NilValue ? k.pred_value : Rf_ScalarReal(k.pred));
      R_do_slot_assign(k0, pred, exit_class);
      UNPROTECT(2);
      if (levels) {
        SEXP level_labels = list_element(one.info, "levels");
        const R_xlen_t size = Rf_xlength(level_labels);
        SEXP labels = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(one.codes.size())));
        for (std::size_t i = 0; i < one.codes.size(); ++i) {
          const int code = one.codes[i];
          SET_STRING_ELT(labels, static_cast<R_xlen_t>(i),
                         code >= 1 && code <= size ? STRING_ELT(level_labels, code - 1) : NA_STRING);
        }
        Rf_setAttrib(k0, label, labels);
        UNPROTECT(1);
      } else {
        Rf_setAttrib(k0, label, na_label);
      }
      Rf_setAttrib(k0, kind, list_element(one.info, "kind"));
      R_do_slot_assign(k0, proto_slot, list_element(one.info, "proto"));
      if (k.missing) Rf_setAttrib(k0, missing, yes);
      if (with_flags) {
        SEXP f = PROTECT(Rf_allocVector(LGLSXP, Rf_xlength(one.x)));
        Rf_setAttrib(k0, predicts, f);
        flags[c] = LOGICAL(f);
        UNPROTECT(1);
      }
    }
    UNPROTECT(6);
    return list;
  });

  // and last the flags, by cueFlags()'s prediction pass of each cue alone
  // over the training cases: a case's exit level is 1 or 0, TRUE or FALSE
  for (R_xlen_t c = 0; c < m; ++c) {
    if (flags[c] == nullptr) continue;
    const Made& one = cues[c];
    predict::Cue one_cue;
    one_cue.missing = one.k->missing;
    if (one.way == Way::levels) {
      one_cue.kind = predict::Kind::lookup;
      one_cue.ints = static_cast<const int*>(vector_data(one.x));
      one_cue.logical_codes = TYPEOF(one.x) == LGLSXP;
      one_cue.table = taken[c].data();
      one_cue.table_size = taken[c].size();
    } else {
      one_cue.kind = predict::Kind::compare;
      one_cue.test = one.k->test;
      one_cue.split = value[c];
      if (TYPEOF(one.x) == REALSXP) {
        one_cue.real = static_cast<const double*>(vector_data(one.x));
      } else {
        one_cue.ints = static_cast<const int*>(vector_data(one.x));
      }
    }
    const std::size_t cases = static_cast<std::size_t>(Rf_xlength(one.x));
    predict::exit_levels(std::vector<predict::Cue>{one_cue}, cases, flags[c], threads_for(cases));
  }
  return out;
}

}  // namespace zoroze
