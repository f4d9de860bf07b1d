searchNew <- zoroze:::searchNew
searchCandidates <- zoroze:::searchCandidates
searchTake <- zoroze:::searchTake
searchFree <- zoroze:::searchFree

# The candidates of one numeric column among the cases in the tree, counted the
# plain way; the thresholds chosen by the formula growTree() has always used.
referenceNumeric <- function(x, y, alive, maxThresholds) {
  keep <- alive & !is.na(x)
  ord <- order(x[keep])
  xs <- as.numeric(x[keep][ord])
  ys <- y[keep][ord]
  m <- length(xs)
  out <- list(below = numeric(), above = numeric(), tp = numeric(), tn = numeric(),
              colP = as.numeric(sum(ys %in% TRUE)), colN = as.numeric(sum(ys %in% FALSE)))
  if (m < 2L) return(out)
  brk <- which(xs[-1L] > xs[-m])
  if (length(brk) > maxThresholds) {
    at <- round(seq(1, m, length.out = maxThresholds + 2))[-c(1L, maxThresholds + 2L)]
    brk <- unique(brk[pmax(findInterval(at, brk), 1L)])
  }
  out$below <- xs[brk]
  out$above <- xs[brk + 1L]
  out$tp <- as.numeric(cumsum(ys %in% TRUE)[brk])
  out$tn <- as.numeric(cumsum(ys %in% FALSE)[brk])
  out
}

# Checks one numeric column's candidates against the plain count: the same
# thresholds and counts, splits that lie strictly between the two values when
# a double fits or else are the two values themselves, with the sign of a zero
# that the last and first case of order() have.
expectThresholds <- function(got, ref, info) {
  expect_identical(got$tp, ref$tp, info = info)
  expect_identical(got$tn, ref$tn, info = info)
  expect_identical(c(got$colP, got$colN), c(ref$colP, ref$colN), info = info)
  inside <- got$le == got$ge
  expect_true(all(!inside | (ref$below < got$le & got$le < ref$above)), info = info)
  expect_identical(got$le[!inside], ref$below[!inside], info = info)
  expect_identical(got$ge[!inside], ref$above[!inside], info = info)
  zero <- !inside & got$le == 0
  expect_identical(1 / got$le[zero], 1 / ref$below[zero], info = info)
  zero <- !inside & got$ge == 0
  expect_identical(1 / got$ge[zero], 1 / ref$above[zero], info = info)
}

# The same, and the midpoint wherever R's own midpoint works, and cues that
# take exactly the counted cases.
expectNumeric <- function(got, x, y, alive, maxThresholds, info) {
  ref <- referenceNumeric(x, y, alive, maxThresholds)
  expectThresholds(got, ref, info)
  inside <- got$le == got$ge
  mid <- (ref$below + ref$above) / 2
  plain <- is.finite(mid) & ref$below < mid & mid < ref$above
  expect_identical(got$le[plain], mid[plain], info = info)
  keep <- alive & !is.na(x)
  takenLe <- vapply(got$le, function(s) sum(keep & x <= s), numeric(1))
  takenGe <- vapply(got$ge, function(s) sum(keep & x >= s), numeric(1))
  below <- vapply(ref$below, function(b) sum(keep & x <= b), numeric(1))
  expect_identical(takenLe, below, info = info)
  expect_identical(takenGe, sum(keep) - below, info = info)
}

referenceCoded <- function(codes, nlevels, y, alive) {
  list(tp = as.numeric(tabulate(codes[alive & y %in% TRUE], nlevels)),
       tn = as.numeric(tabulate(codes[alive & y %in% FALSE], nlevels)))
}

expectCandidates <- function(state, columns, coded, nlevels, y, alive, maxThresholds,
                             info) {
  got <- searchCandidates(state, maxThresholds)
  expect_identical(c(got$P, got$N),
                   as.numeric(c(sum(alive & y %in% TRUE), sum(alive & y %in% FALSE))), info = info)
  for (j in seq_along(columns)) {
    if (coded[j]) {
      expect_null(got$numeric[[j]], info = info)
      expect_identical(got$coded[[j]], referenceCoded(columns[[j]], nlevels[j], y, alive),
                       info = info)
    } else {
      expect_null(got$coded[[j]], info = info)
      expectNumeric(got$numeric[[j]], columns[[j]], y, alive, maxThresholds,
                    paste(info, "column", j))
    }
  }
  got
}

xmax <- .Machine$double.xmax
tiny <- 4.9406564584124654e-324  # the smallest subnormal double

test_that("splits lie strictly between the two values, or test the values themselves", {
  cases <- list(
    list(c(1, 2), 1.5, 1.5),
    list(c(1, 1 + 2^-52), 1, 1 + 2^-52),
    list(c(-1 - 2^-52, -1), -1 - 2^-52, -1),
    list(c(0, tiny), 0, tiny),
    list(c(-Inf, Inf), 0, 0),
    list(c(1, Inf), 2, 2),
    list(c(-3, Inf), 0, 0),
    list(c(-Inf, 1), 0, 0),
    list(c(-Inf, -5), -10, -10),
    list(c(0.9 * xmax, xmax), 0.9 * xmax / 2 + xmax / 2, 0.9 * xmax / 2 + xmax / 2),
    list(c(-xmax, xmax), 0, 0),
    list(c(1e308, Inf), xmax, xmax),
    list(c(xmax, Inf), xmax, Inf),
    list(c(-Inf, -xmax), -Inf, -xmax),
    list(c(-Inf, -1e308), -xmax, -xmax),
    list(c(2L, 5L), 3.5, 3.5)
  )
  for (k in cases) {
    s <- searchNew(list(k[[1]]), FALSE, 0, c(TRUE, FALSE))
    got <- searchCandidates(s, Inf)$numeric[[1]]
    expect_identical(c(got$le, got$ge), c(k[[2]], k[[3]]), info = deparse(k[[1]]))
    expect_identical(c(got$tp, got$tn), c(1, 0), info = deparse(k[[1]]))
  }
  # -0 and 0 are one value: no threshold between them
  s <- searchNew(list(c(-0, 0, 0)), FALSE, 0, c(TRUE, FALSE, TRUE))
  expect_length(searchCandidates(s, Inf)$numeric[[1]]$le, 0L)
})

test_that("capped thresholds are the ones of the quantile formula", {
  for (m in c(2, 3, 7, 50, 257, 1000)) {
    for (cap in c(1, 2, 3, 5, 10, 256, 2.5)) {
      x <- c(seq_len(m), rep(c(3, 7), 5))  # ties move the spread positions
      y <- rep(c(TRUE, FALSE), length.out = length(x))
      s <- searchNew(list(x), FALSE, 0, y)
      expectCandidates(s, list(x), FALSE, 0, y, rep(TRUE, length(x)), cap,
                       paste("m", m, "cap", cap))
    }
  }
})

# A random predictor of the given kind.
randomColumn <- function(kind, n) {
  switch(kind,
    ties = sample(c(1, 2, 2.5, 10), n, replace = TRUE),
    smooth = round(stats::rnorm(n), 1),
    special = sample(c(NA, NaN, -Inf, Inf, 0, -0, 1, 1 + 2^-52, xmax, -xmax, 1e308, tiny),
                     n, replace = TRUE),
    integer = sample(c(NA, -3L, 0L, 4L, 5L, .Machine$integer.max), n, replace = TRUE),
    missing = ifelse(stats::runif(n) < 0.3, NA_real_, stats::runif(n)) + 0,
    allNA = rep(NA_real_, n)
  )
}

test_that("candidates and takes agree with a plain count through a growing tree", {
  set.seed(20)
  kinds <- c("ties", "smooth", "special", "integer", "missing", "allNA")
  for (k in 1:40) {
    n <- sample(c(0:5, 20, 60, 150), 1)
    y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.45, 0.45, 0.1))
    numeric <- lapply(sample(kinds, 3), randomColumn, n = n)
    nl <- sample(0:4, 1)
    codes <- if (nl) sample(c(NA, seq_len(nl)), n, replace = TRUE) else rep(NA_integer_, n)
    columns <- c(numeric, list(as.integer(codes)))
    coded <- c(FALSE, FALSE, FALSE, TRUE)
    nlevels <- c(0, 0, 0, nl)
    cap <- sample(c(1, 2, 3, 8, Inf), 1)
    s <- searchNew(columns, coded, nlevels, y, threads = sample(1:3, 1))
    alive <- rep(TRUE, n)
    for (level in 1:4) {
      info <- paste("case", k, "level", level)
      got <- expectCandidates(s, columns, coded, nlevels, y, alive, cap, info)
      # a cue on a random column, committed or only counted
      # with missing = TRUE the cases missing in the column go too
      j <- sample(4, 1)
      missing <- sample(c(FALSE, TRUE), 1)
      info <- paste(info, "missing", missing)
      if (coded[j]) {
        wanted <- sample(c(seq_len(nl), NA, 0L, 99L), 2, replace = TRUE)
        takes <- ifelse(is.na(codes), missing, codes %in% wanted)
        res <- searchTake(s, j, codes = wanted, commit = level != 2, missing = missing)
      } else {
        x <- columns[[j]]
        test <- sample(c("<=", ">=", "=="), 1)
        split <- sample(c(x, got$numeric[[j]]$le, NA, -Inf), 1)
        takes <- ifelse(is.na(x), missing, do.call(test, list(x, split)) %in% TRUE)
        res <- searchTake(s, j, test, split, commit = level != 2, missing = missing)
      }
      taken <- alive & takes
      expect_identical(res, c(tp = sum(taken & y %in% TRUE), tn = sum(taken & y %in% FALSE),
                              taken = sum(taken)) + 0, info = info)
      if (level != 2) alive <- alive & !takes
    }
  }
})

test_that("every threshold follows the order of order(), ties included", {
  set.seed(11)
  # sizes around the cut-overs of the sort: insertion sort up to 16 cases, a
  # first pass over the column above 2^17, parts above 2^17 sorted in place
  kinds <- list(
    zeros = function(n) sample(c(-0, 0, tiny, -tiny, NA), n, replace = TRUE),
    infinite = function(n) c(-Inf, Inf, stats::rnorm(n))[sample(n + 2, n)],
    ties = function(n) sample(3, n, replace = TRUE) + 0.5,
    lastBit = function(n) sample(c(-1, 1), n, replace = TRUE) * (1 + sample(0:3, n, replace = TRUE) * 2^-52),
    integers = function(n) sample(c(NA, -.Machine$integer.max, -7L, -1L, 0L, 2L,
                                    .Machine$integer.max), n, replace = TRUE),
    wideIntegers = function(n) sample(-1000000:1000000, n, replace = TRUE),
    sorted = function(n) sort(stats::rnorm(n)),
    reversed = function(n) sort(stats::runif(n), decreasing = TRUE),
    oneValue = function(n) rep(c(-0, 0), length.out = n),
    oneCase = function(n) c(rep(NA, n - 1), 5),
    clustered = function(n) c(1e300, 1 + stats::runif(n - 1) * 2^-30)
  )
  for (n in c(1, 2, 16, 17, 1000, 2^17 + 1, 200000)) {
    y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE)
    for (kind in names(kinds)) {
      x <- kinds[[kind]](n)
      s <- searchNew(list(x), FALSE, 0, y, threads = 2L)
      got <- searchCandidates(s, Inf)$numeric[[1]]
      expectThresholds(got, referenceNumeric(x, y, rep(TRUE, n), Inf), paste(kind, n))
    }
  }
})

test_that("the number of threads does not change a result", {
  set.seed(3)
  n <- 30000
  y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE)
  columns <- list(round(stats::rnorm(n), 2), sample(100L, n, replace = TRUE),
                  stats::runif(n), sample(c(1:5, NA), n, replace = TRUE))
  run <- function(threads) {
    s <- searchNew(columns, c(FALSE, FALSE, FALSE, TRUE), c(0, 0, 0, 6), y, threads)
    out <- list(searchCandidates(s, 50))
    out[[2]] <- searchTake(s, 1, "<=", 0.1, commit = TRUE)
    out[[3]] <- searchTake(s, 4, codes = 2:3, commit = TRUE)
    out[[4]] <- searchCandidates(s, Inf)
    out
  }
  expect_identical(run(4L), run(1L))
})

test_that("a column of many cases sorted on several threads keeps the order of order()", {
  set.seed(12)
  # from 2^18 cases a column's sort is split over threads
  n <- 2^18 + 1000
  y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE)
  columns <- list(round(stats::rnorm(n), 3), sample(c(NA, -5:5), n, replace = TRUE),
                  c(rep(1, n - 1), 0), stats::runif(n))
  for (threads in c(2L, 3L, 7L)) {
    s <- searchNew(columns, rep(FALSE, 4), rep(0, 4), y, threads)
    got <- searchCandidates(s, Inf)
    for (j in 1:3) {
      expectThresholds(got$numeric[[j]], referenceNumeric(columns[[j]], y, rep(TRUE, n), Inf),
                       paste("threads", threads, "column", j))
    }
    expect_identical(got, searchCandidates(searchNew(columns, rep(FALSE, 4), rep(0, 4), y, 1L),
                                           Inf), info = paste("threads", threads))
  }
})

test_that("walks split over threads find the candidates of one walk, through takes and marks", {
  # more threads than this machine may have processors: a warning says so
  old <- suppressWarnings(setThreads(16))
  on.exit(setThreads(old))
  set.seed(13)
  # long enough for a walk to be split into stretches on two threads and more
  n <- 2^18 + 5000
  y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.45, 0.45, 0.1))
  u <- stats::runif(n)
  columns <- list(round(stats::rnorm(n), 2),                      # many ties
                  sample(c(NA, -3:40), n, replace = TRUE),          # integers, missing
                  ifelse(stats::runif(n) < 0.2, NaN, stats::runif(n)),
                  sample(c(1, 2), n, replace = TRUE),              # two values
                  # runs of ties longer than a stretch, first and in the middle,
                  # where the spread thresholds repeat and wait for the first
                  ifelse(u < 0.3, -1, ifelse(u < 0.6, 0.5, stats::runif(n))),
                  sample(c(NA, 1:5), n, replace = TRUE))           # coded
  coded <- c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE)
  nlevels <- c(0, 0, 0, 0, 0, 5)
  # cuts that leave stretches empty, cut runs of ties and take missing values
  steps <- list(list(1, "<=", -0.5, 4), list(3, ">=", 0.97, Inf, TRUE), list(4, "==", 1, 3),
                list(5, ">=", 0.9, 256), list(2, "<=", 2, 50), list(6, NA, 2:3, 1),
                list(1, ">=", 1.2, Inf))
  run <- function(threads, check = FALSE) {
    s <- searchNew(columns, coded, nlevels, y, threads)
    alive <- rep(TRUE, n)
    out <- list()
    for (k in seq_along(steps)) {
      st <- steps[[k]]
      got <- searchCandidates(s, st[[4]])
      if (check) {
        for (j in which(!coded)) {
          x <- columns[[j]]
          ref <- referenceNumeric(x, y, alive, st[[4]])
          expectThresholds(got$numeric[[j]], ref, paste("step", k, "column", j))
        }
      }
      if (k == 3) mark <- zoroze:::searchMark(s)
      missing <- length(st) > 4
      taken <- if (coded[st[[1]]]) {
        searchTake(s, st[[1]], codes = st[[3]], commit = TRUE)
      } else {
        searchTake(s, st[[1]], st[[2]], st[[3]], commit = TRUE, missing = missing)
      }
      x <- columns[[st[[1]]]]
      takes <- if (coded[st[[1]]]) x %in% st[[3]] else {
        ifelse(is.na(x), missing, do.call(st[[2]], list(x, st[[3]])) %in% TRUE)
      }
      alive <- alive & !takes
      out[[k]] <- list(got, taken)
    }
    zoroze:::searchRestore(s, mark)
    out$restored <- searchCandidates(s, 256)
    out
  }
  one <- run(1L, check = TRUE)
  for (threads in c(2L, 15L)) {
    expect_identical(run(threads), one, info = paste("threads", threads))
  }
})

test_that("the drop of the cases that left counts each stretch for the join, on several threads", {
  old <- suppressWarnings(setThreads(15))
  on.exit(setThreads(old))
  set.seed(29)
  n <- 2^19 + 77
  y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.4, 0.5, 0.1))
  id <- seq_len(n)
  # takes by the case number or by every 3000th case: in the orders by value
  # the kept cases are scattered (a few a block of the drop, a run of ties
  # cut to a few cases); in the order of the case numbers themselves whole
  # stretches are emptied
  columns <- list(stats::rnorm(n), round(stats::runif(n), 3), sample(c(0, 1), n, replace = TRUE),
                  as.numeric(id), as.numeric(id %% 3000 == 0))
  steps <- list(list(4, ">=", 2^19 - 2^16), list(4, "<=", 2^17), list(5, "<=", 0))
  alive <- rep(TRUE, n)
  for (k in seq_along(steps)) {
    st <- steps[[k]]
    alive <- alive & !do.call(st[[2]], list(columns[[st[[1]]]], st[[3]]))
    # caps at and just below the thresholds of the first column (all its
    # values differ): the count the drop makes for the join decides between
    # the first and the spread thresholds
    all <- sum(alive) - 1
    for (cap in c(256, 3, Inf, all, all - 1)) {
      # the walk right after the take is the one that drops
      s <- searchNew(columns, rep(FALSE, 5), rep(0, 5), y, 15L)
      for (t in steps[seq_len(k)]) searchTake(s, t[[1]], t[[2]], t[[3]], commit = TRUE)
      got <- searchCandidates(s, cap)
      for (j in seq_along(columns)) {
        expectThresholds(got$numeric[[j]], referenceNumeric(columns[[j]], y, alive, cap),
                         paste("take", k, "column", j, "cap", cap))
      }
    }
  }
})

test_that("weighted counts are the counts of repeated cases, and plain sums otherwise", {
  set.seed(21)
  for (k in 1:25) {
    n <- sample(c(1, 5, 40, 200), 1)
    y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE)
    columns <- list(sample(c(NA, 1, 2, 2.5, 4), n, replace = TRUE),
                    sample(c(NA, 1:3), n, replace = TRUE))
    coded <- c(FALSE, TRUE)
    nlevels <- c(0, 3)
    times <- sample(0:3, n, replace = TRUE)
    info <- paste("case", k)
    # whole weights against each case repeated that many times
    s <- searchNew(columns, coded, nlevels, y, weights = as.numeric(times))
    rep_columns <- lapply(columns, rep, times = times)
    r <- searchNew(rep_columns, coded, nlevels, rep(y, times))
    expect_identical(searchCandidates(s, 3), searchCandidates(r, 3), info = info)
    expect_identical(searchTake(s, 2, codes = 1:2)[1:2], searchTake(r, 2, codes = 1:2)[1:2],
                     info = info)
    searchTake(s, 1, "<=", 2, commit = TRUE)
    searchTake(r, 1, "<=", 2, commit = TRUE)
    expect_identical(searchCandidates(s, Inf), searchCandidates(r, Inf), info = info)
    # fractional weights against plain sums; weight 0 takes a case out
    w <- sample(c(0, 0.25, 1.5, 3.1), n, replace = TRUE)
    s <- searchNew(columns, coded, nlevels, y, weights = w)
    got <- searchCandidates(s, Inf)
    in0 <- w > 0
    pos <- in0 & y %in% TRUE
    neg <- in0 & y %in% FALSE
    expect_equal(c(got$P, got$N), c(sum(w[pos]), sum(w[neg])), info = info)
    x <- columns[[1]]
    below <- sort(unique(x[in0 & !is.na(x)]))
    below <- below[-length(below)]
    num <- got$numeric[[1]]
    expect_equal(num$tp, vapply(below, function(b) sum(w[pos & x <= b], na.rm = TRUE), 1),
                 info = info)
    expect_equal(num$tn, vapply(below, function(b) sum(w[neg & x <= b], na.rm = TRUE), 1),
                 info = info)
    expect_equal(c(num$colP, num$colN), c(sum(w[pos & !is.na(x)]), sum(w[neg & !is.na(x)])),
                 info = info)
    codes <- columns[[2]]
    expect_equal(got$coded[[2]]$tp, vapply(1:3, function(l) sum(w[pos & codes %in% l]), 1),
                 info = info)
    expect_equal(searchTake(s, 2, codes = 2:3),
                 c(tp = sum(w[pos & codes %in% 2:3]), tn = sum(w[neg & codes %in% 2:3]),
                   taken = sum(in0 & codes %in% 2:3)), info = info)
  }
  y <- c(TRUE, FALSE)
  bad <- list(list(c(1, -1), "case 2 has -1"), list(c(NA, 1), "case 1 has NA"),
              list(c(1, Inf), "'weights' must be non-negative finite numbers"),
              list(1L:2L, "'weights' must be a double vector or NULL"),
              list(1, "'weights' has length 1"))
  for (b in bad) {
    expect_error(searchNew(list(c(1, 2)), FALSE, 0, y, weights = b[[1]]), b[[2]], fixed = TRUE,
                 class = "std::invalid_argument", info = b[[2]])
  }
})

test_that("a mark gives back the cases in the tree and their candidates", {
  set.seed(30)
  searchMark <- zoroze:::searchMark
  searchRestore <- zoroze:::searchRestore
  searchForget <- zoroze:::searchForget
  n <- 500
  y <- sample(c(TRUE, FALSE, NA), n, replace = TRUE)
  columns <- list(round(stats::rnorm(n), 1), sample(c(NA, 1:4), n, replace = TRUE),
                  stats::runif(n))
  coded <- c(FALSE, TRUE, FALSE)
  for (w in list(NULL, stats::runif(n))) {
    s <- searchNew(columns, coded, c(0, 4, 0), y, weights = w)
    searchTake(s, 3, "<=", 0.1, commit = TRUE)  # taken, not yet walked, before the mark
    at1 <- searchCandidates(s, Inf)
    m1 <- searchMark(s)
    searchTake(s, 1, ">=", 0.5, commit = TRUE)
    at2 <- searchCandidates(s, 20)
    m2 <- searchMark(s)
    expect_identical(c(m1, m2), 1:2)
    searchTake(s, 2, codes = 1, commit = TRUE)
    searchCandidates(s, Inf)
    searchTake(s, 3, ">=", 0.9, commit = TRUE)
    searchRestore(s, m2)
    expect_identical(searchCandidates(s, 20), at2)
    # a kept mark can be gone back to again, after more walks
    searchTake(s, 1, "<=", 0, commit = TRUE)
    searchCandidates(s, Inf)
    searchRestore(s, m2)
    expect_identical(searchCandidates(s, 20), at2)
    searchRestore(s, m1)  # forgets m2
    expect_identical(searchCandidates(s, Inf), at1)
    expect_error(searchRestore(s, m2), "from 1 to 1", class = "std::invalid_argument")
    # forgetting a mark keeps the cases as they are
    taken <- searchTake(s, 2, codes = 2:3, commit = TRUE)
    searchForget(s, m1)
    expect_error(searchRestore(s, 1), "no mark to go back to", class = "std::invalid_argument")
    expect_equal(searchCandidates(s, Inf)$P, at1$P - taken[["tp"]])
  }
})

test_that("an interrupt stops a search and leaves it usable", {
  hook <- zoroze:::searchInterruptHook
  on.exit(hook(0, 0))
  n <- 5000
  set.seed(2)
  y <- sample(c(TRUE, FALSE), n, replace = TRUE)
  columns <- list(stats::runif(n), stats::rnorm(n))
  # an interrupt unwinds to the innermost handler, as Ctrl-C does
  interrupted <- function(expr) tryCatch({ expr; "finished" }, interrupt = function(e) "interrupted")
  hook(1, 100)
  expect_identical(interrupted(searchNew(columns, c(FALSE, FALSE), c(0, 0), y)), "interrupted")
  hook(0, 0)
  s <- searchNew(columns, c(FALSE, FALSE), c(0, 0), y)
  before <- searchCandidates(s, Inf)
  hook(2, 100)
  expect_identical(interrupted(searchCandidates(s, Inf)), "interrupted")
  hook(0, 0)
  expect_identical(searchCandidates(s, Inf), before)
  # a column sorted on several threads stops between its parts
  big <- list(stats::runif(2^18 + 10))
  yb <- sample(c(TRUE, FALSE), length(big[[1]]), replace = TRUE)
  for (asks in c(1, 3)) {
    hook(asks, 1000)
    expect_identical(interrupted(searchNew(big, FALSE, 0, yb, threads = 3L)), "interrupted",
                     info = paste("asks", asks))
  }
  hook(0, 0)
  expect_identical(searchCandidates(searchNew(big, FALSE, 0, yb, threads = 3L), 50),
                   searchCandidates(searchNew(big, FALSE, 0, yb, threads = 1L), 50))
})

test_that("a state lives on after its inputs are gone and cannot be used once freed", {
  s <- local({
    x <- c(5, 1, 3)
    searchNew(list(x + 0), FALSE, 0, c(TRUE, FALSE, TRUE))
  })
  gc()
  expect_identical(searchCandidates(s, Inf)$numeric[[1]]$le, c(2, 4))
  expect_s3_class(s, "zorozeSearch")
  searchFree(s)
  expect_error(searchCandidates(s, Inf), "not a live search state", fixed = TRUE)
  expect_error(searchTake(list(), 1), "not a live search state", fixed = TRUE)
})

test_that("bad input gives a clear error", {
  y <- c(TRUE, FALSE, NA)
  bad <- list(
    list(quote(searchNew(1:3, FALSE, 0, y)), "'columns' must be a list"),
    list(quote(searchNew(list(1:3), NA, 0, y)), "'coded' must not hold NA"),
    list(quote(searchNew(list(1:3), c(FALSE, TRUE), 0, y)), "'coded' has length 2"),
    list(quote(searchNew(list(1:3), FALSE, 1:2, y)), "'nlevels' has length 2"),
    list(quote(searchNew(list(1:3), FALSE, 0, c(1, 0, 1))), "'y' must be a logical vector"),
    list(quote(searchNew(list(1:4), FALSE, 0, y)), "column 1 has 4 values but there are 3"),
    list(quote(searchNew(list(letters[1:3]), FALSE, 0, y)),
         "column 1 must be a double or integer vector"),
    list(quote(searchNew(list(c(1, 2, 3)), TRUE, 3, y)),
         "column 1 must be an integer vector of level codes"),
    list(quote(searchNew(list(c(1L, 4L, NA)), TRUE, 3, y)),
         "column 1: case 2 has the code 4, outside 1..3"),
    list(quote(searchNew(list(c(1L, 0L, NA)), TRUE, 3, y)), "case 2 has the code 0"),
    list(quote(searchNew(list(1:3), TRUE, NA_real_, y)), "'nlevels' of coded column 1"),
    list(quote(searchNew(list(1:3), FALSE, 0, y, threads = 0)),
         "'threads' must be a whole number of at least 1"),
    list(quote(searchCandidates(s, 0)), "'maxThresholds' must be a number of at least 1"),
    list(quote(searchCandidates(s, NA_real_)), "'maxThresholds'"),
    list(quote(searchTake(s, 3, "<=", 1)), "'j' must be a column number from 1 to 2"),
    list(quote(searchTake(s, 1.5, "<=", 1)), "'j' must be a column number"),
    list(quote(searchTake(s, 1, "<", 1)), "'test' must be \"<=\", \">=\" or \"==\""),
    list(quote(searchTake(s, 1, "<=", 1:2)), "'split' must be a single number"),
    list(quote(searchTake(s, 1, "<=", 1, commit = NA)), "'commit' must be TRUE or FALSE"),
    list(quote(searchTake(s, 2, codes = "a")), "'codes' must be an integer vector")
  )
  s <- searchNew(list(c(1, 2, 3), c(1L, 2L, NA)), c(FALSE, TRUE), c(0, 2), y)
  for (b in bad) {
    expect_error(eval(b[[1]]), b[[2]], fixed = TRUE, class = "std::invalid_argument",
                 info = deparse(b[[1]]))
  }
  # a failed call leaves the state as it was
  expect_identical(searchTake(s, 1, "<=", 2), c(tp = 1, tn = 1, taken = 2))
})

predictExits <- zoroze:::predictExits
exitCues <- zoroze:::exitCues
nativeFlags <- zoroze:::nativeFlags

# Which cases one cue takes, and the exits, the plain R way.
referenceFlags <- function(x, kind, test, split, lookup) {
  switch(kind,
    all = rep(TRUE, length(x)),
    compare = do.call(test, list(as.numeric(x), split)) %in% TRUE,
    lookup = {
      code <- if (is.logical(x)) as.integer(x) + 1L else as.integer(x)
      inside <- !is.na(code) & code >= 1L & code <= length(lookup)
      hit <- logical(length(x))
      hit[inside] <- lookup[code[inside]] %in% TRUE
      hit
    }
  )
}

referenceExits <- function(columns, cues) {
  n <- length(columns[[1]])
  level <- integer(n)
  for (l in seq_along(cues$kind)) {
    x <- if (is.na(cues$col[l])) columns[[1]] else columns[[cues$col[l]]]
    hit <- referenceFlags(x, cues$kind[l], cues$test[l], cues$split[l], cues$lookup[[l]])
    level[level == 0L & hit] <- l
  }
  level
}

test_that("exit levels and cue flags agree with a plain R loop", {
  set.seed(5)
  for (k in 1:30) {
    n <- sample(c(0, 1, 7, 100, 4097, 9000), 1)
    columns <- list(
      sample(c(NA, NaN, -Inf, Inf, -1, 0, 0.5, 2, 1 + 2^-52), n, replace = TRUE),
      sample(c(NA, -2L, 0L, 3L, 7L), n, replace = TRUE),
      factor(sample(c(NA, "a", "b", "c"), n, replace = TRUE), levels = c("a", "b", "c")),
      sample(c(NA, TRUE, FALSE), n, replace = TRUE),
      sample(c(NA, 0L, 1L, 2L, 5L, -1L), n, replace = TRUE)
    )
    L <- sample(0:5, 1)
    kinds <- character(L); col <- integer(L); test <- character(L); split <- numeric(L)
    lookup <- vector("list", L)
    for (l in seq_len(L)) {
      kinds[l] <- sample(c("compare", "compare", "lookup", "lookup", "all"), 1,
                         prob = c(2, 2, 2, 2, 0.5))
      if (kinds[l] == "compare") {
        col[l] <- sample(c(1L, 2L, 4L), 1)
        test[l] <- sample(c("<=", ">=", "=="), 1)
        split[l] <- sample(c(NA, -Inf, 0, 0.5, 1, 1 + 2^-52, 3), 1)
      } else if (kinds[l] == "lookup") {
        col[l] <- sample(3:5, 1)
        lookup[[l]] <- sample(c(TRUE, FALSE, NA), sample(0:4, 1), replace = TRUE)
      } else {
        col[l] <- NA
      }
    }
    cues <- exitCues(kinds, col, test, split, lookup)
    info <- paste("case", k)
    lev <- referenceExits(columns, cues)
    expect_identical(predictExits(columns, cues, threads = sample(1:4, 1)), lev, info = info)
    # a value per exit instead of the levels, a table's longer rows unused
    codes <- sample(100L, L + 1)
    expect_identical(predictExits(columns, cues, table = codes), codes[lev + 1L], info = info)
    probs <- matrix(stats::runif(2 * (L + 2)), L + 2)
    expect_identical(predictExits(columns, cues, threads = sample(1:4, 1), table = probs),
                     probs[lev + 1L, , drop = FALSE], info = info)
    for (l in seq_len(L)) {
      x <- if (is.na(col[l])) columns[[1]] else columns[[col[l]]]
      expect_identical(nativeFlags(x, kinds[l], test[l], split[l], lookup[[l]]),
                       referenceFlags(x, kinds[l], test[l], split[l], lookup[[l]]),
                       info = paste(info, "cue", l))
    }
  }
})

test_that("exit levels do not depend on the number of threads", {
  set.seed(8)
  n <- 100003
  columns <- list(stats::runif(n), sample(c(NA, 1:4), n, replace = TRUE))
  cues <- exitCues(c("compare", "lookup", "compare"), c(1, 2, 1), c("<=", NA, ">="),
                   c(0.1, NA, 0.8), list(NULL, c(FALSE, TRUE, FALSE, TRUE), NULL))
  expect_identical(predictExits(columns, cues, 4L), predictExits(columns, cues, 1L))
})

test_that("bad cue descriptions give a clear error", {
  columns <- list(c(1, 2, 3), c(1L, NA, 2L), letters[1:3])
  ok <- exitCues("compare", 1, "<=", 2)
  bad <- list(
    list(quote(predictExits(c(1, 2), ok)), "'columns' must be a list"),
    list(quote(predictExits(list(), ok)), "'columns' must hold at least one column"),
    list(quote(predictExits(list(1:3, 1:2), ok)), "column 2 has 2 values but there are 3"),
    list(quote(predictExits(columns, ok, threads = NA)), "'threads' must be a whole number"),
    list(quote(predictExits(columns, list(col = 1L))), "'cues$kind' must be a character"),
    list(quote(predictExits(columns, ok[-2])), "'cues$col' must be an integer vector of length 1"),
    list(quote(predictExits(columns, exitCues("less", 1, "<=", 2))),
         "a cue's kind must be \"compare\", \"lookup\" or \"all\", not \"less\""),
    list(quote(predictExits(columns, exitCues("compare", 4, "<=", 2))),
         "cue 1 reads column 4, not one of 1..3"),
    list(quote(predictExits(columns, exitCues("compare", NA, "<=", 2))), "reads column NA"),
    list(quote(predictExits(columns, exitCues("compare", 1, "<", 2))), "'test' must be"),
    list(quote(predictExits(columns, exitCues("compare", 3, "<=", 2))),
         "column 3 must be a double, integer or logical vector for a comparison"),
    list(quote(predictExits(columns, exitCues("lookup", 1, lookup = list(TRUE)))),
         "column 1 must be an integer (codes) or logical vector for a lookup"),
    list(quote(predictExits(columns, exitCues("lookup", 2, lookup = list(1)))),
         "a lookup table must be a logical vector"),
    list(quote(predictExits(columns, ok, table = 7L)), "'table' must hold a value for each exit 0..1"),
    list(quote(predictExits(columns, ok, table = c("a", "b"))),
         "'table' must be an integer or double vector or matrix"),
    list(quote(nativeFlags(1:3, "compare", "<=", "a")), "'split' must be a single number"),
    list(quote(nativeFlags(1:3, c("all", "all"))), "'kind' must be")
  )
  for (b in bad) {
    expect_error(eval(b[[1]]), b[[2]], fixed = TRUE, class = "std::invalid_argument",
                 info = deparse(b[[1]]))
  }
})
