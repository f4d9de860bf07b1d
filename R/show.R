#' @include classes.R stats.R
NULL

# Printing trees, cues and criteria; the words themselves are in words.R.

className <- function(crit, pred) if (isTRUE(pred != 0)) crit@positive else crit@negative

# The class of the cases no cue takes: 1 with no cues or after a last cue of
# class 0, else 0, as the native evaluation counts them.
defaultPred <- function(cues) if (!length(cues) || cues[[length(cues)]]@pred == 0) 1 else 0

# A tree that always predicts one class: no cues (the positive class), or
# the one cue that takes every case (the negative class).
isConstantTree <- function(cues) {
  !length(cues) || (length(cues) == 1L && cues[[1L]]@kind == "constant")
}

# Cues that test a variable; the constant cue tests none.
realCues <- function(cues) cues[!vapply(cues, function(k) k@kind == "constant", logical(1))]

# The tree's own statistics, from the slots the native evaluation wrote. n,
# mcu and the costs count the same cases, those with a known class: the
# per-level tallies (classcounter) and the residual ones, so that no per-case
# vector is read.
treeStatistics <- function(tree) {
  cues <- tree@vostcues
  L <- if (isConstantTree(cues)) 0L else length(cues)
  atLevel <- knownAtExits(tree)
  n <- sum(atLevel)
  mcu <- if (n > 0) sum(atLevel * c(seq_len(length(atLevel) - 1L), L)) / n else NA_real_
  if (L == 0L && n > 0) mcu <- 0
  s <- outcomeStats(tree@endHi, tree@endFa, tree@endMi, tree@endCr, sens.w = tree@sens.w,
                    cost = tree@cost, mcu = mcu, nCues = L)
  s$cueCost <- if (s$n > 0) treePaid(tree) / s$n else NA_real_
  s$totalCost <- s$cost + s$cueCost
  s
}

# Known cases per exit: each level's, then the cases no cue took.
knownAtExits <- function(tree) {
  c(tree@classcounter, tree@restHi + tree@restFa + tree@restMi + tree@restCr)
}

# What the known cases paid for the cues they passed through: a case that
# leaves at level l paid for cues 1 to l, a case no cue took for them all.
treePaid <- function(tree) {
  cues <- tree@vostcues
  prices <- tree@cueCosts
  if (!length(prices) || isConstantTree(cues)) return(0)
  each <- unname(prices[vapply(cues, function(k) k@name, "")])
  each[is.na(each)] <- 0
  upTo <- cumsum(each)
  sum(knownAtExits(tree) * c(upTo, upTo[length(upTo)]))
}

#' Show trees, cues and criteria
#'
#' A tree prints as one line a level ("If glu >= 143.5, predict Yes"), then
#' the default class and its training statistics.
#'
#' @param object A `criterion`, `cue` or `fftree`.
#' @return `object`, invisibly.
#' @name show-methods
#' @aliases show,criterion-method show,cue-method show,fftree-method
#' @export
setMethod("show", "criterion", function(object) {
  y <- object@result
  cat(sprintf("Criterion '%s': %d cases, %d %s, %d %s, %d unknown\n", object@name, length(y),
              sum(y, na.rm = TRUE), object@positive, sum(!y, na.rm = TRUE), object@negative,
              sum(is.na(y))))
})

setMethod("show", "cue", function(object) {
  cat(sprintf("Cue: if %s, exit with class %s (takes %d of %d cases)\n", cueCondition(object),
              format(object@pred), sum(object@predicts), length(object@predicts)))
})

setMethod("show", "fftree", function(object) {
  crit <- object@criterion
  cues <- object@vostcues
  L <- length(realCues(cues))
  cat(sprintf("Fast-and-frugal tree for '%s' (positive class: %s), %d %s, %d cases\n",
              crit@name, crit@positive, L, if (L == 1L) "cue" else "cues", length(crit@result)))
  words <- treeSentences(object)
  if (isConstantTree(cues)) {
    cat(sprintf("  %s\n", words))
  } else {
    L <- length(cues)
    cat(sprintf("  %d. %s\n", seq_len(L), words[seq_len(L)]), sep = "")
    cat(sprintf("  %s\n", words[L + 1L]))
  }
  s <- treeStatistics(object)
  cat(sprintf("Training: bacc %.3f, sens %.3f, spec %.3f, acc %.3f, mcu %.2f\n",
              s$bacc, s$sens, s$spec, s$acc, s$mcu))
  invisible(object)
})
