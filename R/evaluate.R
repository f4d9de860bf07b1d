# Thin wrappers around the native evaluation entries.

#' Score a tree: counts per level, among the residual cases and in total
#'
#' `updateDravo()` evaluates `tree` against its own cue list; `updateDravo2()`
#' against the list `cues`, leaving the tree's own list as it is. Both return
#' a scored copy of `tree`: the object passed in, and every other variable
#' that refers to it, is left as it was, so `tree <- updateDravo(tree)` is
#' the way to score a tree in place.
#'
#' The native entries behind them assign the statistics slots on the very
#' object they are given, without a copy; code that wants that form calls
#' them directly: `.Call("zoroze_updateDravo", tree, PACKAGE = "zoroze")`
#' and `.Call("zoroze_updateDravo2", tree, cues, PACKAGE = "zoroze")`.
#'
#' @param tree An [fftree][fftree-class] (or any S4 object with the slots read
#'   and written).
#' @param cues A list of [cue][cue-class] objects; other values are converted
#'   with [as.list()].
#' @return A copy of `tree` with its statistics slots assigned.
#' @examples
#' d <- MASS::Pima.tr
#' tree <- fftree(criterion(d$type, "Yes", "type"), list(cue("glu", ">=", 143.5, 1, d)))
#' tree@resHi
#' # the same tree scored with another cue list; `tree` itself is unchanged
#' other <- updateDravo2(tree, list(cue("bmi", ">=", 40, 1, d)))
#' other@resHi
#' tree@resHi
#' @export
updateDravo <- function(tree) {
  .Call(zoroze_updateDravo, ownedCopy(tree))
}

#' @rdname updateDravo
#' @export
updateDravo2 <- function(tree, cues) {
  .Call(zoroze_updateDravo2, ownedCopy(tree), cues)
}

# A copy of an S4 object with a slot list of its own, so that the native
# entries, which assign slots in place, leave `x` and everything sharing it
# as they were. The slot values themselves are shared until one is replaced.
# Other values go through as they are: the entries refuse them.
ownedCopy <- function(x) {
  if (!isS4(x)) return(x)
  # a second reference makes the attribute assignment below copy the object
  # even where R counts `x` as unshared
  held <- x
  attr(x, "zoroze.copy") <- NULL
  x
}
