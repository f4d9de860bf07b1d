# Wrapper around the native appendability test.

#' Whether the last cue of a list may stay appended to the ones before it
#'
#' Growing uses this test to drop candidates that an earlier cue makes
#' useless. The last cue of `cues` is the candidate; only the `name`,
#' `test`, `split` and `pred` of the cues are read, and the splits are
#' compared as single-precision floats. The rule:
#'
#' * With fewer than two cues the answer is `TRUE`, and they are not looked
#'   at. `cues` is a list (`NULL` is one of no cue); a number or another
#'   atomic vector is refused.
#' * A candidate whose name is not empty is refused (`FALSE`) when an
#'   earlier cue on the same variable already takes every case it could
#'   take: an earlier `"<="` cue with a split at least the candidate's, an
#'   earlier `">="` cue with a split at most the candidate's, or an earlier
#'   `"=="` cue with the same split (the same level or set of levels). The
#'   earlier cue's test decides, whatever the candidate's test.
#' * Otherwise it is compared with the cue just before it: a different
#'   variable, a different test or a different class (`pred` 0 against any
#'   other value) gives `TRUE`; the same variable, test and class gives
#'   `TRUE` only for `"=="` (another level may follow a level), `FALSE` for
#'   a threshold that merely repeats the one before it.
#'
#' @param tree Any S4 object (a tree, usually); it is not consulted.
#' @param cues A list of [cue][cue-class] objects, the candidate last.
#' @return `TRUE` or `FALSE`.
#' @examples
#' d <- MASS::Pima.tr
#' tree <- fftree(criterion(d$type, "Yes", "type"))  # not consulted
#' glu <- cue("glu", ">=", 150, 1, d)
#' # a second threshold on glu from below, behind "glu >= 150": taken already
#' isCueAppendable(tree, list(glu, cue("glu", ">=", 160, 1, d)))
#' # the other direction on the same variable may follow
#' isCueAppendable(tree, list(glu, cue("glu", "<=", 90, 0, d)))
#' # a cue on another variable always may
#' isCueAppendable(tree, list(glu, cue("age", "<=", 28, 0, d)))
#' # the same test and class on the same variable right after: refused
#' isCueAppendable(tree, list(glu, cue("glu", ">=", 120, 1, d)))
#' @export
isCueAppendable <- function(tree, cues) {
  # a number is no list of cues, though as.list() would make one of it
  if (is.atomic(cues) && !is.null(cues)) {
    stop(sprintf("'cues' must be a list of cues, not %s", class(cues)[1L]), call. = FALSE)
  }
  .Call(zoroze_isCueAppendable, tree, cues)
}
