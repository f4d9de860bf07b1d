# Internal wrappers around the native candidate search and prediction pass,
# for growTree() and predict(). Not exported.
#
# A search state holds the cases of one growTree() call: the predictors (read
# in place, never copied), the response and which cases are still in the
# tree. Every numeric predictor is sorted once, in searchNew().
#
# searchNew(columns, coded, nlevels, y, threads = 1L, weights = NULL)
#   columns: list of predictor vectors of one length n. coded[j] FALSE: a
#   double or integer vector (NA and NaN missing, -Inf and Inf ordinary);
#   coded[j] TRUE: integer codes 1..nlevels[j] or NA. y: logical of length n,
#   NA for a case of unknown class (it can be taken but counts in no tally).
#   weights: NULL (every case weighs 1) or a double vector of length n of
#   non-negative finite case weights, read in place. Every count the search
#   returns is then the sum of the weights of the cases it counts; a case of
#   weight 0 is not in the tree at all (it makes no threshold and is never
#   taken), as if it were not in the data.
#   Returns an external pointer of class "zorozeSearch"; its memory goes when
#   it is collected or by searchFree().
searchNew <- function(columns, coded, nlevels, y, threads = 1L, weights = NULL) {
  .Call(zoroze_searchNew, columns, coded, nlevels, y, threads, weights)
}

# searchCandidates(state, maxThresholds)
#   The candidates among the cases still in the tree: list(P, N, numeric,
#   coded). P and N count the known positives and negatives in the tree.
#   numeric and coded have one element per column (in column order), NULL
#   where the column is of the other kind.
#   numeric[[j]]: list(le, ge, tp, tn, colP, colN); one element of le, ge, tp,
#   tn per threshold between adjacent distinct values below < above of the
#   cases in the tree. The cue "x <= le" takes exactly the cases at or below
#   `below`, of which tp are known positives and tn known negatives; "x >= ge"
#   those at or above `above`, colP - tp and colN - tn, where colP and colN
#   count the known cases with a value. le == ge, strictly between below and
#   above, unless no double lies there. At most maxThresholds thresholds (Inf:
#   all), chosen as growTree() always has (see variableCandidates()).
#   coded[[j]]: list(tp, tn), vectors of length nlevels[j]. Every count is a
#   double: the plain count without weights, the weighted sum with them.
searchCandidates <- function(state, maxThresholds) {
  .Call(zoroze_searchCandidates, state, maxThresholds)
}

# searchTake(state, j, test, split, codes, commit, missing = FALSE)
#   The cases in the tree that a cue on column j takes: for a numeric column
#   those with x <test> split (test "<=", ">=" or "=="), for a coded one those
#   whose code is in `codes`; with missing = TRUE also those whose value is
#   missing (NA, NaN; an NA code). Returns the
#   double c(tp =, tn =, taken =): the (weighted) known positives and
#   negatives and the number of cases, cases of unknown class included.
#   With commit = TRUE those cases leave the tree.
searchTake <- function(state, j, test = "<=", split = NA_real_, codes = integer(),
                       commit = FALSE, missing = FALSE) {
  .Call(zoroze_searchTake, state, j, test, split, codes, commit, missing)
}

# searchMark(state), searchRestore(state, mark), searchForget(state, mark)
#   searchMark() remembers which cases are in the tree and returns the mark
#   (an integer, 1 for the first mark kept). searchRestore() puts those cases
#   back, keeps the mark (to go back to it again) and forgets later marks;
#   searchForget() forgets the mark and later ones without going back. A mark
#   costs a quarter byte a case; while one is kept, the first walk of a column
#   after cases left it keeps its order from before as well (4 bytes a case
#   with a value).
searchMark <- function(state) .Call(zoroze_searchMark, state)
searchRestore <- function(state, mark) invisible(.Call(zoroze_searchRestore, state, mark))
searchForget <- function(state, mark) invisible(.Call(zoroze_searchForget, state, mark))

# A test hook: the `asks`-th check for an interrupt of the next searches
# reports one, checks being made every `every` cases of work (0: as usual).
# searchInterruptHook(0, 0) turns it off.
searchInterruptHook <- function(asks, every = 0) {
  invisible(.Call(zoroze_searchInterruptHook, asks, every))
}

# levelSetCandidates(tp, tn, sets, known, minExit = 0, slope = NULL)
#   The level cues of coded predictors from their counts per level alone
#   (what the search or a database counted): tp and tn are lists with one
#   double vector per predictor, the known positives and negatives in the
#   tree at each code; sets[j] whether predictor j gets level sets besides
#   single levels; known the known cases in the tree (P + N); slope NULL or
#   c(a, b), a goal's value a * tp + b * tn of a cue of exit class 1 (-1 times
#   it for class 0) to find the sets that meet minExit. Returns
#   list(column, from, to, tp, tn, split, pool): per cue its predictor
#   (index into tp), the range from:to of its codes in pool, its counts and
#   its split. See src/level_sets_kernel.h for which cues, in which order.
levelSetCandidates <- function(tp, tn, sets, known, minExit = 0, slope = NULL) {
  .Call(zoroze_levelSetCandidates, tp, tn, sets, as.numeric(known), as.numeric(minExit), slope)
}

# Frees the memory of a search state now; the state cannot be used after.
searchFree <- function(state) {
  invisible(.Call(zoroze_searchFree, state))
}

# Prediction pass ------------------------------------------------------------
#
# predictExits(columns, cues, threads = 1L)
#   The exit level of each case: the position of the first cue that takes it,
#   0 when none does; an integer vector as long as the columns (all of one
#   length; at least one column). `cues` is a list of parallel vectors, one
#   element per cue in exit order:
#     kind:   "compare", "lookup" or "all" (character)
#     col:    the column it reads, an index into `columns` (integer; NA for "all")
#     test:   "<=", ">=" or "==" for "compare" (character; NA otherwise)
#     split:  the threshold for "compare" (double; NA otherwise)
#     lookup: for "lookup" a logical vector over the codes 1..length(lookup)
#             (list; NULL otherwise)
#     missing: optional; whether the cue takes a missing value (logical;
#             FALSE for every cue when absent)
#   "compare" tests a double, integer or logical column against split; a
#   missing value is taken only by a cue with `missing`. "lookup" reads an integer column of codes
#   (a factor, say) and takes a case when lookup[code] is TRUE; NA codes,
#   codes outside the table and NA table entries are not taken (NA codes
#   are by a cue with `missing`). A logical
#   column reads as the codes FALSE = 1, TRUE = 2. "all" takes every case.
predictExits <- function(columns, cues, threads = 1L) {
  .Call(zoroze_predictExits, columns, cues, threads)
}

# Builds the `cues` argument of predictExits(); arguments of length 1 are
# recycled to the longest.
exitCues <- function(kind, col = NA_integer_, test = NA_character_, split = NA_real_,
                     lookup = list(NULL), missing = FALSE) {
  L <- max(lengths(list(kind, col, test, split, lookup, missing)))
  if (!length(kind)) L <- 0L
  list(kind = rep_len(as.character(kind), L), col = rep_len(as.integer(col), L),
       test = rep_len(as.character(test), L), split = rep_len(as.double(split), L),
       lookup = rep_len(as.list(lookup), L), missing = rep_len(as.logical(missing), L))
}

# nativeFlags(column, kind, test, split, lookup, missing)
#   Which cases one cue takes, as predictExits() tests them: a logical vector
#   as long as `column`, never NA.
nativeFlags <- function(column, kind, test = NA_character_, split = NA_real_, lookup = NULL,
                        missing = FALSE) {
  .Call(zoroze_cueFlags, column, kind, test, split, lookup, missing)
}
