#' @include show.R
NULL

#' Summary of a fast-and-frugal tree
#'
#' @param object An `fftree`.
#' @param x A `summary.fftree`.
#' @param digits Digits to print.
#' @param ... Unused.
#' @return A `summary.fftree`: a list with `levels`, a data frame with one row
#'   per level (the cue in words, its exit class, the cases it took and their
#'   hits, false alarms, misses and correct rejections) and a last row for
#'   the cases no cue took; and `stats`, a one-row data frame with `n`, `hi`,
#'   `fa`, `mi`, `cr`, `sens`, `spec`, `far`, `ppv`, `npv`, `acc`, `bacc`,
#'   `wacc`, `dprime`, `cost` (the mean cost of the outcomes per case),
#'   `mcu` (mean cues used per case: a case that leaves at level l used l
#'   cues, a case no cue took all of them, a tree that always predicts one
#'   class none), `pci` (1 - mcu / number of cues), `cueCost` (the mean cost
#'   per case of the cues passed through, with the tree's `cueCosts`) and
#'   `totalCost` (`cost` + `cueCost`). `n`, `mcu` and the costs count the
#'   same cases: those whose class is known; a case of unknown class is in
#'   no figure. Every figure comes from the counts the native evaluation
#'   stored in the tree.
#' @examples
#' s <- summary(growTree(type ~ ., MASS::Pima.tr))
#' s$stats$bacc
#' s
#' @export
summary.fftree <- function(object, ...) {
  crit <- object@criterion
  cues <- object@vostcues
  L <- length(cues)
  dflt <- defaultPred(cues)
  exited <- tabulate(object@predictedBy, L)
  levels <- data.frame(
    level = c(seq_len(L), NA),
    cue = c(vapply(cues, cueCondition, ""), "otherwise"),
    exit = c(vapply(cues, function(k) className(crit, k@pred), ""), className(crit, dflt)),
    cases = c(exited, sum(object@predictedBy == 0)),
    hi = c(object@resHi, object@restHi), fa = c(object@resFa, object@restFa),
    mi = c(object@resMi, object@restMi), cr = c(object@resCr, object@restCr),
    stringsAsFactors = FALSE
  )
  structure(list(levels = levels, stats = treeStatistics(object), response = crit@name,
                 positive = crit@positive, goal = object@goal),
            class = "summary.fftree")
}

#' @rdname summary.fftree
#' @export
print.summary.fftree <- function(x, digits = 3, ...) {
  if (!is.numeric(digits) || length(digits) != 1L || is.na(digits) || digits < 0 ||
      digits != floor(digits)) {
    stop("'digits' must be a whole number of at least 0", call. = FALSE)
  }
  cat(sprintf("Fast-and-frugal tree for '%s' (positive class: %s)\n\n", x$response, x$positive))
  lv <- x$levels
  lv$level <- ifelse(is.na(lv$level), "", lv$level)
  print(lv, row.names = FALSE)
  cat("\n")
  s <- x$stats
  num <- vapply(s, is.numeric, logical(1))
  s[num] <- lapply(s[num], function(v) round(v, digits))
  print(s, row.names = FALSE)
  invisible(x)
}
