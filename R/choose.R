#' @include family.R
NULL

# Choosing among candidate trees by their goal on cases they were not grown
# on: the training cases are split into stratified folds; trees are grown on
# all folds but one and scored on the one left out, and the counts of each
# candidate are pooled over the folds.

checkFolds <- function(folds, y) {
  if (!is.numeric(folds) || length(folds) != 1L || !is.finite(folds) || folds < 2 ||
      folds != floor(folds)) {
    stop("'folds' must be a whole number of at least 2", call. = FALSE)
  }
  fewest <- min(sum(y, na.rm = TRUE), sum(!y, na.rm = TRUE))
  if (folds > fewest) {
    stop(sprintf("'folds' (%s) must not exceed the cases of the smaller class (%d)",
                 format(as.vector(folds)), fewest), call. = FALSE)
  }
}

# A fold for each case, the classes spread evenly over the folds; cases of
# unknown class take part in growing only.
stratifiedFolds <- function(y, folds) {
  out <- rep(NA_integer_, length(y))
  for (cls in c(TRUE, FALSE)) {
    at <- which(y %in% cls)
    out[at] <- sample(rep_len(seq_len(folds), length(at)))
  }
  out
}

# The setup of growing on a subset of the training cases: the same options,
# with the default minExit for that subset.
subsetSetup <- function(setup, data, rows) {
  crit <- criterion(data[[setup$vars$response]], positive = setup$crit@positive,
                    name = setup$vars$response)
  setup$crit <- crit
  setup$y <- crit@result
  if (!is.null(setup$weights)) setup$weights <- setup$weights[rows]
  if (is.null(setup$minExitGiven)) setup$minExit <- defaultMinExit(sum(!is.na(crit@result)))
  setup
}

# Counts (hi, fa, mi, cr) of the known cases of truth `y` given predicted
# classes `cls` (1 or 0); with case weights `w`, the sums of their weights.
outcomeCounts <- function(y, cls, w = NULL) {
  if (is.null(w)) return(c(sum(y & cls == 1), sum(!y & cls == 1), sum(y & cls == 0), sum(!y & cls == 0)))
  c(sum(w[y & cls == 1]), sum(w[!y & cls == 1]), sum(w[y & cls == 0]), sum(w[!y & cls == 0]))
}

# The predicted class (1 or 0) of each case from its exit level under the
# first m of cues of classes `preds`: a case past cue m gets the default.
prefixClasses <- function(level, preds, m) {
  exited <- level >= 1L & level <= m
  c(1 - preds[m], preds)[ifelse(exited, level + 1L, 1L)]
}

# For each fold, the matrix that countsOf(sub, train, test, y, w) gives: the
# counts of the candidates grown on the other folds (setup `sub`, cases
# `train`) on the left-out cases `test` of truth `y` and weights `w` (NULL
# without weights), one row a candidate.
foldCounts <- function(setup, data, folds, countsOf) {
  fold <- stratifiedFolds(setup$y, folds)
  lapply(seq_len(folds), function(f) {
    inFold <- fold %in% f
    train <- data[!inFold, , drop = FALSE]
    countsOf(subsetSetup(setup, train, !inFold), train, data[inFold, , drop = FALSE],
             setup$y[inFold], setup$weights[inFold])
  })
}

# Counts of each prefix of `cues` (0 to L cues) on the cases of `data`; the
# prefix of 0 cues is the trivial tree of class `trivial`.
prefixCounts <- function(cues, trivial, data, y, w = NULL) {
  L <- length(cues)
  level <- if (L) cueExits(cues, data) else integer(nrow(data))
  known <- !is.na(y)
  level <- level[known]
  y <- y[known]
  if (!is.null(w)) w <- w[known]
  preds <- vapply(cues, function(k) k@pred, numeric(1))
  out <- matrix(0, L + 1L, 4L, dimnames = list(NULL, c("hi", "fa", "mi", "cr")))
  out[1L, ] <- outcomeCounts(y, rep(trivial, length(y)), w)
  for (m in seq_len(L)) out[m + 1L, ] <- outcomeCounts(y, prefixClasses(level, preds, m), w)
  out
}

# The number of cues (0 to maxCues) whose trees reach the best pooled goal
# on the left-out folds; of equal goals the fewer cues.
chooseCues <- function(setup, data, algorithm, folds) {
  perFold <- foldCounts(setup, data, folds, function(sub, train, test, y, w) {
    cues <- growCues(sub, train, algorithm)
    counts <- classCounts(sub$y, sub$weights)
    trivial <- trivialGoal(counts[[1L]], counts[[2L]], sub$score)$pred
    prefixCounts(cues, trivial, test, y, w)
  })
  # a tree that stopped early is its own longer prefixes; no fold's tree has
  # more than maxCues cues, and beyond the longest tree nothing changes
  rows <- max(vapply(perFold, nrow, integer(1)))
  total <- Reduce(`+`, lapply(perFold, function(counts) {
    counts[pmin(seq_len(rows), nrow(counts)), , drop = FALSE]
  }))
  value <- setup$score(total[, 1L], total[, 2L], total[, 3L], total[, 4L])
  which(value >= max(value) - tolerance)[1L] - 1L
}

# The counts of each pattern of exit classes of the family, pooled over the
# left-out folds: a matrix with a row per pattern that every fold's family
# has (named by the pattern) and the columns hi, fa, mi, cr.
familyFoldCounts <- function(setup, data, folds) {
  perFold <- foldCounts(setup, data, folds, function(sub, train, test, y, w) {
    fam <- familyLists(sub, train, once = FALSE, flags = FALSE, check = FALSE)
    if (is.null(fam)) fam <- list(lists = list(list()), patterns = 0L)
    known <- !is.na(y)
    wk <- if (is.null(w)) NULL else w[known]
    counts <- t(vapply(fam$lists, function(cues) {
      if (!length(cues)) {
        counts <- classCounts(sub$y, sub$weights)
        trivial <- trivialGoal(counts[[1L]], counts[[2L]], sub$score)$pred
        return(outcomeCounts(y[known], rep(trivial, sum(known)), wk))
      }
      preds <- vapply(cues, function(k) k@pred, numeric(1))
      outcomeCounts(y[known], prefixClasses(cueExits(cues, test)[known], preds, length(preds)), wk)
    }, numeric(4)))
    rownames(counts) <- fam$patterns
    counts
  })
  # patterns that every fold's family has
  total <- Reduce(function(a, b) {
    common <- intersect(rownames(a), rownames(b))
    a[common, , drop = FALSE] + b[common, , drop = FALSE]
  }, perFold)
  colnames(total) <- c("hi", "fa", "mi", "cr")
  total
}

# The family with the cross-validated figures of each tree's pattern
# (cv.sens, cv.spec, cv.bacc, cv.goal; NA for a pattern some fold's family
# lacked) and the best tree by cv.goal.
withFoldFigures <- function(fam, total, score, folds) {
  at <- match(as.character(fam$pattern), rownames(total))
  counts <- total[at, , drop = FALSE]
  hi <- counts[, "hi"]
  fa <- counts[, "fa"]
  mi <- counts[, "mi"]
  cr <- counts[, "cr"]
  fam$stats$cv.sens <- unname(hi / (hi + mi))
  fam$stats$cv.spec <- unname(cr / (cr + fa))
  fam$stats$cv.bacc <- (fam$stats$cv.sens + fam$stats$cv.spec) / 2
  goal <- rep(NA_real_, length(at))
  ok <- !is.na(at)
  if (any(ok)) goal[ok] <- score(hi[ok], fa[ok], mi[ok], cr[ok])
  fam$stats$cv.goal <- goal
  if (any(ok)) {
    key <- tieKey(goal)
    key[!ok] <- -Inf
    fam$best <- which(key == max(key))[1L]
  }
  fam$folds <- folds
  fam
}
