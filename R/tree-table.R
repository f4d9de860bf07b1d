#' @include show.R
NULL

#' A tree's cues as a data frame
#'
#' One row per cue, in exit order, with what it tests and what it did on the
#' training cases.
#'
#' @param x An `fftree`.
#' @param row.names,optional Unused, for the generic.
#' @param ... Unused.
#' @return A data frame with the columns
#' * `level`: the cue's position, 1, 2, ...;
#' * `variable`: the variable it tests;
#' * `test`: `"<="`, `">="` or `"=="`;
#' * `threshold`: the threshold of a numeric or time variable (for a time
#'   variable in the column's units: days for a `Date`, seconds for a
#'   `POSIXct`, the units of a `difftime`); `NA` for the cues on levels;
#' * `levels`: the levels a cue on a factor, character or logical variable
#'   takes, joined with ", " for a set (a factor's level `NA` is `"NA"`);
#'   for a `"<="` or `">="` cue on an ordered factor the level at the
#'   threshold; `NA` for numeric and time variables;
#' * `missing` (only when a cue of the tree takes missing values): whether
#'   the cue also takes the cases whose value is missing;
#' * `exit`: the class the cue predicts, as the response's label;
#' * `cases`: the training cases of known class that left the tree at this
#'   level (a case with a missing class counts in no column);
#' * `hi`, `fa`, `mi`, `cr`: their hits, false alarms, misses and correct
#'   rejections, which add up to `cases`.
#'
#' A tree without a real cue (no cues, or the one cue that takes every case:
#' "Always predict ...") has zero rows; [summary()][summary.fftree] and
#' [describeTree()] tell what it predicts.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' as.data.frame(tree)
#' @export
as.data.frame.fftree <- function(x, row.names = NULL, optional = FALSE, ...) {
  checkStatsOfCues(x)
  cues <- x@vostcues
  crit <- x@criterion
  L <- if (isConstantTree(cues)) 0L else length(cues)
  cues <- cues[seq_len(L)]
  levelWords <- function(k) {
    if (k@kind %in% thresholdKinds || k@kind == "constant") NA_character_ else {
      paste(formatLabels(k@label), collapse = ", ")
    }
  }
  out <- data.frame(
    level = seq_len(L),
    variable = vapply(cues, function(k) k@name, ""),
    test = vapply(cues, function(k) k@test, ""),
    threshold = vapply(cues, function(k) if (k@kind %in% thresholdKinds) k@split else NA_real_,
                       numeric(1)),
    levels = vapply(cues, levelWords, ""),
    exit = vapply(cues, function(k) className(crit, k@pred), ""),
    cases = exitSizes(x)[seq_len(L)],
    hi = x@resHi[seq_len(L)], fa = x@resFa[seq_len(L)],
    mi = x@resMi[seq_len(L)], cr = x@resCr[seq_len(L)],
    stringsAsFactors = FALSE
  )
  missing <- vapply(cues, cueTakesMissing, logical(1))
  if (any(missing)) {
    # after `levels`: what else the cue takes
    out <- cbind(out[1:5], missing = missing, out[-(1:5)])
  }
  out
}
