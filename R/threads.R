# The number of threads of the native kernels.

#' Number of threads used by the native kernels
#'
#' `setThreads()` sets how many threads the native kernels (for example the
#' evaluation behind [updateDravo()]) may use; `getThreads()` returns that
#' number. Small inputs always run on one thread, where starting threads
#' would cost more than it saves. Results are the same for any number of
#' threads.
#'
#' When the package is loaded, the number is the count of processors that
#' the process may run on, capped by the environment variables
#' `OMP_THREAD_LIMIT` and `ZOROZE_NUM_THREADS` (each a whole number of at
#' least 1; other values are ignored with a warning), and at most 2 while
#' `R CMD check` runs (`_R_CHECK_LIMIT_CORES_` is set). Without OpenMP
#' support in the compiler the kernels run on one thread whatever is set.
#' A process forked from the one that loaded the package (as by
#' `parallel::mclapply()`) runs them on one thread whatever is set, since
#' OpenMP's threads do not survive a fork.
#'
#' @param n The number of threads: a single whole number of at least 1.
#'   Numbers above the count of processors are allowed but oversubscribe
#'   them.
#' @return `getThreads()`: the number of threads, an integer.
#'   `setThreads()`: the number before the call, invisibly.
#' @examples
#' old <- setThreads(1)
#' getThreads()
#' setThreads(old)
#' @rdname threads
#' @export
setThreads <- function(n) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n != trunc(n) || n < 1 ||
      n > .Machine$integer.max) {
    stop("'n' must be a single whole number of at least 1", call. = FALSE)
  }
  invisible(.Call(zoroze_threads, as.integer(n)))
}

#' @rdname threads
#' @export
getThreads <- function() {
  .Call(zoroze_threads, NULL)
}

# A whole number >= 1 from the environment variable `name`, or NA when it is
# unset; any other value is ignored with a warning.
threadCap <- function(name) {
  value <- Sys.getenv(name)
  if (!nzchar(value)) return(NA_integer_)
  n <- suppressWarnings(as.numeric(value))
  if (is.na(n) || n != trunc(n) || n < 1 || n > .Machine$integer.max) {
    warning(sprintf("environment variable %s=\"%s\" is not a whole number of at least 1; ignored",
                    name, value), call. = FALSE)
    return(NA_integer_)
  }
  as.integer(n)
}

defaultThreads <- function() {
  n <- .Call(zoroze_processors)
  caps <- c(threadCap("OMP_THREAD_LIMIT"), threadCap("ZOROZE_NUM_THREADS"))
  # as CRAN asks of packages under R CMD check
  check <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
  if (nzchar(check) && !identical(tolower(check), "false")) caps <- c(caps, 2L)
  max(1L, min(n, caps, na.rm = TRUE))
}

.onLoad <- function(libname, pkgname) {
  .Call(zoroze_threads, defaultThreads())
  registerExtensions()
  invisible()
}
