// R-facing layer of the prediction pass: checks and reads the columns and the
// cue descriptions, runs the kernel into a new R vector.
#include <algorithm>
#include <cstring>
#include <vector>

#include "predict_kernel.h"
#include "slots.h"
#include "threads.h"

namespace zoroze {
namespace {

// What a cue needs beside the kernel's view of it: the column it reads and
// its lookup table as flags.
struct CueInput {
  predict::Cue cue;
  // The cue keeps a bare pointer into the column's data, so the column's handle is stored beside
  // it for as long as the cue is used.
  std::vector<Handle> held;
  // cue.table points into this vector for a lookup. A copied CueInput would have its own table but
  // a cue still pointing at the old one, so code that needs the cue elsewhere copies cue alone and
  // keeps the CueInput alive.
  std::vector<std::uint8_t> table;
};

// NA is tested before the text is read, because CHAR() of NA_STRING is the ordinary text "NA".
// Names match exactly, case included.
predict::Kind read_kind(SEXP kind) {
  if (kind == NA_STRING) fail_kind("NA");
  const std::string k = CHAR(kind);
  if (k == "compare") return predict::Kind::compare;
  if (k == "lookup") return predict::Kind::lookup;
  if (k == "all") return predict::Kind::all;
  fail_kind(k);
}

// Fills in one cue that reads `column` (ignored for kind all).
void read_cue(CueInput& in, predict::Kind kind, SEXP column, R_xlen_t col, SEXP test,
              double split, SEXP lookup, bool missing) {
  predict::Cue& c = in.cue;
  c.kind = kind;
  c.missing = missing;
  // A cue of kind all leaves here before any type is looked at, so its column may be R_NilValue,
  // as predict_exits() passes it.
  if (kind == predict::Kind::all) return;
  in.held.emplace_back(column);
  const int type = TYPEOF(column);
  if (kind == predict::Kind::compare) {
    // The test is read for comparisons alone; a lookup or an all cue may carry any value there.
    c.test = read_test(test);
    c.split = split;
    if (type == REALSXP) {
      c.real = static_cast<const double*>(vector_data(column));
    } else if (type == INTSXP || type == LGLSXP) {
      // R stores logical vectors as int, with the same NA value as integers, so one pointer serves
      // both types.
      c.ints = static_cast<const int*>(vector_data(column));
    } else {
      fail_column_type(col, "a double, integer or logical vector for a comparison");
    }
    return;
  }
  if (type != INTSXP && type != LGLSXP) {
    fail_column_type(col, "an integer (codes) or logical vector for a lookup");
  }
  if (TYPEOF(lookup) != LGLSXP) fail_argument("a lookup table must be a logical vector");
  const R_xlen_t size = Rf_xlength(lookup);
  if (size > INT_MAX) fail_argument("a lookup table must have fewer than 2^31 codes");
  c.ints = static_cast<const int*>(vector_data(column));
  // Both column types arrive through the same int pointer, so this flag is what tells codes from
  // logical values.
  c.logical_codes = type == LGLSXP;
  in.table.resize(static_cast<std::size_t>(size));
  const int* flags = static_cast<const int*>(vector_data(lookup));
  for (R_xlen_t k = 0; k < size; ++k) {
    // NA_LOGICAL is a nonzero int, so the test for nonzero alone would take it. A lookup of TRUE,
    // NA, FALSE becomes 1, 0, 0.
    in.table[k] = flags[k] != NA_LOGICAL && flags[k] != 0;  // NA takes nothing
  }
  // Taken after the resize above: resizing the table later could move its storage and leave this
  // pointer dangling.
  c.table = in.table.data();
  c.table_size = in.table.size();
}

// Fetches one element of the cue list and insists on its type and on one value per cue, which is
// what lets predict_exits() index each part by cue number without further checks. The result gets
// no protection of its own: it lives as long as the list that holds it.
SEXP cue_part(SEXP cues, const char* name, SEXPTYPE type, R_xlen_t length) {
  SEXP part = list_element(cues, name);
  if (TYPEOF(part) != static_cast<int>(type) || Rf_xlength(part) != length) {
    fail_argument("'cues$" + std::string(name) + "' must be " +
                  (type == STRSXP ? "a character vector"
                   : type == INTSXP ? "an integer vector"
                   : type == REALSXP ? "a double vector"
                   : type == LGLSXP ? "a logical vector" : "a list") +
                  " of length " + std::to_string(length));
  }
  return part;
}

// Runs the cues over n cases and returns the exit level of each as a new vector of the given type.
// With a single cue the levels are 0 and 1, so cue_flags() asks for a logical vector and gets the
// flags directly. The inputs must outlive the call, since the copied cues still point into their
// tables.
Handle run(const std::vector<CueInput>& inputs, R_xlen_t n, SEXPTYPE type, int threads) {
  std::vector<predict::Cue> cues;
  cues.reserve(inputs.size());
  for (const CueInput& in : inputs) cues.push_back(in.cue);
  Handle out = new_vector(type, n);
  int* level = type == LGLSXP ? LOGICAL(out.get()) : INTEGER(out.get());
  predict::exit_levels(cues, static_cast<std::size_t>(n), level, threads);
  return out;
}

}  // namespace

// Checks the columns, turns the parallel vectors in cues into one CueInput per cue, then returns
// either each case's exit level (table NULL) or the value that the table holds for that exit.
SEXP predict_exits(SEXP columns, SEXP cues, SEXP threads, SEXP table) {
  if (TYPEOF(columns) != VECSXP) fail_not_list("columns");
  if (TYPEOF(cues) != VECSXP) fail_not_list("cues");
  const int n_threads = read_count(threads, "threads", 1);
  const R_xlen_t p = Rf_xlength(columns);
  // The number of cases comes from the first column, so one is needed even when all cues are of
  // kind all.
  if (p == 0) fail_argument("'columns' must hold at least one column");
  const R_xlen_t n = Rf_xlength(VECTOR_ELT(columns, 0));
  if (n > INT_MAX) fail_too_many_cases(n);
  // The kernel gets one case count and bare pointers, so a shorter column would be read past its
  // end. Columns that no cue reads are held to the same length.
  for (R_xlen_t j = 1; j < p; ++j) {
    if (Rf_xlength(VECTOR_ELT(columns, j)) != n) {
      fail_column_length(j + 1, Rf_xlength(VECTOR_ELT(columns, j)), n);
    }
  }
  SEXP kind = list_element(cues, "kind");
  if (TYPEOF(kind) != STRSXP) fail_argument("'cues$kind' must be a character vector");
  const R_xlen_t L = Rf_xlength(kind);
  SEXP col = cue_part(cues, "col", INTSXP, L);
  SEXP test = cue_part(cues, "test", STRSXP, L);
  SEXP split = cue_part(cues, "split", REALSXP, L);
  SEXP lookup = cue_part(cues, "lookup", VECSXP, L);
  // whether each cue takes missing values: none when the element is absent
  SEXP missing = list_element(cues, "missing");
  if (missing != R_NilValue) missing = cue_part(cues, "missing", LGLSXP, L);

  // Sized once, before any cue is read, so no element is relocated after read_cue() has pointed
  // its cue at its own table.
  std::vector<CueInput> inputs(static_cast<std::size_t>(L));
  for (R_xlen_t l = 0; l < L; ++l) {
    const predict::Kind k = read_kind(STRING_ELT(kind, l));
    SEXP column = R_NilValue;
    const int j = INTEGER_ELT(col, l);
    if (k != predict::Kind::all) {
      // Column numbers count from 1: with p = 3, j = 3 reads element 2 and j = 4 fails. A cue of
      // kind all skips the check, so its number may be NA.
      if (j == NA_INTEGER || j < 1 || j > p) {
        fail_argument("cue " + std::to_string(l + 1) + " reads column " +
                      (j == NA_INTEGER ? std::string("NA") : std::to_string(j)) +
                      ", not one of 1.." + std::to_string(p));
      }
      column = VECTOR_ELT(columns, j - 1);
    }
    // read_cue() takes the test as a vector, the form in which cue_flags() receives it, so the
    // single string is wrapped in a vector of length one.
    Handle one_test = Handle::make([test, l] { return Rf_ScalarString(STRING_ELT(test, l)); });
    // An NA here counts as FALSE: the cue does not take missing values.
    const bool takes_missing = missing != R_NilValue && LOGICAL_ELT(missing, l) == TRUE;
    read_cue(inputs[l], k, column, j, one_test.get(), REAL_ELT(split, l),
             VECTOR_ELT(lookup, l), takes_missing);
  }
  // small inputs stay on one thread, where starting threads costs more
  const int used = std::min(n_threads, threads_for(static_cast<std::size_t>(n) *
                                                   static_cast<std::size_t>(L > 0 ? L : 1)));
  if (table == R_NilValue) return run(inputs, n, INTSXP, used).get();

  // the value of each case's exit, from a value per exit (a column of them
  // per column of a matrix)
  if (TYPEOF(table) != INTSXP && TYPEOF(table) != REALSXP) {
    fail_argument("'table' must be an integer or double vector or matrix");
  }
  SEXP dim = Rf_getAttrib(table, R_DimSymbol);
  // Anything without exactly two dimensions is treated as a plain vector with one value per exit.
  const bool matrix = TYPEOF(dim) == INTSXP && Rf_xlength(dim) == 2;
  const R_xlen_t size = matrix ? INTEGER(dim)[0] : Rf_xlength(table);
  const R_xlen_t width = matrix ? INTEGER(dim)[1] : 1;
  // L cues have L + 1 exits, counted from 0: three cues need four values, so a size of 3 fails
  // here. A longer table is accepted.
  if (size <= L) {
    fail_argument("'table' must hold a value for each exit 0.." + std::to_string(L));
  }
  // These copies share the lookup tables owned by inputs, which therefore has to stay in scope
  // until the kernel is done.
  std::vector<predict::Cue> kernel_cues;
  for (const CueInput& in : inputs) kernel_cues.push_back(in.cue);
  // The narrowing of n to int cannot overflow, because more than INT_MAX cases were refused above.
  Handle out = matrix ? Handle::make([type = TYPEOF(table), n, width] {
    return Rf_allocMatrix(type, static_cast<int>(n), static_cast<int>(width));
  }) : new_vector(TYPEOF(table), n);
  const std::size_t count = static_cast<std::size_t>(n);
  if (TYPEOF(table) == INTSXP) {
    predict::exit_table(kernel_cues, count, static_cast<const int*>(vector_data(table)),
                        static_cast<std::size_t>(size), static_cast<std::size_t>(width),
                        INTEGER(out.get()), used);
  } else {
    predict::exit_table(kernel_cues, count, static_cast<const double*>(vector_data(table)),
                        static_cast<std::size_t>(size), static_cast<std::size_t>(width),
                        REAL(out.get()), used);
  }
  return out.get();
}

// Evaluates one cue on one column. For kind all the column's values are not read, but its length
// still sets the number of flags.
SEXP cue_flags(SEXP column, SEXP kind, SEXP test, SEXP split, SEXP lookup, SEXP missing) {
  if (TYPEOF(kind) != STRSXP || Rf_xlength(kind) != 1) {
    fail_argument("'kind' must be \"compare\", \"lookup\" or \"all\"");
  }
  const predict::Kind k = read_kind(STRING_ELT(kind, 0));
  const R_xlen_t n = Rf_xlength(column);
  if (n > INT_MAX) fail_too_many_cases(n);
  std::vector<CueInput> inputs(1);
  // The split is read for a comparison alone, so the other kinds accept any value for it.
  const double at = k == predict::Kind::compare ? read_number(split, "split") : 0;
  read_cue(inputs[0], k, column, 1, test, at, lookup, read_flag(missing, "missing"));
  return run(inputs, n, LGLSXP, threads_for(static_cast<std::size_t>(n))).get();
}

// Maps exit levels that are already computed to values, without any cues. The number of cues is
// unknown here, so the levels themselves are checked against the table while the kernel runs, not
// beforehand as in predict_exits().
SEXP exit_values(SEXP level, SEXP table) {
  if (TYPEOF(level) != INTSXP) fail_argument("'level' must be an integer vector");
  if (TYPEOF(table) != INTSXP && TYPEOF(table) != REALSXP) {
    fail_argument("'table' must be an integer or double vector");
  }
  // a table of several columns (a value per exit in each) gives a matrix of
  // as many columns, each filled in its own pass
  SEXP dim = Rf_getAttrib(table, R_DimSymbol);
  const bool matrix = TYPEOF(dim) == INTSXP && Rf_xlength(dim) == 2;
  const R_xlen_t n = Rf_xlength(level);
  const R_xlen_t size = matrix ? INTEGER(dim)[0] : Rf_xlength(table);
  const R_xlen_t columns = matrix ? INTEGER(dim)[1] : 1;
  // A plain vector result may be longer than INT_MAX, but the dimensions of an R matrix are ints.
  if (matrix && n > INT_MAX) fail_too_many_cases(n);
  const int* lv = static_cast<const int*>(vector_data(level));
  Handle out = matrix ? Handle::make([type = TYPEOF(table), n, columns] {
    return Rf_allocMatrix(type, static_cast<int>(n), static_cast<int>(columns));
  }) : new_vector(TYPEOF(table), n);
  const int threads = threads_for(static_cast<std::size_t>(n));
  const std::size_t count = static_cast<std::size_t>(n);
  const std::size_t slots = static_cast<std::size_t>(size);
  bool ok = true;
  // Each column is filled from the same levels, so the loop stops at the first failure.
  for (R_xlen_t c = 0; c < columns && ok; ++c) {
    // R stores matrices by column, so column c starts c whole columns in. With 4 exits, 10 cases
    // and c = 2, values are read from offset 8 and written from offset 20.
    const std::size_t from = static_cast<std::size_t>(c) * slots;
    const std::size_t to = static_cast<std::size_t>(c) * count;
    ok = TYPEOF(table) == INTSXP
             ? predict::exit_values(lv, count, static_cast<const int*>(vector_data(table)) + from,
                                    slots, INTEGER(out.get()) + to, threads)
             : predict::exit_values(lv, count, static_cast<const double*>(vector_data(table)) + from,
                                    slots, REAL(out.get()) + to, threads);
  }
  // The output may be partly filled at this point; it is dropped and the caller gets the error
  // instead.
  if (!ok) {
    fail_argument("an exit level is not one of 0.." + std::to_string(size - 1));
  }
  return out.get();
}

}  // namespace zoroze
