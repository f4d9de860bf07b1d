// The trees of growTrees()'s family scored in one native call instead of one
// R call per tree (and the tree they are copies of made without R's loop of
// made()): each tree is a copy of the family's tree without cues,
// with its own cue list, scored by the native evaluation as updateDravo()
// scores it, and its figures read from the slots the evaluation wrote, as
// familyCountStats() in R/family.R reads them: its four counts and its mean
// number of cues used (mcu), and the figures countFigures() finds from them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "goal_kernel.h"
#include "slots.h"

// R's signif() of a double (nmath's fprec), for tieKey()'s rounding.
extern "C" double Rf_fprec(double x, double digits);

namespace zoroze {
namespace {

// The slots read of a scored tree, their symbols installed once.
struct Slots {
  SEXP kind, classcounter, rest_hi, rest_fa, rest_mi, rest_cr, end_hi, end_fa, end_mi, end_cr;
};

Slots slot_symbols() {
  Slots s{};
  call_r([&s] {
    s.kind = Rf_install("kind");
    s.classcounter = Rf_install("classcounter");
    s.rest_hi = Rf_install("restHi");
    s.rest_fa = Rf_install("restFa");
    s.rest_mi = Rf_install("restMi");
    s.rest_cr = Rf_install("restCr");
    s.end_hi = Rf_install("endHi");
    s.end_fa = Rf_install("endFa");
    s.end_mi = Rf_install("endMi");
    s.end_cr = Rf_install("endCr");
    return R_NilValue;
  });
  return s;
}

// A count the evaluation has just written (an integer of length 1); the
// attribute is read in place, which neither allocates nor fails in R.
int count_of(SEXP tree, SEXP slot) {
  SEXP v = Rf_getAttrib(tree, slot);
  if (TYPEOF(v) != INTSXP || Rf_xlength(v) != 1) fail_incompatible_type();
  return INTEGER(v)[0];
}

// Whether a cue list is a constant tree's (isConstantTree() in R/show.R):
// no cue, or one cue of kind "constant".
bool constant_cues(SEXP cues, const Slots& slots) {
  const R_xlen_t L = Rf_xlength(cues);
  if (L == 0) return true;
  if (L != 1) return false;
  SEXP kind = Rf_getAttrib(list_s4(cues, 0), slots.kind);
  return TYPEOF(kind) == STRSXP && Rf_xlength(kind) == 1 && STRING_ELT(kind, 0) != NA_STRING &&
         std::strcmp(CHAR(STRING_ELT(kind, 0)), "constant") == 0;
}

// The known cases counted at each exit, the default exit last (knownAtExits()
// in R/show.R), as doubles.
std::vector<double> known_at_exits(SEXP tree, const Slots& slots) {
  SEXP counted = Rf_getAttrib(tree, slots.classcounter);
  if (TYPEOF(counted) != REALSXP) fail_incompatible_type();
  std::vector<double> out(REAL(counted), REAL(counted) + Rf_xlength(counted));
  const int rest = count_of(tree, slots.rest_hi) + count_of(tree, slots.rest_fa) +
                   count_of(tree, slots.rest_mi) + count_of(tree, slots.rest_cr);
  out.push_back(rest);
  return out;
}

// Whether a comes before b in an ascending order with NaN (and NA) last, as
// R's order() puts them; equal values and two NaNs tie.
bool before(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// familyCountStats()'s mcu of a tree with L cues (0 for a constant tree): the
// mean level at which the known cases leave, the default exit counting L,
// summed in long double as R's sum() sums.
double mean_cues_used(const std::vector<double>& at, R_xlen_t L) {
  long double n = 0, used = 0;
  for (double a : at) n += a;
  const double known = static_cast<double>(n);
  if (!(known > 0)) return NA_REAL;
  if (L == 0) return 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double level = i + 1 < at.size() ? static_cast<double>(i + 1) : static_cast<double>(L);
    const double product = at[i] * level;
    used += product;
  }
  return static_cast<double>(used) / known;
}

// order(-spec, sens) as 0-based positions: stable, so that ties keep the
// order of the patterns.
std::vector<int> specific_first(const double* sp, const double* se, R_xlen_t T) {
  std::vector<int> ord(static_cast<std::size_t>(T));
  std::iota(ord.begin(), ord.end(), 0);
  std::stable_sort(ord.begin(), ord.end(), [sp, se](int a, int b) {
    if (before(-sp[a], -sp[b])) return true;
    if (before(-sp[b], -sp[a])) return false;
    return before(se[a], se[b]);
  });
  return ord;
}

// bestOfFamily() of R/family.R: the number (1-based) of the first tree of
// the highest goal, goals equal up to rounding (signif(goal, 12)) tying; NA
// when a goal is NaN (or NA) or there is no tree, as which(key == max(key))[1]
// gives it then.
int best_of(const double* goal, R_xlen_t T) {
  std::vector<double> key(static_cast<std::size_t>(T));
  for (R_xlen_t t = 0; t < T; ++t) {
    if (std::isnan(goal[t])) return NA_INTEGER;
    key[t] = std::isinf(goal[t]) ? goal[t] : Rf_fprec(goal[t], 12);
  }
  if (T == 0) return NA_INTEGER;
  const auto top = std::max_element(key.begin(), key.end());
  return static_cast<int>(top - key.begin()) + 1;
}

// family_table() of figures known to be plain vectors of T elements with
// names, among them the double vectors sens and spec.
Handle table_in_order(SEXP figures, SEXP trees) {
  const R_xlen_t T = Rf_xlength(trees);
  const R_xlen_t F = Rf_xlength(figures);
  SEXP names = Rf_getAttrib(figures, R_NamesSymbol);
  SEXP spec = list_element(figures, "spec"), sens = list_element(figures, "sens");
  const std::vector<int> ord = specific_first(static_cast<const double*>(vector_data(spec)),
                                              static_cast<const double*>(vector_data(sens)), T);
  // the best tree of the table's goal, when it is a double vector
  SEXP goal = list_element(figures, "goal");
  int best = NA_INTEGER;
  if (TYPEOF(goal) == REALSXP) {
    std::vector<double> in_order(static_cast<std::size_t>(T));
    for (R_xlen_t t = 0; t < T; ++t) in_order[t] = REAL_ELT(goal, ord[t]);
    best = best_of(in_order.data(), T);
  }
  // list(order, trees, stats, best): the trees in that order, and the table
  // as familyParts() makes it (tree = 1..T, then each figure in that order;
  // names, class, row.names), made in one call into R
  return Handle::make([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP positions = Rf_allocVector(INTSXP, T);
    SET_VECTOR_ELT(out, 0, positions);
    for (R_xlen_t t = 0; t < T; ++t) INTEGER(positions)[t] = ord[t] + 1;
    SEXP ordered = Rf_allocVector(VECSXP, T);
    SET_VECTOR_ELT(out, 1, ordered);
    for (R_xlen_t t = 0; t < T; ++t) SET_VECTOR_ELT(ordered, t, VECTOR_ELT(trees, ord[t]));
    SEXP table = Rf_allocVector(VECSXP, F + 1);
    SET_VECTOR_ELT(out, 2, table);
    SEXP tree_numbers = Rf_allocVector(INTSXP, T);
    SET_VECTOR_ELT(table, 0, tree_numbers);
    for (R_xlen_t t = 0; t < T; ++t) INTEGER(tree_numbers)[t] = static_cast<int>(t + 1);
    for (R_xlen_t i = 0; i < F; ++i) {
      SEXP x = VECTOR_ELT(figures, i);
      SEXP y = Rf_allocVector(TYPEOF(x), T);
      SET_VECTOR_ELT(table, i + 1, y);
      for (R_xlen_t t = 0; t < T; ++t) {
        if (TYPEOF(x) == REALSXP) {
          REAL(y)[t] = REAL_ELT(x, ord[t]);
        } else if (TYPEOF(x) == INTSXP) {
          INTEGER(y)[t] = INTEGER_ELT(x, ord[t]);
        } else {
          LOGICAL(y)[t] = LOGICAL_ELT(x, ord[t]);
        }
      }
    }
    SEXP table_names = PROTECT(Rf_allocVector(STRSXP, F + 1));
    SET_STRING_ELT(table_names, 0, Rf_mkChar("tree"));
    for (R_xlen_t i = 0; i < F; ++i) SET_STRING_ELT(table_names, i + 1, STRING_ELT(names, i));
    Rf_setAttrib(table, R_NamesSymbol, table_names);
    SEXP cls = PROTECT(Rf_mkString("data.frame"));
    Rf_setAttrib(table, R_ClassSymbol, cls);
    SEXP rows = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(rows)[0] = NA_INTEGER;
    INTEGER(rows)[1] = -static_cast<int>(T);
    Rf_setAttrib(table, R_RowNamesSymbol, rows);
    if (TYPEOF(goal) == REALSXP) SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(best));
    const char* parts[] = {"order", "trees", "stats", "best"};
    SEXP out_names = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int i = 0; i < 4; ++i) SET_STRING_ELT(out_names, i, Rf_mkChar(parts[i]));
    Rf_setAttrib(out, R_NamesSymbol, out_names);
    UNPROTECT(5);
    return out;
  });
}

}  // namespace

SEXP family_table(SEXP figures, SEXP trees) {
  if (TYPEOF(figures) != VECSXP || TYPEOF(trees) != VECSXP) {
    fail_argument("'figures' and 'trees' must be lists");
  }
  const R_xlen_t T = Rf_xlength(trees);
  const R_xlen_t F = Rf_xlength(figures);
  SEXP names = Rf_getAttrib(figures, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP || Rf_xlength(names) != F || ATTRIB(trees) != R_NilValue) {
    return R_NilValue;
  }
  // plain vectors only, which x[ord] gives back as plain vectors of their type
  for (R_xlen_t i = 0; i < F; ++i) {
    SEXP x = VECTOR_ELT(figures, i);
    const int type = TYPEOF(x);
    if ((type != REALSXP && type != INTSXP && type != LGLSXP) || Rf_xlength(x) != T ||
        ATTRIB(x) != R_NilValue || STRING_ELT(names, i) == NA_STRING) {
      return R_NilValue;
    }
  }
  SEXP spec = list_element(figures, "spec"), sens = list_element(figures, "sens");
  if (TYPEOF(spec) != REALSXP || TYPEOF(sens) != REALSXP) return R_NilValue;
  return table_in_order(figures, trees).get();
}

SEXP made_object(SEXP proto, SEXP slots) {
  if (!Rf_isS4(proto)) fail_not_s4();
  if (TYPEOF(slots) != VECSXP) fail_not_list("slots");
  SEXP names = Rf_getAttrib(slots, R_NamesSymbol);
  const R_xlen_t k = Rf_xlength(slots);
  if (TYPEOF(names) != STRSXP || Rf_xlength(names) != k) fail_argument("'slots' must be a named list");
  for (R_xlen_t i = 0; i < k; ++i) {
    if (STRING_ELT(names, i) == NA_STRING || !*CHAR(STRING_ELT(names, i))) {
      fail_argument("'slots' must be a named list");
    }
  }
  Handle out = Handle::make([&] {
    SEXP obj = PROTECT(Rf_shallow_duplicate(proto));
    // R_do_slot_assign() stores NULL as slot<- does, anything else as the
    // attribute attr<- sets
    for (R_xlen_t i = 0; i < k; ++i) {
      R_do_slot_assign(obj, Rf_installChar(STRING_ELT(names, i)), VECTOR_ELT(slots, i));
    }
    UNPROTECT(1);
    return obj;
  });
  return out.get();
}

SEXP family_trees(SEXP base, SEXP lists, SEXP made, SEXP used, SEXP trivial, SEXP goal) {
  if (!Rf_isS4(base)) fail_not_s4();
  if (TYPEOF(lists) != VECSXP) fail_not_list("lists");
  const R_xlen_t T = Rf_xlength(lists);
  // with `made`, each list holds the numbers in `used` of its cues, and the
  // cue lists are made here as made[match(ids, used)]
  const bool by_id = made != R_NilValue;
  if (by_id && (TYPEOF(made) != VECSXP || TYPEOF(used) != REALSXP ||
                Rf_xlength(used) != Rf_xlength(made))) {
    fail_argument("'made' must be a list of cues and 'used' a double vector as long");
  }
  if (trivial != R_NilValue && TYPEOF(trivial) != VECSXP) fail_not_list("trivial");
  // with a named goal, each tree's goal too, as familyCountStats() finds it
  // for trees without cue costs (every tree paid 0)
  const bool scored_goal = goal != R_NilValue;
  goal::Goal g{goal::Kind::bacc, 0, 0, 0, 0, 0};
  if (scored_goal) {
    if (TYPEOF(goal) != VECSXP) fail_not_list("goal");
    g = read_goal(list_element(goal, "goal"), list_element(goal, "params"));
  }
  Handle cue_lists = new_vector(VECSXP, T);
  for (R_xlen_t t = 0; t < T; ++t) {
    SEXP one = VECTOR_ELT(lists, t);
    if (!by_id) {
      if (TYPEOF(one) != VECSXP) fail_argument("every cue list must be a list");
      SET_VECTOR_ELT(cue_lists.get(), t, Rf_xlength(one) == 0 && trivial != R_NilValue ? trivial : one);
      continue;
    }
    if (TYPEOF(one) != INTSXP && TYPEOF(one) != REALSXP) {
      fail_argument("every list of cue numbers must be numbers");
    }
    const R_xlen_t L = Rf_xlength(one);
    if (L == 0 && trivial != R_NilValue) {
      SET_VECTOR_ELT(cue_lists.get(), t, trivial);
      continue;
    }
    Handle cues = new_vector(VECSXP, L);
    for (R_xlen_t l = 0; l < L; ++l) {
      const double id = TYPEOF(one) == INTSXP ? INTEGER_ELT(one, l) : REAL_ELT(one, l);
      R_xlen_t at = 0;
      while (at < Rf_xlength(used) && REAL_ELT(used, at) != id) ++at;
      if (at == Rf_xlength(used)) fail_argument("a cue number is not among 'used'");
      SET_VECTOR_ELT(cues.get(), l, VECTOR_ELT(made, at));
    }
    SET_VECTOR_ELT(cue_lists.get(), t, cues.get());
  }
  lists = cue_lists.get();
  Handle trees = new_vector(VECSXP, T);
  Handle figures = Handle::make([T] { return Rf_allocMatrix(REALSXP, 5, static_cast<int>(T)); });
  SEXP vostcues = slot_symbol("vostcues");
  const Slots slots = slot_symbols();
  for (R_xlen_t t = 0; t < T; ++t) {
    SEXP cues = VECTOR_ELT(lists, t);
    if (TYPEOF(cues) != VECSXP) fail_argument("every cue list must be a list");
    // a slot list of the tree's own, which the evaluation assigns in place
    Handle tree = Handle::make([&] {
      SEXP copy = PROTECT(Rf_shallow_duplicate(base));
      Rf_setAttrib(copy, vostcues, cues);
      UNPROTECT(1);
      return copy;
    });
    update_dravo(tree.get());
    double* f = REAL(figures.get()) + 5 * t;
    f[0] = count_of(tree.get(), slots.end_hi);
    f[1] = count_of(tree.get(), slots.end_fa);
    f[2] = count_of(tree.get(), slots.end_mi);
    f[3] = count_of(tree.get(), slots.end_cr);
    f[4] = mean_cues_used(known_at_exits(tree.get(), slots),
                          constant_cues(cues, slots) ? 0 : Rf_xlength(cues));
    SET_VECTOR_ELT(trees.get(), t, tree.get());
  }
  // countFigures() of R/family.R: the counts as integers, and the ratios
  // (and the goal), allocated in one call into R and filled after
  static const char* const with_goal[] = {"sens", "spec", "bacc", "acc", "mcu",
                                          "goal", "hi",   "fa",   "mi",  "cr"};
  static const char* const without_goal[] = {"sens", "spec", "bacc", "acc", "mcu",
                                             "hi",   "fa",   "mi",   "cr"};
  const int F = scored_goal ? 10 : 9;
  const char* const* figure_names = scored_goal ? with_goal : without_goal;
  Handle counted = Handle::make([&] {
    SEXP list = PROTECT(Rf_allocVector(VECSXP, F));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, F));
    for (int i = 0; i < F; ++i) {
      // the four counts last, as integers
      SET_VECTOR_ELT(list, i, Rf_allocVector(i >= F - 4 ? INTSXP : REALSXP, T));
      SET_STRING_ELT(nm, i, Rf_mkChar(figure_names[i]));
    }
    Rf_setAttrib(list, R_NamesSymbol, nm);
    UNPROTECT(2);
    return list;
  });
  SEXP counts = counted.get();
  double *sens = REAL(VECTOR_ELT(counts, 0)), *spec = REAL(VECTOR_ELT(counts, 1)),
         *bacc = REAL(VECTOR_ELT(counts, 2)), *acc = REAL(VECTOR_ELT(counts, 3)),
         *mcu = REAL(VECTOR_ELT(counts, 4));
  double* goals = scored_goal ? REAL(VECTOR_ELT(counts, 5)) : nullptr;
  int *hi = INTEGER(VECTOR_ELT(counts, F - 4)), *fa = INTEGER(VECTOR_ELT(counts, F - 3)),
      *mi = INTEGER(VECTOR_ELT(counts, F - 2)), *cr = INTEGER(VECTOR_ELT(counts, F - 1));
  const auto ratio = [](int a, int b) {
    return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : NA_REAL;
  };
  for (R_xlen_t t = 0; t < T; ++t) {
    const double* f = REAL(figures.get()) + 5 * t;
    const int h = static_cast<int>(f[0]), a = static_cast<int>(f[1]), m = static_cast<int>(f[2]),
              c = static_cast<int>(f[3]);
    hi[t] = h;
    fa[t] = a;
    mi[t] = m;
    cr[t] = c;
    const double se = ratio(h, h + m), sp = ratio(c, c + a);
    sens[t] = se;
    spec[t] = sp;
    bacc[t] = (se + sp) / 2;
    acc[t] = ratio(h + c, h + a + m + c);
    mcu[t] = f[4];
    if (scored_goal) goals[t] = goal::value(g, h, a, m, c, 0);
  }
  // and then the table of familyParts(): trees and figures from the most
  // specific to the most sensitive, and the best tree
  Handle table = scored_goal ? table_in_order(counted.get(), trees.get()) : Handle();
  std::vector<Handle> parts;  // Handle moves only: no initializer list
  parts.push_back(std::move(trees));
  parts.push_back(std::move(figures));
  parts.push_back(std::move(counted));
  parts.push_back(std::move(table));
  Handle out = make_list({"trees", "figures", "stats", "table"}, parts);
  return out.get();
}

}  // namespace zoroze
