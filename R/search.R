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
