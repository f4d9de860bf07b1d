#' @include classes.R stats.R
NULL

# Words for cues and classes, shared by show(), summary() and plot().

className <- function(crit, pred) if (isTRUE(pred != 0)) crit@positive else crit@negative

defaultPred <- function(cues) if (!length(cues) || cues[[length(cues)]]@pred == 0) 1 else 0

formatSplit <- function(cue) {
  if (cue@kind == "numeric") format(cue@split, digits = 6) else cue@label
}

cueCondition <- function(cue) paste(cue@name, cue@test, formatSplit(cue))

cueSentence <- function(cue, crit) {
  sprintf("If %s, predict %s", cueCondition(cue), className(crit, cue@pred))
}

# The tree's own statistics, from the slots the native evaluation wrote.
treeStatistics <- function(tree) {
  L <- length(tree@vostcues)
  used <- tree@predictedBy
  used[used == 0] <- L
  outcomeStats(tree@endHi, tree@endFa, tree@endMi, tree@endCr, sens.w = tree@sens.w,
               cost = tree@cost, mcu = if (length(used)) mean(used) else NA_real_, nCues = L)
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
              sum(y %in% TRUE), object@positive, sum(y %in% FALSE), object@negative,
              sum(is.na(y))))
})

setMethod("show", "cue", function(object) {
  cat(sprintf("Cue: if %s, exit with class %s (takes %d of %d cases)\n", cueCondition(object),
              format(object@pred), sum(object@predicts), length(object@predicts)))
})

setMethod("show", "fftree", function(object) {
  crit <- object@criterion
  cues <- object@vostcues
  cat(sprintf("Fast-and-frugal tree for '%s' (positive class: %s), %d cues, %d cases\n",
              crit@name, crit@positive, length(cues), length(crit@result)))
  for (i in seq_along(cues)) cat(sprintf("  %d. %s\n", i, cueSentence(cues[[i]], crit)))
  cat(sprintf("  %s, predict %s\n", if (length(cues)) "Otherwise" else "Always",
              className(crit, defaultPred(cues))))
  s <- treeStatistics(object)
  cat(sprintf("Training: bacc %.3f, sens %.3f, spec %.3f, acc %.3f, mcu %.2f\n",
              s$bacc, s$sens, s$spec, s$acc, s$mcu))
  invisible(object)
})
