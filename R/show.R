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

# The class a tree without a real cue always predicts.
constantPred <- function(cues) if (length(cues)) cues[[1L]]@pred else 1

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
# `atExits` may be weighted.
treePaid <- function(tree, atExits = knownAtExits(tree)) {
  cues <- tree@vostcues
  prices <- tree@cueCosts
  if (!length(prices) || isConstantTree(cues)) return(0)
  each <- unname(prices[vapply(cues, function(k) k@name, "")])
  each[is.na(each)] <- 0
  upTo <- cumsum(each)
  sum(atExits * c(upTo, upTo[length(upTo)]))
}

# Which cases a tree's statistics are on: "training", or the data it was
# scored on; a tree saved before trees kept this was scored on training.
scoredOn <- function(tree) {
  on <- if (methods::.hasSlot(tree, "scoredOn")) tree@scoredOn else character()
  if (length(on) != 1L || is.na(on) || !nzchar(on)) "training" else on
}

# The data argument of a call in words, for `scoredOn`: as written when
# that is short ("MASS::Pima.te", "d[d$age > 30, ]"), else "new data".
dataLabel <- function(expr) {
  text <- paste(deparse(expr, width.cutoff = 500L), collapse = " ")
  if (nchar(text) > 40L || !nzchar(text)) return("new data")
  # data that happens to be named "training" is not the training data
  if (text == "training") "`training`" else text
}

# "Training" or "On MASS::Pima.te", the start of the figures' line.
scoredWords <- function(tree) {
  on <- scoredOn(tree)
  if (on == "training") "Training" else paste("On", on)
}

# A count in digits, however large ("100000", not "1e+05").
countWords <- function(x) format(x, scientific = FALSE, trim = TRUE)

# Figures with `digits` decimals; a figure that cannot be had (a rate of no
# cases) as NA.
figureWords <- function(x, digits) {
  out <- formatC(x, format = "f", digits = digits)
  out[is.na(x)] <- "NA"
  out
}

checkDigits <- function(digits) {
  if (!is.numeric(digits) || length(digits) != 1L || is.na(digits) || digits < 0 ||
      digits != floor(digits)) {
    stop("'digits' must be a whole number of at least 0", call. = FALSE)
  }
  as.integer(digits)
}

# print() takes no other arguments than its own: a misspelt one
# (`digit = 2`) is an error that names it, not silently ignored.
checkNoOther <- function(...) {
  n <- ...length()
  if (!n) return(invisible())
  given <- names(list(...))
  if (is.null(given)) given <- character(n)
  words <- ifelse(nzchar(given), sprintf("'%s'", given), "an unnamed argument")
  stop(sprintf("print() takes 'x' and 'digits', not %s", paste(unique(words), collapse = ", ")),
       call. = FALSE)
}

#' Print trees, cues and criteria
#'
#' A tree prints as one line a level ("If glu >= 143.5, predict Yes"), then
#' the default class and its statistics: "Training: bacc ..." on the
#' training data, "On MASS::Pima.te: bacc ..." on the data of
#' [scoreTree()] or [readTree()]; for a tree with case weights, from the
#' weighted counts ("Training, weighted: ..."). A long set of levels is cut
#' to its first levels and the number of the others ("... (+994 more)");
#' [describeTree()] writes it in full. `show()` (what R calls to print an
#' object at the prompt) prints the same with the default `digits`.
#'
#' A tree whose statistics are not of its own cues (scored against another
#' cue list by [updateDravo2()], or with its cues changed since) prints its
#' cues and no figures; [summary()][summary.fftree], `as.data.frame()`,
#' `plot()`, broom's `glance()`, `partykit::as.party()` and `predict()`
#' (without new data, or for probabilities, which come from the training
#' counts) refuse it.
#' `updateDravo(tree)` scores its own cues.
#'
#' @param x,object A `criterion`, `cue` or `fftree`.
#' @param digits Decimals of the tree's figures (bacc, sens, spec, acc; mcu
#'   has one fewer). A cue and a criterion print counts only, which `digits`
#'   leaves as they are.
#' @param ... No other argument is taken: one given is an error that names it.
#' @return The object, invisibly.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' print(tree, digits = 2)
#' scoreTree(tree, MASS::Pima.te)
#' @name print-methods
#' @aliases show-methods show,criterion-method show,cue-method show,fftree-method
NULL

#' @rdname print-methods
#' @export
print.criterion <- function(x, digits = 3, ...) {
  checkNoOther(...)
  checkDigits(digits)
  y <- x@result
  cat(sprintf("Criterion '%s': %s cases, %s %s, %s %s, %s unknown\n", x@name, countWords(length(y)),
              countWords(sum(y, na.rm = TRUE)), x@positive, countWords(sum(!y, na.rm = TRUE)),
              x@negative, countWords(sum(is.na(y)))))
  invisible(x)
}

#' @rdname print-methods
#' @export
print.cue <- function(x, digits = 3, ...) {
  checkNoOther(...)
  checkDigits(digits)
  cat(sprintf("Cue: if %s, exit with class %s (takes %s of %s cases)\n",
              cueCondition(x, short = TRUE), format(x@pred), countWords(sum(cueTakes(x))),
              countWords(length(x@predicts))))
  invisible(x)
}

#' @rdname print-methods
#' @export
print.fftree <- function(x, digits = 3, ...) {
  checkNoOther(...)
  digits <- checkDigits(digits)
  crit <- x@criterion
  cues <- x@vostcues
  L <- length(realCues(cues))
  cat(sprintf("Fast-and-frugal tree for '%s' (positive class: %s), %d %s, %s cases\n",
              crit@name, crit@positive, L, if (L == 1L) "cue" else "cues",
              countWords(if (length(crit@result)) length(crit@result) else sum(exitSizes(x)))))
  words <- treeSentences(x, short = TRUE)
  if (isConstantTree(cues)) {
    cat(sprintf("  %s\n", words))
  } else {
    L <- length(cues)
    cat(sprintf("  %d. %s\n", seq_len(L), words[seq_len(L)]), sep = "")
    cat(sprintf("  %s\n", words[L + 1L]))
  }
  mismatch <- statsMismatch(x)
  if (!is.null(mismatch)) {
    cat(strwrap(paste0("No figures: ", mismatch, "."), indent = 2L, exdent = 4L), sep = "\n")
    return(invisible(x))
  }
  s <- weightedStatistics(x)
  f <- function(v) figureWords(v, digits)
  cat(sprintf("%s%s: bacc %s, sens %s, spec %s, acc %s, mcu %s\n", scoredWords(x),
              if (hasWeights(x)) ", weighted" else "", f(s$bacc), f(s$sens), f(s$spec),
              f(s$acc), figureWords(s$mcu, max(digits - 1L, 0L))))
  invisible(x)
}

#' @rdname print-methods
#' @export
setMethod("show", "criterion", function(object) print.criterion(object))

#' @rdname print-methods
#' @export
setMethod("show", "cue", function(object) print.cue(object))

#' @rdname print-methods
#' @export
setMethod("show", "fftree", function(object) print.fftree(object))
