# Thin wrappers around the three native entry points.

#' Score a tree: counts per level, among the residual cases and in total
#'
#' `updateDravo()` evaluates `tree` against its own cue list; `updateDravo2()`
#' against the list `cues`, leaving the tree's own list as it is. Both change
#' `tree` in place: its statistics slots are assigned on the very object
#' passed in, so every variable that refers to it sees the new values. They
#' return that same object.
#'
#' @param tree An [fftree][fftree-class] (or any S4 object with the slots read
#'   and written).
#' @param cues A list of [cue][cue-class] objects; other values are converted
#'   with [as.list()].
#' @return `tree`, with its statistics slots assigned.
#' @export
updateDravo <- function(tree) {
  .Call(zoroze_updateDravo, tree)
}

#' @rdname updateDravo
#' @export
updateDravo2 <- function(tree, cues) {
  .Call(zoroze_updateDravo2, tree, cues)
}
