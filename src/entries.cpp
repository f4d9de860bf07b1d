// The .Call entry points and their registration. Each is a thin frame
// around one operation: it enters Rcpp's random-number scope, converts its
// arguments (for the tree entries the cue list first, the tree second), runs
// the operation and hands the result to R. A failure is raised as an R error only after every
// C++ object of the call has been destroyed and the scope has been left.
#include <R_ext/Rdynload.h>

#include <cstdlib>
#include <typeinfo>

#ifdef __GNUG__
#include <cxxabi.h>
#endif

#include "slots.h"

namespace zoroze {

// Marks of a search state (search.cpp), a test hook that simulates an
// interrupt during a search, and the level cues of coded columns from their
// counts per level (level_sets.cpp).
SEXP search_mark(SEXP state);
SEXP search_restore(SEXP state, SEXP mark);
SEXP search_forget(SEXP state, SEXP mark);
SEXP search_interrupt_hook(SEXP asks, SEXP every);
SEXP level_set_candidates(SEXP tp, SEXP tn, SEXP sets, SEXP known, SEXP min_exit, SEXP slope);
// The fan grown natively on a search state (fan.cpp).
SEXP fan_grow(SEXP state, SEXP settings);
SEXP family_grow(SEXP state, SEXP settings, SEXP most, SEXP once, SEXP source);
// The family's cues made in one call, and their thresholds (cue_values.cpp).
SEXP family_cues(SEXP pairs, SEXP used, SEXP info, SEXP owner, SEXP data, SEXP weights,
                 SEXP proto, SEXP flags);
SEXP readable_splits(SEXP split, SEXP le, SEXP below, SEXP above, SEXP time);
// The family's trees scored in one call, with their counts (family_trees.cpp).
SEXP family_trees(SEXP base, SEXP lists, SEXP made, SEXP used, SEXP trivial, SEXP goal);
SEXP family_table(SEXP figures, SEXP trees);
// made() of R/classes.R: a copy of the prototype with the named slots set.
SEXP made_object(SEXP proto, SEXP slots);

namespace {

Handle as_tree(SEXP x) {
  if (!Rf_isS4(x)) fail_not_s4();
  return Handle(x);
}

// The readable name of an exception's type, e.g. "std::bad_alloc".
std::string type_name(const std::exception& e) {
  const char* mangled = typeid(e).name();
#ifdef __GNUG__
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status == 0 && readable != nullptr) {
    std::string out(readable);
    std::free(readable);
    return out;
  }
#endif
  return mangled;
}

// list(message =, call =, cppstack = NULL) of class
// c(<exception class>, "C++Error", "error", "condition").
SEXP make_condition(const char* condition_class, const char* message) {
  SEXP call = PROTECT(caller_call());
  SEXP cond = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(cond, 0, Rf_mkString(message));
  SET_VECTOR_ELT(cond, 1, call);
  SET_VECTOR_ELT(cond, 2, R_NilValue);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("message"));
  SET_STRING_ELT(names, 1, Rf_mkChar("call"));
  SET_STRING_ELT(names, 2, Rf_mkChar("cppstack"));
  Rf_setAttrib(cond, R_NamesSymbol, names);
  SEXP klass = PROTECT(Rf_allocVector(STRSXP, 4));
  SET_STRING_ELT(klass, 0, Rf_mkChar(condition_class));
  SET_STRING_ELT(klass, 1, Rf_mkChar("C++Error"));
  SET_STRING_ELT(klass, 2, Rf_mkChar("error"));
  SET_STRING_ELT(klass, 3, Rf_mkChar("condition"));
  Rf_setAttrib(cond, R_ClassSymbol, klass);
  UNPROTECT(4);
  return cond;
}

[[noreturn]] void raise_condition(SEXP cond) {
  SEXP stop = PROTECT(Rf_lang2(Rf_install("stop"), cond));
  Rf_eval(stop, R_BaseNamespace);
  UNPROTECT(1);
  Rf_error("unreachable");  // stop() does not return
}

enum Outcome { kReturned, kInterrupted, kCondition, kUnknown, kLongjump };

// Builds the condition of a failure into `pending`, protected, while the
// exception is being handled. The building calls R, whose errors (an
// interrupt, the limit of nested evaluation, no memory) must not jump out of
// the handler over the exception: under unwind protection such an error
// becomes the jump to resume once every C++ object of the call is gone.
Outcome build_condition(const char* condition_class, const char* message,
                        SEXP& pending) noexcept {
  try {
    pending = call_r([condition_class, message] { return make_condition(condition_class, message); });
    PROTECT(pending);
    return kCondition;
  } catch (Rcpp::LongjumpException& e) {
    pending = e.token;
    return kLongjump;
  } catch (...) {
    return kUnknown;
  }
}

Outcome build_condition(const std::exception& e, SEXP& pending) noexcept {
  try {
    const std::string name = type_name(e);
    return build_condition(name.c_str(), e.what(), pending);
  } catch (...) {
    return kUnknown;
  }
}

// Runs body() inside the random-number scope. body returns the R value to hand
// back; it is protected before the scope is left. The catch clauses only
// record what happened: the R error is raised after them, when no C++ object
// of the call is alive any more.
template <class Body>
SEXP run_entry(Body&& body) {
  Outcome outcome = kReturned;
  SEXP value = R_NilValue;
  SEXP pending = R_NilValue;
  try {
    Rcpp::RNGScope scope;
    value = PROTECT(body());
  } catch (Rcpp::LongjumpException& e) {
    outcome = kLongjump;
    pending = e.token;
  } catch (Rcpp::internal::InterruptedException&) {
    outcome = kInterrupted;
  } catch (const failure& e) {
    outcome = build_condition(e.condition_class(), e.what(), pending);
  } catch (const std::exception& e) {
    outcome = build_condition(e, pending);
  } catch (...) {
    outcome = kUnknown;
  }
  if (outcome == kReturned) {
    UNPROTECT(1);
    return value;
  }
  if (outcome == kLongjump) Rcpp::internal::resumeJump(pending);  // an error inside R
  if (outcome == kInterrupted) {
    Rf_onintr();
    return R_NilValue;
  }
  if (outcome == kCondition) raise_condition(pending);
  Rf_error("%s", "c++ exception (unknown reason)");
}

}  // namespace

// A registration address, cast through void (*)(void), which stands for any
// function type.
template <class F>
DL_FUNC entry(F* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace zoroze

extern "C" {

SEXP zoroze_updateDravo(SEXP tree) {
  return zoroze::run_entry([tree] {
    zoroze::Handle t = zoroze::as_tree(tree);
    zoroze::update_dravo(t.get());
    return t.get();  // the caller's tree, which R keeps alive
  });
}

SEXP zoroze_updateDravo2(SEXP tree, SEXP cues) {
  return zoroze::run_entry([tree, cues] {
    zoroze::Handle list = zoroze::as_list(cues);
    zoroze::Handle t = zoroze::as_tree(tree);
    zoroze::update_dravo2(t.get(), list.get());
    return t.get();
  });
}

SEXP zoroze_isCueAppendable(SEXP tree, SEXP cues) {
  return zoroze::run_entry([tree, cues] {
    zoroze::Handle list = zoroze::as_list(cues);
    zoroze::Handle t = zoroze::as_tree(tree);
    const bool answer = zoroze::is_cue_appendable(t.get(), list.get());
    t.release();
    list.release();
    // A vector of its own: Rf_ScalarLogical hands out R's one shared TRUE or
    // FALSE, which code that changes a value in place would change for all.
    return zoroze::call_r([answer] {
      SEXP out = Rf_allocVector(LGLSXP, 1);
      LOGICAL(out)[0] = answer ? TRUE : FALSE;
      return out;
    });
  });
}

// The candidate search and the prediction pass: each operation checks its
// own arguments and returns the R value to hand back.
SEXP zoroze_searchNew(SEXP columns, SEXP coded, SEXP nlevels, SEXP y, SEXP threads,
                      SEXP weights) {
  return zoroze::run_entry(
      [=] { return zoroze::search_new(columns, coded, nlevels, y, threads, weights); });
}

SEXP zoroze_searchCandidates(SEXP state, SEXP max_thresholds) {
  return zoroze::run_entry([=] { return zoroze::search_candidates(state, max_thresholds); });
}

SEXP zoroze_searchTake(SEXP state, SEXP j, SEXP test, SEXP split, SEXP codes, SEXP commit,
                       SEXP missing) {
  return zoroze::run_entry(
      [=] { return zoroze::search_take(state, j, test, split, codes, commit, missing); });
}

SEXP zoroze_searchFree(SEXP state) {
  return zoroze::run_entry([=] { return zoroze::search_free(state); });
}

SEXP zoroze_searchMark(SEXP state) {
  return zoroze::run_entry([=] { return zoroze::search_mark(state); });
}

SEXP zoroze_searchRestore(SEXP state, SEXP mark) {
  return zoroze::run_entry([=] { return zoroze::search_restore(state, mark); });
}

SEXP zoroze_searchForget(SEXP state, SEXP mark) {
  return zoroze::run_entry([=] { return zoroze::search_forget(state, mark); });
}

SEXP zoroze_searchInterruptHook(SEXP asks, SEXP every) {
  return zoroze::run_entry([=] { return zoroze::search_interrupt_hook(asks, every); });
}

SEXP zoroze_levelSetCandidates(SEXP tp, SEXP tn, SEXP sets, SEXP known, SEXP min_exit,
                               SEXP slope) {
  return zoroze::run_entry(
      [=] { return zoroze::level_set_candidates(tp, tn, sets, known, min_exit, slope); });
}

SEXP zoroze_predictExits(SEXP columns, SEXP cues, SEXP threads, SEXP table) {
  return zoroze::run_entry([=] { return zoroze::predict_exits(columns, cues, threads, table); });
}

SEXP zoroze_cueFlags(SEXP column, SEXP kind, SEXP test, SEXP split, SEXP lookup,
                     SEXP missing) {
  return zoroze::run_entry(
      [=] { return zoroze::cue_flags(column, kind, test, split, lookup, missing); });
}

SEXP zoroze_groupCounts(SEXP states, SEXP y, SEXP weights) {
  return zoroze::run_entry([=] { return zoroze::group_counts(states, y, weights); });
}

SEXP zoroze_familyExits(SEXP pos, SEXP neg, SEXP states, SEXP pairs, SEXP min_exit) {
  return zoroze::run_entry(
      [=] { return zoroze::family_exits(pos, neg, states, pairs, min_exit); });
}

SEXP zoroze_splitBounds(SEXP column, SEXP split, SEXP low_takes_equal, SEXP weights) {
  return zoroze::run_entry([=] { return zoroze::split_bounds(column, split, low_takes_equal, weights); });
}

SEXP zoroze_splitFlags(SEXP column, SEXP split, SEXP low_takes_equal, SEXP missing) {
  return zoroze::run_entry([=] { return zoroze::split_flags(column, split, low_takes_equal, missing); });
}

SEXP zoroze_factorCounts(SEXP x, SEXP nlevels) {
  return zoroze::run_entry([=] { return zoroze::factor_counts(x, nlevels); });
}

SEXP zoroze_codeIs(SEXP x, SEXP code) {
  return zoroze::run_entry([=] { return zoroze::code_is(x, code); });
}

SEXP zoroze_logicalCounts(SEXP y) {
  return zoroze::run_entry([=] { return zoroze::logical_counts(y); });
}

SEXP zoroze_exitValues(SEXP level, SEXP table) {
  return zoroze::run_entry([=] { return zoroze::exit_values(level, table); });
}

SEXP zoroze_scoreGoal(SEXP goal, SEXP params, SEXP done, SEXP totals, SEXP tp, SEXP tn,
                      SEXP paid) {
  return zoroze::run_entry(
      [=] { return zoroze::score_goal(goal, params, done, totals, tp, tn, paid); });
}
SEXP zoroze_fanGrow(SEXP state, SEXP settings) {
  return zoroze::run_entry([=] { return zoroze::fan_grow(state, settings); });
}

SEXP zoroze_familyGrow(SEXP state, SEXP settings, SEXP most, SEXP once, SEXP source) {
  return zoroze::run_entry([=] { return zoroze::family_grow(state, settings, most, once, source); });
}

SEXP zoroze_familyCues(SEXP pairs, SEXP used, SEXP info, SEXP owner, SEXP data, SEXP weights,
                       SEXP proto, SEXP flags) {
  return zoroze::run_entry([=] {
    return zoroze::family_cues(pairs, used, info, owner, data, weights, proto, flags);
  });
}

SEXP zoroze_readableSplits(SEXP split, SEXP le, SEXP below, SEXP above, SEXP time) {
  return zoroze::run_entry([=] { return zoroze::readable_splits(split, le, below, above, time); });
}

SEXP zoroze_familyTrees(SEXP base, SEXP lists, SEXP made, SEXP used, SEXP trivial, SEXP goal) {
  return zoroze::run_entry(
      [=] { return zoroze::family_trees(base, lists, made, used, trivial, goal); });
}

SEXP zoroze_madeObject(SEXP proto, SEXP slots) {
  return zoroze::run_entry([=] { return zoroze::made_object(proto, slots); });
}

SEXP zoroze_familyTable(SEXP figures, SEXP trees) {
  return zoroze::run_entry([=] { return zoroze::family_table(figures, trees); });
}

SEXP zoroze_threads(SEXP n);  // threads.cpp
SEXP zoroze_processors();

static const R_CallMethodDef call_entries[] = {
    {"zoroze_updateDravo", zoroze::entry(&zoroze_updateDravo), 1},
    {"zoroze_updateDravo2", zoroze::entry(&zoroze_updateDravo2), 2},
    {"zoroze_isCueAppendable", zoroze::entry(&zoroze_isCueAppendable), 2},
    {"zoroze_searchNew", zoroze::entry(&zoroze_searchNew), 6},
    {"zoroze_searchCandidates", zoroze::entry(&zoroze_searchCandidates), 2},
    {"zoroze_searchTake", zoroze::entry(&zoroze_searchTake), 7},
    {"zoroze_searchFree", zoroze::entry(&zoroze_searchFree), 1},
    {"zoroze_searchMark", zoroze::entry(&zoroze_searchMark), 1},
    {"zoroze_searchRestore", zoroze::entry(&zoroze_searchRestore), 2},
    {"zoroze_searchForget", zoroze::entry(&zoroze_searchForget), 2},
    {"zoroze_searchInterruptHook", zoroze::entry(&zoroze_searchInterruptHook), 2},
    {"zoroze_levelSetCandidates", zoroze::entry(&zoroze_levelSetCandidates), 6},
    {"zoroze_predictExits", zoroze::entry(&zoroze_predictExits), 4},
    {"zoroze_cueFlags", zoroze::entry(&zoroze_cueFlags), 6},
    {"zoroze_scoreGoal", zoroze::entry(&zoroze_scoreGoal), 7},
    {"zoroze_exitValues", zoroze::entry(&zoroze_exitValues), 2},
    {"zoroze_splitBounds", zoroze::entry(&zoroze_splitBounds), 4},
    {"zoroze_splitFlags", zoroze::entry(&zoroze_splitFlags), 4},
    {"zoroze_factorCounts", zoroze::entry(&zoroze_factorCounts), 2},
    {"zoroze_codeIs", zoroze::entry(&zoroze_codeIs), 2},
    {"zoroze_logicalCounts", zoroze::entry(&zoroze_logicalCounts), 1},
    {"zoroze_groupCounts", zoroze::entry(&zoroze_groupCounts), 3},
    {"zoroze_familyExits", zoroze::entry(&zoroze_familyExits), 5},
    {"zoroze_fanGrow", zoroze::entry(&zoroze_fanGrow), 2},
    {"zoroze_familyGrow", zoroze::entry(&zoroze_familyGrow), 5},
    {"zoroze_familyCues", zoroze::entry(&zoroze_familyCues), 8},
    {"zoroze_readableSplits", zoroze::entry(&zoroze_readableSplits), 5},
    {"zoroze_familyTrees", zoroze::entry(&zoroze_familyTrees), 6},
    {"zoroze_familyTable", zoroze::entry(&zoroze_familyTable), 2},
    {"zoroze_madeObject", zoroze::entry(&zoroze_madeObject), 2},
    {"zoroze_threads", zoroze::entry(&zoroze_threads), 1},
    {"zoroze_processors", zoroze::entry(&zoroze_processors), 0},
    {nullptr, nullptr, 0}};

void R_init_zoroze(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_entries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
