#' @include show.R
NULL

#' Summary of a fast-and-frugal tree
#'
#' @param object An `fftree`.
#' @param x A `summary.fftree`.
#' @param digits Decimals to print.
#' @param ... Unused: `print()` names any argument given here in an error.
#' @return A `summary.fftree`: a list with `levels`, a data frame with one row
#'   per level (the cue in words, its exit class, the cases of known class it
#'   took and their hits, false alarms, misses and correct rejections, so
#'   that `cases` is `hi + fa + mi + cr`) and a last row for the cases no cue
#'   took; a tree without a real cue ("Always predict
#'   Yes") has one row, cue `"always"`, that takes every case. `stats` is a
#'   one-row data frame with `n`, `hi`,
#'   `fa`, `mi`, `cr`, `sens`, `spec`, `far`, `ppv`, `npv`, `acc`, `bacc`,
#'   `wacc`, `dprime`, `cost` (the mean cost of the outcomes per case),
#'   `mcu` (mean cues used per case: a case that leaves at level l used l
#'   cues, a case no cue took all of them, a tree that always predicts one
#'   class none), `pci` (1 - mcu / number of cues), `cueCost` (the mean cost
#'   per case of the cues passed through, with the tree's `cueCosts`) and
#'   `totalCost` (`cost` + `cueCost`). Every count (the levels' `cases`,
#'   `hi`, `fa`, `mi`, `cr` and `w.cases`, and `n`), `mcu` and the costs
#'   count the same cases: those whose class is known; a case of unknown
#'   class is in no figure. Every figure comes from the counts the native evaluation
#'   stored in the tree. `scoredOn` says which cases they are:
#'   `"training"`, or the data of [scoreTree()] or [readTree()].
#'
#'   A tree with case weights (its `weights` slot) also has the weighted
#'   counts: `levels` gets `w.cases` (the summed weight of the known cases a
#'   level took), `w.hi`, `w.fa`, `w.mi` and `w.cr`, and `stats` gets `w.n`,
#'   `w.hi`, `w.fa`, `w.mi` and `w.cr` beside the unweighted `n`, `hi`, `fa`,
#'   `mi` and `cr`, which still count cases. Every other figure (`sens` to
#'   `totalCost`) is then computed from the weighted counts, as the goal of
#'   growing is: rates are shares of weight, `cost`, `mcu` and `cueCost` means
#'   per unit of weight.
#'
#'   Printed, the statistics are headed by the data they are on ("On the
#'   training data:", "On MASS::Pima.te:"), and say when they are weighted.
#'   A long set of levels is printed cut to its first levels ("id is a1 or
#'   a2 ... (+994 more)"); the `cue` column holds it so too, and
#'   [describeTree()] writes it in full.
#' @examples
#' s <- summary(growTree(type ~ ., MASS::Pima.tr))
#' s$stats$bacc
#' s
#' @export
summary.fftree <- function(object, ...) {
  onNew <- "For new cases: summary(scoreTree(tree, newdata))"
  checkDots(..., fun = "summary", advice = c(newdata = onNew, new_data = onNew))
  checkStatsOfCues(object)
  crit <- object@criterion
  cues <- object@vostcues
  L <- length(cues)
  weighted <- hasWeights(object)
  # each exit's class: its weighted positives are hits or misses by it
  pred <- c(vapply(cues, function(k) k@pred, 0), defaultPred(cues))
  levels <- data.frame(
    level = c(seq_len(L), NA),
    cue = c(vapply(cues, cueCondition, "", short = TRUE), "otherwise"),
    exit = vapply(pred, function(p) className(crit, p), ""),
    cases = exitSizes(object),
    hi = c(object@resHi, object@restHi), fa = c(object@resFa, object@restFa),
    mi = c(object@resMi, object@restMi), cr = c(object@resCr, object@restCr),
    stringsAsFactors = FALSE
  )
  if (weighted) {
    ex <- exitCounts(object)
    levels$w.cases <- unname(ex[, "pos"] + ex[, "neg"])
    levels$w.hi <- unname(ifelse(pred == 1, ex[, "pos"], 0))
    levels$w.fa <- unname(ifelse(pred == 1, ex[, "neg"], 0))
    levels$w.mi <- unname(ifelse(pred == 0, ex[, "pos"], 0))
    levels$w.cr <- unname(ifelse(pred == 0, ex[, "neg"], 0))
  }
  if (isConstantTree(cues)) {
    # one row: the class it always predicts, for every case
    counts <- colSums(levels[, -(1:3), drop = FALSE])
    levels <- data.frame(level = NA_integer_, cue = "always",
                         exit = className(crit, constantPred(cues)), as.list(counts),
                         stringsAsFactors = FALSE)
    levels$cases <- as.integer(levels$cases)
  }
  structure(list(levels = levels, stats = weightedStatistics(object), response = crit@name,
                 positive = crit@positive, goal = object@goal, scoredOn = scoredOn(object),
                 weighted = weighted),
            class = "summary.fftree")
}

# The cases of known class that left the tree at each level, then those no
# cue took: the cases that hi, fa, mi and cr count (a case of unknown class
# is in no figure).
exitSizes <- function(tree) {
  sizes <- knownAtExits(tree)
  if (length(tree@predictedBy)) as.integer(sizes) else sizes
}

# Whether a tree's statistics are weighted: it has a weight for each of its
# cases, or the sums of weights per exit of a weighted database table.
hasWeights <- function(tree) {
  if (!is.null(attr(tree, "exitWeights"))) return(TRUE)
  w <- tree@weights
  length(w) > 0L && length(w) == length(tree@criterion@result)
}

# The statistics that summary() and show() give: treeStatistics() for a tree
# without weights; with weights the unweighted counts (n, hi, ...), then the
# weighted ones (w.n, w.hi, ...) and every other figure from the weighted.
# The weighed known positives and negatives at each exit of a tree (the
# default exit last), each exit's class, the number of cues and the mean
# number of cues a weighed known case passes through.
weightedExits <- function(tree) {
  cues <- tree@vostcues
  L <- if (isConstantTree(cues)) 0L else length(cues)
  ex <- exitCounts(tree)
  pos <- unname(ex[, "pos"])
  neg <- unname(ex[, "neg"])
  atExits <- pos + neg
  wn <- sum(atExits)
  used <- c(seq_len(length(atExits) - 1L), L)
  mcu <- if (L == 0L && wn > 0) 0 else if (wn > 0) sum(atExits * used) / wn else NA_real_
  list(pos = pos, neg = neg, pred = c(vapply(cues, function(k) k@pred, 0), defaultPred(cues)),
       cues = L, mcu = mcu)
}

weightedStatistics <- function(tree) {
  plain <- treeStatistics(tree)
  if (!hasWeights(tree)) return(plain)
  w <- weightedExits(tree)
  pos <- w$pos
  neg <- w$neg
  pred <- w$pred
  wn <- sum(pos + neg)
  s <- outcomeStats(sum(pos[pred == 1]), sum(neg[pred == 1]), sum(pos[pred == 0]),
                    sum(neg[pred == 0]), sens.w = tree@sens.w, cost = tree@cost, mcu = w$mcu,
                    nCues = w$cues)
  s$cueCost <- if (wn > 0) treePaid(tree, pos + neg) / wn else NA_real_
  s$totalCost <- s$cost + s$cueCost
  counts <- c("n", "hi", "fa", "mi", "cr")
  names(s)[match(counts, names(s))] <- paste0("w.", counts)
  cbind(plain[counts], s)
}

# A table's numbers as text, rounded to `digits` decimals and never in
# scientific notation, so that large counts print as counts.
tableWords <- function(df, digits) {
  num <- vapply(df, is.numeric, logical(1))
  df[num] <- lapply(df[num], function(v) {
    out <- format(round(v, digits), scientific = FALSE, digits = 15L, trim = TRUE,
                  drop0trailing = TRUE)
    out[is.na(v)] <- "NA"
    out
  })
  df
}

#' @rdname summary.fftree
#' @export
print.summary.fftree <- function(x, digits = 3, ...) {
  checkNoOther(...)
  digits <- checkDigits(digits)
  cat(sprintf("Fast-and-frugal tree for '%s' (positive class: %s)\n\n", x$response, x$positive))
  lv <- x$levels
  lv$level <- ifelse(is.na(lv$level), "", lv$level)
  print(tableWords(lv, digits), row.names = FALSE)
  on <- if (is.null(x$scoredOn)) "training" else x$scoredOn
  cat(sprintf("\n%s%s:\n", if (on == "training") "On the training data" else paste("On", on),
              if (isTRUE(x$weighted)) ", weighted (n, hi, fa, mi, cr count cases)" else ""))
  print(tableWords(x$stats, digits), row.names = FALSE)
  invisible(x)
}
