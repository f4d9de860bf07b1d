#' zoroze: fast-and-frugal trees with a native scoring core
#' @keywords internal
#' @useDynLib zoroze, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @import methods
#' @importFrom stats predict
#' @importFrom graphics plot
"_PACKAGE"
