#' @include classes.R
NULL

# Case weights of a tree's training cases. A tree without weights (the slot
# is empty) counts every case once; the native evaluation's per-level counts
# are then the weighted counts too. With weights, the counts that growing,
# summaries and probabilities use are sums of the weights of the known cases.

# Per exit (the levels 1..L in order, then the cases no cue took), the
# weighted known positives (`pos`) and negatives (`neg`): a matrix of L + 1
# rows.
exitCounts <- function(tree) {
  # a tree grown on a weighted database table keeps its sums, not its cases
  table <- attr(tree, "exitWeights")
  if (!is.null(table)) return(table)
  w <- tree@weights
  if (!length(w)) {
    return(cbind(pos = c(tree@resHi + tree@resMi, tree@restHi + tree@restMi),
                 neg = c(tree@resFa + tree@resCr, tree@restFa + tree@restCr)))
  }
  y <- tree@criterion@result
  L <- length(tree@vostcues)
  exit <- as.integer(tree@predictedBy)
  exit[exit == 0L] <- L + 1L
  known <- !is.na(y)
  sums <- function(take) {
    out <- rowsum(w[take], exit[take], reorder = TRUE)
    v <- numeric(L + 1L)
    v[as.integer(rownames(out))] <- out[, 1L]
    v
  }
  cbind(pos = sums(known & y), neg = sums(known & !y))
}
