# Wrapper around the native appendability test.

#' Whether the last cue of a list may stay appended to the ones before it
#'
#' @param tree Any S4 object; it is not consulted.
#' @param cues A list of [cue][cue-class] objects, the candidate last.
#' @return `TRUE` or `FALSE`.
#' @export
isCueAppendable <- function(tree, cues) {
  .Call(zoroze_isCueAppendable, tree, cues)
}
