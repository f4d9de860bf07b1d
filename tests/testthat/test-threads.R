# The thread count and results that do not depend on it.

withThreads <- function(n, expr) {
  # more threads than processors warn, and are still what is tested
  old <- suppressWarnings(setThreads(n))
  on.exit(setThreads(old))
  expr
}

randomFlags <- function(n, storage, p) {
  f <- stats::runif(n) < p
  f[stats::runif(n) < 0.01] <- NA
  switch(storage,
    logical = f, integer = as.integer(f) * sample(c(1L, -7L), n, TRUE),
    double = as.numeric(f) * stats::runif(n, 1, 3),
    complex = complex(real = as.numeric(f)), raw = as.raw(ifelse(is.na(f), 0, f)))
}

test_that("every slot is identical for 1, 2 and many threads", {
  set.seed(11)
  storages <- c("logical", "integer", "double", "complex", "raw")
  # sizes on both sides of the one-thread cut-off (2^18 case visits) and of
  # the blocks of 4096 cases
  shapes <- list(c(0, 3), c(1, 1), c(4097, 0), c(4097, 5), c(3e4, 16), c(2e5, 3), c(123457, 9))
  for (shape in shapes) {
    n <- shape[1]
    L <- shape[2]
    crit <- stats::runif(n) < 0.4
    crit[stats::runif(n) < 0.05] <- NA
    cues <- lapply(seq_len(L), function(i) {
      looseCue(sample(c(0, 1, 1, 2, NA), 1), randomFlags(n, sample(storages, 1), 1 / (L + 1)))
    })
    tree <- looseTree(crit, cues)
    one <- withThreads(1, treeStats(updateDravo(tree)))
    two <- withThreads(2, treeStats(updateDravo(tree)))
    many <- withThreads(16, treeStats(updateDravo(tree)))
    info <- paste("n =", n, "L =", L)
    expect_identical(two, one, info = info)
    expect_identical(many, one, info = info)
    ref <- referenceStats(as.logical(crit), lapply(cues, function(cue) {
      list(pred = suppressWarnings(as.integer(cue@pred)), flags = as.integer(cue@predicts))
    }))
    expect_identical(one, ref, info = info)
  }
})

test_that("a too large double flag warns once whichever thread reads it", {
  n <- 3e5
  flags <- numeric(n)
  flags[c(5, n - 3)] <- 3e9  # in the first and the last block
  tree <- looseTree(rep(TRUE, n), list(looseCue(1, numeric(n)), looseCue(0, flags)))
  for (k in c(1, 2, 16)) {
    seen <- character()
    # the native entry, which assigns the statistics on `tree` itself
    score <- function() .Call("zoroze_updateDravo", tree, PACKAGE = "zoroze")
    withThreads(k, withCallingHandlers(score(), warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    }))
    expect_identical(seen, "NAs introduced by coercion to integer range", info = k)
    expect_identical(tree@resMi, c(0, 2), info = k)
  }
})

test_that("setThreads sets the count and returns the previous one invisibly", {
  start <- getThreads()
  on.exit(setThreads(start))
  expect_true(is.integer(start) && length(start) == 1 && start >= 1)
  expect_invisible(suppressWarnings(setThreads(3)))
  expect_identical(getThreads(), 3L)
  expect_identical(setThreads(1L), 3L)
  expect_identical(getThreads(), 1L)
  expect_identical(setThreads(2.0), 1L)
  bad <- list(NA, NA_integer_, 0, -1, 1.5, Inf, NaN, "2", c(1, 2), numeric(), NULL, TRUE,
              list(2), 2^31)
  for (n in bad) {
    expect_error(setThreads(n), "'n' must be a single whole number of at least 1",
                 fixed = TRUE, info = deparse(n))
  }
  expect_identical(getThreads(), 2L)  # a refused value changes nothing
  # more threads than processors are set, with a word
  procs <- .Call("zoroze_processors", PACKAGE = "zoroze")
  expect_warning(setThreads(procs + 1), sprintf("%d threads oversubscribe the %d processors",
                                               as.integer(procs) + 1L, as.integer(procs)))
  expect_identical(getThreads(), procs + 1L)
  expect_no_warning(setThreads(procs))
})

test_that("the default at load follows the environment as data.table's does", {
  skip_on_cran()
  skip_if_not_installed("callr")
  vars <- c("ZOROZE_NUM_THREADS", "OMP_NUM_THREADS", "OMP_THREAD_LIMIT", "_R_CHECK_LIMIT_CORES_")
  # the child inherits this process's variables: those it is told of are
  # unset here while it runs, so that a caller's OMP_NUM_THREADS does not leak
  saved <- Sys.getenv(vars, unset = NA)
  Sys.unsetenv(vars)
  on.exit(if (any(!is.na(saved))) do.call(Sys.setenv, as.list(saved[!is.na(saved)])), add = TRUE)
  threadsWith <- function(set) {
    env <- callr::rcmd_safe_env()
    env <- env[setdiff(names(env), vars)]
    callr::r(function() {
      value <- NULL
      warned <- character()
      withCallingHandlers(value <- zoroze::getThreads(), warning = function(w) {
        warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
      list(threads = value, procs = .Call(zoroze:::zoroze_processors), warned = warned)
    }, env = c(env, set))
  }
  base <- threadsWith(character())
  expect_identical(base$warned, character())
  procs <- base$procs
  half <- max(1L, procs %/% 2L)
  expect_identical(base$threads, half)
  # each row: the variables set and the count they give
  cases <- list(
    list(c(OMP_NUM_THREADS = "1"), 1L),
    list(c(OMP_NUM_THREADS = "1000"), half),  # caps, never raises
    list(c(ZOROZE_NUM_THREADS = "3"), min(3L, procs)),
    list(c(ZOROZE_NUM_THREADS = "1000"), procs),
    list(c(ZOROZE_NUM_THREADS = "3", OMP_NUM_THREADS = "1"), min(3L, procs)),  # overrides
    list(c(OMP_THREAD_LIMIT = "1"), 1L),
    list(c(OMP_THREAD_LIMIT = "2", ZOROZE_NUM_THREADS = "3"), min(2L, procs)),
    list(c(OMP_THREAD_LIMIT = "1000"), half),
    list(c(`_R_CHECK_LIMIT_CORES_` = "TRUE", ZOROZE_NUM_THREADS = "1000"), min(2L, procs)),
    list(c(`_R_CHECK_LIMIT_CORES_` = "false", ZOROZE_NUM_THREADS = "1000"), procs)
  )
  for (case in cases) {
    got <- threadsWith(case[[1]])
    info <- paste(names(case[[1]]), case[[1]], sep = "=", collapse = " ")
    expect_identical(got$threads, case[[2]], info = info)
    expect_identical(got$warned, character(), info = info)
  }
  for (name in c("ZOROZE_NUM_THREADS", "OMP_NUM_THREADS", "OMP_THREAD_LIMIT")) {
    odd <- threadsWith(stats::setNames("two", name))
    expect_identical(odd$threads, half, info = name)
    expect_match(odd$warned, sprintf("%s=\"two\" is not a whole number", name), fixed = TRUE)
  }
})

test_that("a tree grown on 1, 2 and 15 threads is the same tree", {
  set.seed(14)
  # long enough for the search to sort and walk on several threads
  n <- 2^18 + 3000
  d <- data.frame(a = round(stats::rnorm(n), 2), b = sample(c(NA, 1:30), n, TRUE),
                  c = ifelse(stats::runif(n) < 0.1, NA, stats::runif(n)),
                  f = factor(sample(letters[1:6], n, TRUE)))
  d$y <- factor(ifelse(stats::runif(n) < stats::plogis(d$a - (d$b %in% 1:5) + 0.5 * (d$f == "a")),
                       "yes", "no"))
  f <- y ~ .  # one formula, whose environment the trees keep
  grow <- function(k) withThreads(k, list(growTree(f, d, positive = "yes"),
                                          growTree(f, d, positive = "yes", algorithm = "dynamic")))
  one <- grow(1)
  for (k in c(2, 15)) expect_identical(grow(k), one, info = paste(k, "threads"))
})
