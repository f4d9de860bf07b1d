// R-facing layer of the candidate search: checks and reads the arguments,
// keeps the search state behind an external pointer, and turns the kernel's
// candidates into R lists.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "search_kernel.h"
#include "search_state.h"
#include "slots.h"
#include "threads.h"

namespace zoroze {
namespace {

// R keeps one symbol per name, so the tag can be compared by address in state_of().
SEXP search_tag() {
  return call_r([] { return Rf_install("zorozeSearch"); });
}

// Runs when the pointer is collected (or freed by searchFree()).
void finalize_search(SEXP ptr) {
  // Runs twice for a search that was freed by hand: the first run clears the address, so the later
  // one at collection finds null and returns before a second delete.
  SearchState* s = static_cast<SearchState*>(R_ExternalPtrAddr(ptr));
  if (s == nullptr) return;
  R_ClearExternalPtr(ptr);
  delete s;
}

// A test hook: when above 0, the interrupt check of a search reports an
// interrupt at its `simulated_interrupt`-th question, asked every
// `simulated_every` units of work (see searchInterruptHook()).
int simulated_interrupt = 0;
std::size_t simulated_every = 0;

// Asked by the kernel between chunks of its work, on R's thread only.
bool keep_going(void*) {
  // Counts down across calls: from 3, two questions pass and the third brings the counter to 0 and
  // reports the stop. It then stays at 0, so later questions depend on real interrupts alone.
  if (simulated_interrupt > 0 && --simulated_interrupt == 0) return false;
  return !interrupt_pending();
}

// Each kernel run gets a new one, because the stop flag stays set once raised and would end the
// next run too. An interval of 0 leaves the kernel's default.
search::Interrupter make_interrupter() {
  return simulated_every > 0 ? search::Interrupter(keep_going, nullptr, simulated_every)
                             : search::Interrupter(keep_going, nullptr);
}

// Runs kernel work; a stop it was asked for becomes the interrupt that the
// entry layer hands to R once every C++ object of the call is gone.
template <class F>
auto interruptible(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const search::Interrupted&) {
    throw Rcpp::internal::InterruptedException();
  }
}

// The type is tested before the tag and address are read, as those exist on external pointers
// only. A null address means a freed search, or a pointer that came back from a saved workspace.
SearchState& state_of(SEXP ptr) {
  if (TYPEOF(ptr) != EXTPTRSXP || R_ExternalPtrTag(ptr) != search_tag() ||
      R_ExternalPtrAddr(ptr) == nullptr) {
    fail_not_search();
  }
  return *static_cast<SearchState*>(R_ExternalPtrAddr(ptr));
}

Handle real_vector(const std::vector<double>& v) {
  Handle h = new_vector(REALSXP, static_cast<R_xlen_t>(v.size()));
  // An empty vector may have null data, which memcpy must not be given even for zero bytes.
  if (!v.empty()) std::memcpy(REAL(h.get()), v.data(), v.size() * sizeof(double));
  return h;
}

// Reads and checks column j (0-based) of the predictors.
search::Column read_column(SEXP x, R_xlen_t j, bool coded, int nlevels, R_xlen_t n) {
  // The column stores bare pointers into x, so the caller has to keep x protected for as long as
  // the kernel lives.
  search::Column c;
  c.coded = coded;
  c.nlevels = nlevels;
  if (Rf_xlength(x) != n) fail_column_length(j + 1, Rf_xlength(x), n);
  if (coded) {
    if (TYPEOF(x) != INTSXP) fail_column_type(j + 1, "an integer vector of level codes");
    c.ints = static_cast<const int*>(vector_data(x));
    for (R_xlen_t i = 0; i < n; ++i) {
      const int code = c.ints[i];
      // The kernel uses codes as table indices without checking them again, with index 0 set aside
      // for NA. With 0 levels only NA passes.
      if (code != NA_INTEGER && (code < 1 || code > nlevels)) fail_code(j + 1, i + 1, code, nlevels);
    }
  } else if (TYPEOF(x) == REALSXP) {
    c.real = static_cast<const double*>(vector_data(x));
  } else if (TYPEOF(x) == INTSXP) {
    c.ints = static_cast<const int*>(vector_data(x));
  } else {
    fail_column_type(j + 1, "a double or integer vector");
  }
  return c;
}

}  // namespace

SearchState& search_state(SEXP ptr) { return state_of(ptr); }

search::Interrupter search_interrupter() { return make_interrupter(); }

SEXP search_new(SEXP columns, SEXP coded, SEXP nlevels, SEXP y, SEXP threads, SEXP weights) {
  if (TYPEOF(columns) != VECSXP) fail_not_list("columns");
  const R_xlen_t p = Rf_xlength(columns);
  if (TYPEOF(coded) != LGLSXP) fail_not_logical("coded");
  if (Rf_xlength(coded) != p) fail_length("coded", Rf_xlength(coded), p);
  if (!(TYPEOF(nlevels) == INTSXP || TYPEOF(nlevels) == REALSXP)) {
    fail_argument("'nlevels' must be a numeric vector");
  }
  if (Rf_xlength(nlevels) != p) fail_length("nlevels", Rf_xlength(nlevels), p);
  if (TYPEOF(y) != LGLSXP) fail_not_logical("y");
  const R_xlen_t n = Rf_xlength(y);
  // The kernel's sort entries are 32-bit words that hold a case number beside a tie flag, so case
  // numbers cannot use the full width.
  if (n > INT_MAX) fail_too_many_cases(n);
  // small searches stay on one thread, where starting threads costs more
  const int n_threads = std::min(read_count(threads, "threads", 1),
                                 threads_for(static_cast<std::size_t>(n) * static_cast<std::size_t>(p)));

  std::vector<Handle> held;
  std::vector<search::Column> cols;
  held.reserve(static_cast<std::size_t>(p));
  cols.reserve(static_cast<std::size_t>(p));
  for (R_xlen_t j = 0; j < p; ++j) {
    const int is_coded = LOGICAL_ELT(coded, j);
    if (is_coded == NA_LOGICAL) fail_argument("'coded' must not hold NA");
    int levels = 0;
    if (is_coded) {
      const double d = TYPEOF(nlevels) == INTSXP
                           ? (INTEGER_ELT(nlevels, j) == NA_INTEGER ? NAN : INTEGER_ELT(nlevels, j))
                           : REAL_ELT(nlevels, j);
      // Written as a negated condition so that NaN, which fails every comparison, is refused as
      // well; an integer NA was turned into NaN above. 3 passes, 2.5 fails against its floor of 2.
      if (!(d >= 0 && d <= INT_MAX && d == std::floor(d))) {
        fail_argument("'nlevels' of coded column " + std::to_string(j + 1) +
                      " must be a whole number of at least 0");
      }
      levels = static_cast<int>(d);
    }
    Handle column(VECTOR_ELT(columns, j));
    cols.push_back(read_column(column.get(), j, is_coded != 0, levels, n));
    // Moved only after read_column() has used it. The handle travels into the state and keeps the
    // column's data alive for the kernel's pointers.
    held.push_back(std::move(column));
  }

  const double* w = nullptr;
  if (weights != R_NilValue) {
    if (TYPEOF(weights) != REALSXP) fail_argument("'weights' must be a double vector or NULL");
    if (Rf_xlength(weights) != n) fail_length("weights", Rf_xlength(weights), n);
    w = static_cast<const double*>(vector_data(weights));
    for (R_xlen_t i = 0; i < n; ++i) {
      // Weight 0 is allowed: the kernel marks such a case as having left from the start, so it
      // counts in no total.
      if (!(w[i] >= 0 && std::isfinite(w[i]))) fail_weight(i + 1, w[i]);
    }
    // Later searches and takes read the weights again, so they are held like the columns. The
    // outcome y is not held: the constructor packs its classes into the kernel's own storage.
    held.emplace_back(weights);
  }

  const int* truth = static_cast<const int*>(vector_data(y));
  search::Interrupter interrupt = make_interrupter();
  // The sort in the constructor can be stopped. The half-built search and the held columns are
  // then released by unwinding, before any R pointer exists.
  std::unique_ptr<SearchState> state = interruptible([&] {
    return std::unique_ptr<SearchState>(new SearchState{
        std::move(held), search::Search(std::move(cols), truth, w, static_cast<std::size_t>(n),
                                        n_threads, interrupt)});
  });

  SEXP tag = search_tag();
  Handle ptr = Handle::make([&] {
    SEXP x = PROTECT(R_MakeExternalPtr(state.get(), tag, R_NilValue));
    Rf_setAttrib(x, R_ClassSymbol, Rf_mkString("zorozeSearch"));
    // Last, so that nothing can fail once the pointer owns the state.
    R_RegisterCFinalizerEx(x, finalize_search, FALSE);
    UNPROTECT(1);
    return x;
  });
  // Ownership passes here, after the finalizer is registered. If making the pointer fails earlier,
  // the unique_ptr still deletes the state and no finalizer does so a second time.
  state.release();
  return ptr.get();  // not collected before the entry layer protects it
}

SEXP search_candidates(SEXP ptr, SEXP max_thresholds) {
  SearchState& s = state_of(ptr);
  if (!(TYPEOF(max_thresholds) == REALSXP || TYPEOF(max_thresholds) == INTSXP) ||
      Rf_xlength(max_thresholds) != 1) {
    fail_max_thresholds();
  }
  const double cap = scalar_double(max_thresholds);
  // Inf passes and means no cap, since the kernel caps only for finite values.
  if (!(cap >= 1)) fail_max_thresholds();  // also NA and NaN

  search::Interrupter interrupt = make_interrupter();
  // This also changes the kernel: cases taken since the last search are dropped from the sorted
  // orders. Above the cap, thresholds are picked at evenly spread positions: a cap of 3 over 10
  // unweighted cases steps by 9 / 4 from 1, giving 3.25, 5.5 and 7.75, rounded to 3, 6 and 8.
  search::Candidates found = interruptible([&] { return s.kernel.candidates(cap, interrupt); });

  const std::size_t p = s.kernel.columns();
  std::vector<Handle> numeric, coded;
  for (std::size_t j = 0; j < p; ++j) {
    if (s.kernel.column(j).coded) {
      search::CodedCounts& c = found.coded[j];
      // Element 0 belongs to level code 1; missing codes are left out.
      coded.push_back(make_list({"tp", "tn"}, [&] {
        std::vector<Handle> v;
        v.push_back(real_vector(c.tp));
        v.push_back(real_vector(c.tn));
        return v;
      }()));
      // The empty handle fills this column's place, so that both lists stay indexed by column.
      numeric.emplace_back();
    } else {
      search::NumericCandidates& c = found.numeric[j];
      // `le` and `ge` are equal when a double lies between the neighbouring values: 1 and 4 give
      // 2.5 for both. Otherwise they are the two values themselves.
      numeric.push_back(make_list({"le", "ge", "tp", "tn", "colP", "colN"}, [&] {
        std::vector<Handle> v;
        v.push_back(real_vector(c.le));
        v.push_back(real_vector(c.ge));
        v.push_back(real_vector(c.tp));
        v.push_back(real_vector(c.tn));
        v.push_back(real_scalar(c.col_p));
        v.push_back(real_scalar(c.col_n));
        return v;
      }()));
      coded.emplace_back();
    }
    // the kernel's copy is not needed any more
    found.numeric[j] = search::NumericCandidates();
    found.coded[j] = search::CodedCounts();
  }
  std::vector<Handle> parts;
  parts.push_back(real_scalar(found.positives));
  parts.push_back(real_scalar(found.negatives));
  parts.push_back(make_list({}, numeric));
  parts.push_back(make_list({}, coded));
  Handle out = make_list({"P", "N", "numeric", "coded"}, parts);
  return out.get();
}

// Without commit this only counts, and the tree stays as it was. With commit the taken cases leave
// it, and the next search_candidates() drops them from the orders.
SEXP search_take(SEXP ptr, SEXP j, SEXP test, SEXP split, SEXP codes, SEXP commit,
                 SEXP missing) {
  SearchState& s = state_of(ptr);
  const R_xlen_t p = static_cast<R_xlen_t>(s.kernel.columns());
  if (!(TYPEOF(j) == INTSXP || TYPEOF(j) == REALSXP) || Rf_xlength(j) != 1) fail_index("j", p);
  const double jd = scalar_double(j);
  // The range is checked as a double, before the cast, which is undefined for NaN or values out of
  // range.
  if (!(jd >= 1 && jd <= static_cast<double>(p) && jd == std::floor(jd))) fail_index("j", p);
  const std::size_t column = static_cast<std::size_t>(jd) - 1;
  const bool do_commit = read_flag(commit, "commit");
  const bool take_missing = read_flag(missing, "missing");

  // These defaults are passed on for a coded column, where the kernel looks at the codes alone.
  Test how = Test::le;
  double at = NAN;
  std::vector<int> wanted;
  if (s.kernel.column(column).coded) {
    if (TYPEOF(codes) == INTSXP) {
      const int* c = static_cast<const int*>(vector_data(codes));
      wanted.assign(c, c + Rf_xlength(codes));
    } else if (TYPEOF(codes) == REALSXP) {
      const double* c = static_cast<const double*>(vector_data(codes));
      // Repeated codes do no harm, and the kernel skips those outside 1 to the number of levels.
      for (R_xlen_t i = 0; i < Rf_xlength(codes); ++i) wanted.push_back(int_from_double(c[i]));
    } else {
      fail_argument("'codes' must be an integer vector of level codes");
    }
  } else {
    how = read_test(test);
    at = read_number(split, "split");
  }

  const search::Taken t = s.kernel.take(column, how, at, wanted, do_commit, take_missing);
  Handle out = new_vector(REALSXP, 3);
  double* v = REAL(out.get());
  v[0] = t.positives;
  v[1] = t.negatives;
  // Counts cases, not weights, and includes those of unknown class: taking one TRUE, one FALSE and
  // one NA without weights gives tp 1, tn 1, taken 3.
  v[2] = static_cast<double>(t.all);
  call_r([&] {
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(nm, 0, Rf_mkChar("tp"));
    SET_STRING_ELT(nm, 1, Rf_mkChar("tn"));
    SET_STRING_ELT(nm, 2, Rf_mkChar("taken"));
    Rf_setAttrib(out.get(), R_NamesSymbol, nm);
    UNPROTECT(1);
    return R_NilValue;
  });
  return out.get();
}

SEXP search_mark(SEXP ptr) {
  SearchState& s = state_of(ptr);
  // Copies the case states at once, but a column's order only when a later search first drops
  // cases from it.
  const std::size_t k = s.kernel.mark();
  return call_r([k] { return Rf_ScalarInteger(static_cast<int>(k)); });
}

// k: a mark of the state (1 to the number of marks kept).
std::size_t read_mark(SearchState& s, SEXP k) {
  const std::size_t marks = s.kernel.marks();
  const double d = (TYPEOF(k) == INTSXP || TYPEOF(k) == REALSXP) && Rf_xlength(k) == 1
                       ? scalar_double(k)
                       : NAN;
  // With no marks kept the upper bound is 0 and every k fails. The NaN set for a wrong type or
  // length fails here too.
  if (!(d >= 1 && d <= static_cast<double>(marks) && d == std::floor(d))) fail_mark(marks);
  return static_cast<std::size_t>(d);
}

SEXP search_restore(SEXP ptr, SEXP k) {
  SearchState& s = state_of(ptr);
  // Mark k itself stays and can be restored again; marks after it are discarded.
  s.kernel.restore(read_mark(s, k));
  return R_NilValue;
}

SEXP search_forget(SEXP ptr, SEXP k) {
  SearchState& s = state_of(ptr);
  // Discards mark k and all later ones but leaves the cases as they are: forgetting 2 of 3 marks
  // keeps only mark 1.
  s.kernel.forget(read_mark(s, k));
  return R_NilValue;
}

SEXP search_interrupt_hook(SEXP asks, SEXP every) {
  // Both settings last across calls until set again, apart from the countdown in keep_going();
  // zeros switch the hook off.
  simulated_interrupt = read_count(asks, "asks", 0);
  simulated_every = static_cast<std::size_t>(read_count(every, "every", 0));
  return R_NilValue;
}

SEXP search_free(SEXP ptr) {
  // Called for its checks alone: freeing a search twice fails here, because the first time cleared
  // the address.
  state_of(ptr);
  finalize_search(ptr);
  return R_NilValue;
}

}  // namespace zoroze
