levelSetCandidates <- zoroze:::levelSetCandidates

# Every level cue of one predictor the plain R way, as a list of code sets:
# single levels, then the first and last levels by share of positives, then
# every present level when some known cases miss the predictor.
referenceLevelSets <- function(tp, tn, known) {
  present <- which(tp + tn > 0)
  m <- length(present)
  out <- as.list(present)
  if (m > 2L) {
    ord <- present[order(-(tp[present] / (tp[present] + tn[present])))]
    out <- c(out, lapply(2:(m - 1L), function(i) sort(ord[seq_len(i)])),
             lapply(2:(m - 1L), function(i) sort(ord[(m - i + 1L):m])))
  }
  if (m >= 2L && sum(tp + tn) < known) out <- c(out, list(present))
  out
}

cueSets <- function(L) lapply(seq_along(L$from), function(i) sort(L$pool[L$from[i]:L$to[i]]))

# The best set by a * tp + b * tn (times sign) among all sets that take at
# least minExit and leave at least minExit of the known cases: brute force.
bestSizedSet <- function(tp, tn, known, minExit, a, b, sign) {
  present <- which(tp + tn > 0)
  best <- -Inf
  for (bits in seq_len(2^length(present) - 1)) {
    s <- present[bitwAnd(bits, 2^(seq_along(present) - 1)) > 0]
    taken <- sum(tp[s] + tn[s])
    if (taken < minExit || known - taken < minExit) next
    best <- max(best, sign * (a * sum(tp[s]) + b * sum(tn[s])))
  }
  best
}

test_that("level cues from counts agree with the plain enumeration", {
  set.seed(4)
  for (k in 1:60) {
    L <- sample(0:7, 1)
    tp <- as.numeric(sample(0:6, L, replace = TRUE))
    tn <- as.numeric(sample(0:6, L, replace = TRUE))
    known <- sum(tp + tn) + sample(c(0, 0, 3), 1)
    got <- levelSetCandidates(list(tp), list(tn), TRUE, known)
    ref <- referenceLevelSets(tp, tn, known)
    info <- paste("case", k)
    expect_identical(cueSets(got), lapply(ref, as.integer), info = info)
    expect_identical(got$tp, vapply(ref, function(s) sum(tp[s]), 1), info = info)
    expect_identical(got$tn, vapply(ref, function(s) sum(tn[s]), 1), info = info)
    expect_identical(got$split, vapply(ref, zoroze:::levelSetSplit, 1), info = info)
    # without sets: the single levels only
    single <- levelSetCandidates(list(tp), list(tn), FALSE, known)
    expect_identical(cueSets(single), as.list(which(tp + tn > 0)), info = info)
  }
})

test_that("the sets that meet minExit are the best ones for a linear goal", {
  set.seed(9)
  for (k in 1:80) {
    L <- sample(2:7, 1)
    tp <- as.numeric(sample(0:5, L, replace = TRUE))
    tn <- as.numeric(sample(0:8, L, replace = TRUE))
    known <- sum(tp + tn) + sample(c(0, 2), 1)
    minExit <- sample(2:8, 1)
    a <- stats::runif(1, 0.1, 1)
    b <- -stats::runif(1, 0.1, 1)
    got <- levelSetCandidates(list(tp), list(tn), TRUE, known, minExit, c(a, b))
    taken <- got$tp + got$tn
    ok <- taken >= minExit & known - taken >= minExit
    info <- paste("case", k)
    for (sign in c(1, -1)) {
      best <- bestSizedSet(tp, tn, known, minExit, a, b, sign)
      found <- if (any(ok)) max(sign * (a * got$tp + b * got$tn)[ok]) else -Inf
      expect_equal(found, best, info = paste(info, "sign", sign))
    }
  }
})

test_that("several predictors share one pool, each cue pointing at its own codes", {
  got <- levelSetCandidates(list(c(2, 0, 1), numeric(), c(0, 3)), list(c(1, 0, 4), numeric(), c(2, 0)),
                            c(TRUE, TRUE, FALSE), 20)
  expect_identical(got$column, c(1L, 1L, 1L, 3L, 3L))
  expect_identical(cueSets(got), list(1L, 3L, c(1L, 3L), 1L, 2L))
  expect_error(levelSetCandidates(list(1L), list(1), TRUE, 2), "must be a double vector",
               class = "std::invalid_argument")
  expect_error(levelSetCandidates(list(1), list(1), TRUE, 2, 1, slope = 1), "'slope' must be",
               class = "std::invalid_argument")
})

test_that("a level set found under minExit can be the tree's cue", {
  # the best sets by share take too many cases or too few; "a or d" (or its
  # mirror "b or e") meets minExit = 6 with bacc 0.833
  d <- data.frame(f = factor(rep(c("a", "b", "d", "e"), c(3, 2, 9, 6))),
                  y = factor(rep(c("n", "p", "n"), c(3, 2, 15))))
  for (algorithm in c("dynamic", "static")) {
    tree <- growTree(y ~ f, d, maxCues = 1, algorithm = algorithm)
    expect_equal(summary(tree)$stats$bacc, 5 / 6, info = algorithm)
    expect_true(list(zoroze::cues(tree)[[1]]@label) %in% list(c("a", "d"), c("b", "e")),
                info = algorithm)
  }
})

test_that("every present level is a cue when the missing values should exit last", {
  y <- c(rep(c(TRUE, FALSE), c(20, 10)), rep(c(TRUE, FALSE), c(18, 12)),
         rep(c(TRUE, FALSE), c(16, 14)), rep(c(TRUE, FALSE), c(2, 28)))
  cases <- list(
    factor = factor(rep(c("a", "b", "c", NA), each = 30)),
    logical = rep(c(FALSE, TRUE, NA), c(30, 60, 30))
  )
  labels <- list(factor = c("a", "b", "c"), logical = c("FALSE", "TRUE"))
  for (kind in names(cases)) {
    tree <- growTree(y ~ x, data.frame(x = cases[[kind]], y = y), maxCues = 1)
    k <- zoroze::cues(tree)[[1]]
    expect_identical(k@label, labels[[kind]], info = kind)
    expect_equal(k@pred, 1, info = kind)
  }
})
