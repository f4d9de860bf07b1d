# The number of threads of the native kernels.

#' Number of threads used by the native kernels
#'
#' `setThreads()` sets how many threads the native kernels (for example the
#' evaluation behind [updateDravo()]) may use; `getThreads()` returns that
#' number. Small inputs always run on one thread, where starting threads
#' would cost more than it saves. Results are the same for any number of
#' threads.
#'
#' When the package is loaded, the number is set as `data.table` sets its
#' own (see `?data.table::setDTthreads`):
#'
#' 1. half the processors that the process may run on (at least 1), as
#'    OpenMP counts them, capped by `OMP_NUM_THREADS`;
#' 2. or `ZOROZE_NUM_THREADS` instead, when it is set: that many threads,
#'    at most the processors;
#' 3. then capped by `OMP_THREAD_LIMIT`,
#' 4. and at most 2 while `R CMD check` runs (`_R_CHECK_LIMIT_CORES_` is
#'    set), as CRAN asks.
#'
#' Each environment variable must be a whole number of at least 1; another
#' value is ignored with a warning. Half the processors leaves room for
#' other work of the same machine (hyper-threaded cores count twice, and the
#' kernels gain little from a core's second thread); set
#' `ZOROZE_NUM_THREADS`, or call `setThreads()`, to use them all. Variables
#' changed after the package is loaded take effect at the next load.
#'
#' Without OpenMP support in the compiler the kernels run on one thread
#' whatever is set. A process forked from the one that loaded the package
#' (as by `parallel::mclapply()`) runs them on one thread whatever is set,
#' since OpenMP's threads do not survive a fork.
#'
#' @param n The number of threads: a single whole number of at least 1.
#'   Numbers above the count of processors are allowed but oversubscribe
#'   them, which a warning says.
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
  procs <- .Call(zoroze_processors)
  if (n > procs) {
    warning(sprintf("%s threads oversubscribe the %d processors this process may run on",
                    format(n, scientific = FALSE), procs), call. = FALSE)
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

# The count at load: half the processors capped by OMP_NUM_THREADS, or
# ZOROZE_NUM_THREADS up to the processors; then OMP_THREAD_LIMIT and the
# check's limit of 2 cap it.
defaultThreads <- function() {
  procs <- .Call(zoroze_processors)
  own <- threadCap("ZOROZE_NUM_THREADS")
  n <- if (is.na(own)) {
    min(max(1L, procs %/% 2L), threadCap("OMP_NUM_THREADS"), na.rm = TRUE)
  } else {
    min(own, procs)
  }
  caps <- threadCap("OMP_THREAD_LIMIT")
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
