#' @include family.R
NULL

# Choosing among candidate trees by their goal on cases they were not grown
# on: the training cases are split into stratified folds; trees are grown on
# all folds but one and scored on the one left out, and the counts of each
# candidate are pooled over the folds.

checkFolds <- function(folds, y) {
  if (!is.numeric(folds) || length(folds) != 1L || is.na(folds) || folds < 2 ||
      folds != floor(folds)) {
    stop("'folds' must be a whole number of at least 2", call. = FALSE)
  }
  fewest <- min(sum(y, na.rm = TRUE), sum(!y, na.rm = TRUE))
  if (folds > fewest) {
    stop(sprintf("'folds' (%d) must not exceed the cases of the smaller class (%d)", folds, fewest),
         call. = FALSE)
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
subsetSetup <- function(setup, data) {
  y <- setup$crit@result
  crit <- criterion(data[[setup$vars$response]], positive = setup$crit@positive,
                    name = setup$vars$response)
  setup$crit <- crit
  setup$y <- crit@result
  if (is.null(setup$minExitGiven)) setup$minExit <- defaultMinExit(sum(!is.na(crit@result)))
  setup
}

# Counts (hi, fa, mi, cr) of each prefix of `cues` (0 to L cues) on the
# cases of `data`; the prefix of 0 cues is the trivial tree `trivial`.
prefixCounts <- function(cues, trivial, data, y) {
  L <- length(cues)
  level <- if (L) cueExits(cues, data) else integer(nrow(data))
  known <- !is.na(y)
  level <- level[known]
  y <- y[known]
  preds <- vapply(cues, function(k) k@pred, numeric(1))
  out <- matrix(0, L + 1L, 4L, dimnames = list(NULL, c("hi", "fa", "mi", "cr")))
  for (m in 0:L) {
    cls <- if (m == 0L) {
      rep(trivial, length(y))
    } else {
      exited <- level >= 1L & level <= m
      c(1 - preds[m], preds)[ifelse(exited, level + 1L, 1L)]
    }
    out[m + 1L, ] <- c(sum(y & cls == 1), sum(!y & cls == 1), sum(y & cls == 0), sum(!y & cls == 0))
  }
  out
}

# The number of cues (0 to maxCues) whose trees reach the best pooled goal
# on the left-out folds; of equal goals the fewer cues.
chooseCues <- function(setup, data, algorithm, folds) {
  fold <- stratifiedFolds(setup$y, folds)
  total <- matrix(0, setup$maxCues + 1L, 4L)
  for (f in seq_len(folds)) {
    inFold <- fold %in% f
    train <- data[!inFold, , drop = FALSE]
    test <- data[inFold, , drop = FALSE]
    sub <- subsetSetup(setup, train)
    cues <- growCues(sub, train, algorithm)
    trivial <- trivialGoal(sum(sub$y, na.rm = TRUE), sum(!sub$y, na.rm = TRUE), sub$score)$pred
    counts <- prefixCounts(cues, trivial, test, setup$y[inFold])
    # a tree that stopped early is its own longer prefixes
    counts <- counts[pmin(seq_len(setup$maxCues + 1L), nrow(counts)), , drop = FALSE]
    total <- total + counts
  }
  value <- setup$score(total[, 1L], total[, 2L], total[, 3L], total[, 4L])
  which(value >= max(value) - tolerance)[1L] - 1L
}

# The pattern of exit classes whose family trees reach the best pooled goal
# on the left-out folds.
chooseFamilyPattern <- function(setup, data, folds) {
  fold <- stratifiedFolds(setup$y, folds)
  total <- NULL
  for (f in seq_len(folds)) {
    inFold <- fold %in% f
    train <- data[!inFold, , drop = FALSE]
    test <- data[inFold, , drop = FALSE]
    sub <- subsetSetup(setup, train)
    fam <- familyCueLists(rankedCuePairs(sub, train))
    y <- setup$y[inFold]
    known <- !is.na(y)
    counts <- t(vapply(fam$lists, function(cues) {
      level <- cueExits(cues, test)[known]
      preds <- vapply(cues, function(k) k@pred, numeric(1))
      cls <- c(1 - preds[length(preds)], preds)[level + 1L]
      yy <- y[known]
      c(sum(yy & cls == 1), sum(!yy & cls == 1), sum(yy & cls == 0), sum(!yy & cls == 0))
    }, numeric(4)))
    rownames(counts) <- fam$patterns
    if (is.null(total)) {
      total <- counts
    } else {
      common <- intersect(rownames(total), rownames(counts))
      total <- total[common, , drop = FALSE] + counts[common, , drop = FALSE]
    }
  }
  value <- setup$score(total[, 1L], total[, 2L], total[, 3L], total[, 4L])
  as.integer(rownames(total)[which.max(value)])
}
