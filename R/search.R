# Internal wrappers around the native candidate search and prediction pass,
# for growTree() and predict(). Not exported.
#
# A search state holds the cases of one growTree() call: the predictors (read
# in place, never copied), the response and which cases are still in the
# tree. Every numeric predictor is sorted once, in searchNew().
#
# searchNew(columns, coded, nlevels, y, threads = 1L)
#   columns: list of predictor vectors of one length n. coded[j] FALSE: a
#   double or integer vector (NA and NaN missing, -Inf and Inf ordinary);
#   coded[j] TRUE: integer codes 1..nlevels[j] or NA. y: logical of length n,
#   NA for a case of unknown class (it can be taken but counts in no tally).
#   Returns an external pointer of class "zorozeSearch"; its memory goes when
#   it is collected or by searchFree().
searchNew <- function(columns, coded, nlevels, y, threads = 1L) {
  .Call(zoroze_searchNew, columns, coded, nlevels, y, threads)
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
#   coded[[j]]: list(tp, tn), integer vectors of length nlevels[j].
searchCandidates <- function(state, maxThresholds) {
  .Call(zoroze_searchCandidates, state, maxThresholds)
}

# searchTake(state, j, test, split, codes, commit)
#   The cases in the tree that a cue on column j takes: for a numeric column
#   those with x <test> split (test "<=", ">=" or "=="), for a coded one those
#   whose code is in `codes`. Missing values are never taken. Returns the
#   integer c(tp =, tn =, taken =); taken also counts cases of unknown class.
#   With commit = TRUE those cases leave the tree.
searchTake <- function(state, j, test = "<=", split = NA_real_, codes = integer(),
                       commit = FALSE) {
  .Call(zoroze_searchTake, state, j, test, split, codes, commit)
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
#   "compare" tests a double, integer or logical column against split; a
#   missing value is never taken. "lookup" reads an integer column of codes
#   (a factor, say) and takes a case when lookup[code] is TRUE; NA codes,
#   codes outside the table and NA table entries are not taken. A logical
#   column reads as the codes FALSE = 1, TRUE = 2. "all" takes every case.
predictExits <- function(columns, cues, threads = 1L) {
  .Call(zoroze_predictExits, columns, cues, threads)
}

# Builds the `cues` argument of predictExits(); arguments of length 1 are
# recycled to the longest.
exitCues <- function(kind, col = NA_integer_, test = NA_character_, split = NA_real_,
                     lookup = list(NULL)) {
  L <- max(lengths(list(kind, col, test, split, lookup)))
  if (!length(kind)) L <- 0L
  list(kind = rep_len(as.character(kind), L), col = rep_len(as.integer(col), L),
       test = rep_len(as.character(test), L), split = rep_len(as.double(split), L),
       lookup = rep_len(as.list(lookup), L))
}

# nativeFlags(column, kind, test, split, lookup)
#   Which cases one cue takes, as predictExits() tests them: a logical vector
#   as long as `column`, never NA.
nativeFlags <- function(column, kind, test = NA_character_, split = NA_real_, lookup = NULL) {
  .Call(zoroze_cueFlags, column, kind, test, split, lookup)
}
