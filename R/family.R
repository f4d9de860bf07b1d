#' @include grow.R
NULL

#' A family of fast-and-frugal trees along the sensitivity and specificity
#' trade-off
#'
#' The predictors are ranked by the goal of their best single cue on all
#' training cases, and the best cues of the first `maxCues` predictors make
#' the trees: one tree for every pattern of exit classes of the first
#' `maxCues - 1` cues (each cue exits to the positive class, or, as its
#' complement, to the negative class), the last cue exiting to the positive
#' class and its complement to the default. So `maxCues` cues give
#' `2^(maxCues - 1)` trees, from trees that exit to the negative class
#' early (specific) to trees that exit to the positive class early
#' (sensitive). Each is scored by the native evaluation.
#'
#' @inheritParams growTree
#' @param folds `NULL`, or a number of folds (at least 2) to choose the best
#'   tree by its cross-validated goal rather than by its training goal: the
#'   family is grown on all folds but one and its trees scored on the one
#'   left out, the counts pooled over the folds per pattern of exit classes.
#'   The folds are stratified by class and drawn with R's random number
#'   generator (use [set.seed()] for a repeatable choice).
#' @return An `fftrees` object: a list with `trees` (the scored `fftree`
#'   objects, from the most specific to the most sensitive), `stats` (a data
#'   frame, one row per tree: `tree`, `sens`, `spec`, `bacc`, `acc`, `mcu`,
#'   `goal` (the goal's value) and the counts `hi`, `fa`, `mi`, `cr`),
#'   `best` (the number of the best tree for the goal), `goal` (the goal's
#'   name) and `criterion`. `x[[i]]` is tree `i`, `summary(x)` the table,
#'   `plot(x)` the trees in ROC space.
#' @examples
#' fam <- growTrees(type ~ ., MASS::Pima.tr, positive = "Yes", maxCues = 3)
#' fam
#' fam[[fam$best]]
#' summary(fam)
#' @export
growTrees <- function(formula, data, maxCues = 4,
                      goal = c("bacc", "acc", "wacc", "cost", "dprime"), sens.w = 0.5,
                      cost = defaultCost, positive = NULL, maxThresholds = 256,
                      minExit = NULL, levelSets = TRUE, cueCosts = NULL, folds = NULL) {
  call <- match.call()
  if (inherits(data, "tbl_sql")) return(growTreesTable(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds, minExit, levelSets, cueCosts, folds, call = call))
  setup <- growingSetup(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                        minExit, levelSets, cueCosts)
  if (!is.null(folds)) checkFolds(folds, setup$y)
  fam <- familyTrees(setup, data, call)
  if (!is.null(folds) && length(fam$trees) > 1L) {
    fam$best <- match(chooseFamilyPattern(setup, data, folds), fam$pattern)
  }
  fam$pattern <- NULL
  fam
}

# The ranked cues of the family: for each of the best predictors the cue
# that exits to the positive class and its complement, which exits to the
# negative class.
rankedCuePairs <- function(setup, data) {
  space <- searchSpace(data, setup$vars$predictors, setup$y, setup$cueCosts)
  on.exit(searchFree(space$state))
  found <- collectCandidates(space, setup$maxThresholds, setup$levelSets)
  ranked <- rankCandidates(found, noneDone, setup$score, setup$minExit, space)
  if (is.null(ranked)) return(list())
  owner <- space$owner[found$cand$column[ranked$row]]
  first <- which(!duplicated(owner))
  first <- first[seq_len(min(length(first), setup$maxCues))]
  lapply(first, function(i) {
    k <- candidateAt(found, ranked, i, space)
    other <- complementCandidate(k, found, ranked$row[i], space)
    one <- candidateToCue(k, space, data)
    two <- candidateToCue(other, space, data)
    if (k$pred == 1) list(positive = one, negative = two) else list(positive = two, negative = one)
  })
}

# The cue that takes what a candidate leaves (of the cases with a known
# value), with the other exit class.
complementCandidate <- function(k, found, row, space) {
  other <- k
  other$pred <- 1 - k$pred
  mate <- found$cand$mate[row]
  if (!is.na(mate)) {
    other$test <- found$cand$test[mate]
    other$split <- found$cand$split[mate]
    info <- space$info[[space$owner[k$column]]]
    if (info$kind == "ordered") {
      other$split <- orderedSplit(if (other$test == "<=") k$split - 1 else k$split + 1,
                                  other$test, info$levels)
    }
  } else {
    levels <- seq_along(space$info[[space$owner[k$column]]]$levels)
    other$codes <- setdiff(levels, k$codes)
    other$test <- "=="
  }
  other
}

# Cue lists of the family, one per pattern of exit classes: bit i - 1 of
# the pattern set means cue i exits to the positive class.
familyCueLists <- function(pairs) {
  L <- length(pairs)
  if (!L) return(list())
  patterns <- seq_len(2^(L - 1L)) - 1L
  lists <- lapply(patterns, function(p) {
    lapply(seq_len(L), function(i) {
      if (i == L || bitwAnd(p, bitwShiftL(1L, i - 1L)) != 0L) pairs[[i]]$positive else pairs[[i]]$negative
    })
  })
  list(patterns = patterns, lists = lists)
}

familyTrees <- function(setup, data, call) {
  pairs <- rankedCuePairs(setup, data)
  fam <- familyCueLists(pairs)
  if (!length(fam$lists)) {
    trees <- list(treeFromCues(setup, list(), "family", call))
    patterns <- 0L
  } else {
    trees <- lapply(fam$lists, function(cues) treeFromCues(setup, cues, "family", call))
    patterns <- fam$patterns
  }
  stats <- familyStats(trees, setup$score)
  ord <- order(-stats$spec, stats$sens)
  stats <- stats[ord, , drop = FALSE]
  stats$tree <- seq_len(nrow(stats))
  rownames(stats) <- NULL
  structure(list(trees = trees[ord], stats = stats, best = which.max(stats$goal),
                 goal = trees[[1L]]@goal, criterion = setup$crit, pattern = patterns[ord]),
            class = "fftrees")
}

familyStats <- function(trees, score) {
  rows <- lapply(trees, function(t) {
    s <- treeStatistics(t)
    data.frame(tree = NA_integer_, sens = s$sens, spec = s$spec, bacc = s$bacc, acc = s$acc,
               mcu = s$mcu, goal = score(s$hi, s$fa, s$mi, s$cr, treePaid(t)),
               hi = s$hi, fa = s$fa, mi = s$mi, cr = s$cr)
  })
  do.call(rbind, rows)
}

#' @rdname growTrees
#' @param x An `fftrees` object.
#' @param i The number of a tree.
#' @param ... Unused.
#' @export
`[[.fftrees` <- function(x, i, ...) {
  trees <- unclass(x)$trees
  if (!is.numeric(i) || length(i) != 1L || is.na(i) || i < 1 || i > length(trees) ||
      i != floor(i)) {
    stop(sprintf("there are %d trees: 'i' must be a whole number from 1 to %d", length(trees),
                 length(trees)), call. = FALSE)
  }
  trees[[i]]
}

#' @rdname growTrees
#' @export
print.fftrees <- function(x, ...) {
  crit <- x$criterion
  s <- x$stats
  cat(sprintf("%d fast-and-frugal trees for '%s' (positive class: %s), goal %s\n", nrow(s),
              crit@name, crit@positive, x$goal))
  shown <- data.frame(tree = s$tree, sens = round(s$sens, 3), spec = round(s$spec, 3),
                      bacc = round(s$bacc, 3), mcu = round(s$mcu, 2), goal = signif(s$goal, 4),
                      best = ifelse(s$tree == x$best, "*", ""))
  names(shown)[7] <- ""
  print(shown, row.names = FALSE)
  cat(sprintf("Best for the goal: tree %d\n", x$best))
  invisible(x)
}

#' @rdname growTrees
#' @param object An `fftrees` object.
#' @export
summary.fftrees <- function(object, ...) object$stats

