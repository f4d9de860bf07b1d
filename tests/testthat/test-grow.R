test_that("the known best first cue is found by both algorithms", {
  d <- separable()
  for (alg in c("dynamic", "static")) {
    tree <- growTree(y ~ ., d, algorithm = alg)
    first <- cues(tree)[[1]]
    expect_identical(cueName(first), "x", info = alg)
    expect_equal(cueSplit(first), 10.5, info = alg)
    expect_identical(length(cues(tree)), 1L, info = alg)  # nothing improves a perfect tree
    expect_identical(summary(tree)$stats$bacc, 1, info = alg)
    expect_identical(tree@algorithm, alg)
  }
})

test_that("every goal grows a tree whose statistics come from the evaluation", {
  d <- MASS::Pima.tr
  for (goal in c("bacc", "acc", "wacc", "cost")) {
    for (alg in c("dynamic", "static")) {
      tree <- growTree(type ~ ., d, goal = goal, algorithm = alg, sens.w = 0.7,
                       cost = c(hi = 0, fa = 1, mi = 3, cr = 0))
      expect_true(length(cues(tree)) >= 1 && length(cues(tree)) <= 4)
      rescored <- updateDravo(fftree(tree@criterion, cues(tree)))
      expect_identical(tree@endHi, rescored@endHi)
      expect_identical(tree@goal, goal)
    }
  }
})

test_that("the goal changes what is chosen", {
  d <- MASS::Pima.tr
  cheapMisses <- growTree(type ~ ., d, goal = "cost", cost = c(hi = 0, fa = 1, mi = 0.1, cr = 0))
  dearMisses <- growTree(type ~ ., d, goal = "cost", cost = c(hi = 0, fa = 0.1, mi = 1, cr = 0))
  expect_lt(summary(cheapMisses)$stats$sens, summary(dearMisses)$stats$sens)
  lowW <- growTree(type ~ ., d, goal = "wacc", sens.w = 0.1)
  highW <- growTree(type ~ ., d, goal = "wacc", sens.w = 0.9)
  expect_lt(summary(lowW)$stats$sens, summary(highW)$stats$sens)
})

test_that("growing never beats its goal by adding a cue it could drop", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d, maxCues = 6)
  s <- summary(tree)$stats
  shorter <- fftree(tree@criterion, cues(tree)[-length(cues(tree))])
  expect_gt(s$bacc, summary(shorter)$stats$bacc)
  expect_lte(length(cues(tree)), 6)
  expect_length(cues(growTree(type ~ ., d, maxCues = 1)), 1)
  for (alg in c("dynamic", "static")) {
    expect_warning(tree <- growTree(type ~ ., d, algorithm = alg, maxCues = 1.5, minExit = 2),
                   "'maxCues' = 1.5 is not a whole number: it is taken as 1", fixed = TRUE)
    expect_length(cues(tree), 1)
  }
})

test_that("chosen cues pass the appendability test", {
  tree <- growTree(type ~ ., MASS::Pima.tr, maxCues = 8)
  k <- cues(tree)
  for (i in seq_along(k)) expect_true(isCueAppendable(tree, k[seq_len(i)]))
})

test_that("a single predictor, logical and factor predictors, and missing values work", {
  set.seed(5)
  n <- 200
  d <- data.frame(
    num = stats::rnorm(n),
    flag = sample(c(TRUE, FALSE), n, TRUE),
    grp = factor(sample(c("a", "b", "c"), n, TRUE)),
    chr = sample(c("p", "q"), n, TRUE),
    stringsAsFactors = FALSE
  )
  d$y <- (d$grp == "b" & d$flag) | d$num > 1.2
  d$num[sample(n, 20)] <- NA
  d$grp[sample(n, 10)] <- NA
  d$y[sample(n, 15)] <- NA
  tree <- growTree(y ~ ., d, maxCues = 4)
  kinds <- vapply(cues(tree), function(k) k@kind, "")
  expect_true(all(kinds %in% c("numeric", "factor", "logical", "character")))
  expect_true(any(kinds != "numeric"))
  expect_identical(sum(tree@endHi, tree@endFa, tree@endMi, tree@endCr), sum(!is.na(d$y)))
  one <- growTree(y ~ num, d)
  expect_true(all(vapply(cues(one), cueName, "") == "num"))
  logical <- growTree(y ~ flag, d)
  expect_identical(cues(logical)[[1]]@kind, "logical")
  expect_identical(cues(logical)[[1]]@test, "==")
})

test_that("a cue must take at least minExit known cases, in both algorithms", {
  d <- MASS::Pima.tr
  d$type[1:10] <- NA  # cases without a class do not count towards an exit
  for (alg in c("dynamic", "static")) {
    loose <- growTree(type ~ ., d, algorithm = alg, minExit = 1, maxCues = 8)
    strict <- growTree(type ~ ., d, algorithm = alg, minExit = 20, maxCues = 8)
    expect_true(any(loose@classcounter < 20), info = alg)
    expect_true(all(strict@classcounter >= 20), info = alg)
  }
})

test_that("the default minExit is 6 cases, a third of them on small data but at least 2", {
  cases <- data.frame(known = c(3, 8, 12, 17, 18, 140, 1e6), expected = c(2, 2, 4, 5, 6, 6, 6))
  expect_identical(zoroze:::defaultMinExit(cases$known), cases$expected)
  # a perfect six-case exit is still found in a data set of 20
  d <- data.frame(x = 1:20, y = 1:20 > 14)
  expect_identical(summary(growTree(y ~ x, d))$stats$bacc, 1)
})

test_that("of two equally good cues the smaller exit comes first", {
  # both exits of the split at 7.5 make a perfect tree; x >= 7.5 takes 3 cases
  d <- data.frame(x = 1:10, y = 1:10 > 7)
  first <- cues(growTree(y ~ x, d))[[1]]
  expect_identical(first@test, ">=")
  expect_identical(first@pred, 1)
})

test_that("columns with non-syntactic names can be the response and predictors", {
  d <- MASS::Pima.tr
  names(d)[names(d) == "glu"] <- "plasma glucose"
  names(d)[names(d) == "type"] <- "has diabetes"
  tree <- growTree(`has diabetes` ~ ., d)
  expect_true("plasma glucose" %in% vapply(cues(tree), cueName, ""))
  expect_identical(predict(tree, d), predict(tree))
  one <- growTree(`has diabetes` ~ `plasma glucose`, d)
  expect_identical(unique(vapply(cues(one), cueName, "")), "plasma glucose")
})

test_that("growTree refuses bad input clearly", {
  d <- separable()
  expect_error(growTree(y ~ nope, d), "'nope'")
  expect_error(growTree(nope ~ x, d), "variable 'nope' is not in 'data'")
  expect_error(growTree(y ~ log(x) + offset(x), d), "cannot use offset terms")
  expect_error(growTree(y ~ ., d, maxCues = 0), "maxCues")
  expect_error(growTree(y ~ ., d, minExit = 0), "'minExit' must be a number of at least 1")
  expect_error(growTree(y ~ ., d, minExit = "a"), "minExit")
  expect_error(growTree(y ~ ., d, sens.w = 2), "sens.w")
  expect_error(growTree(y ~ ., d, cost = c(1, 2)), "cost")
  expect_error(growTree(y ~ ., d, goal = "auc"), "should be one of")
  expect_error(growTree(y ~ ., as.list(d)), "data frame")
  d$y <- NA
  expect_error(growTree(y ~ ., d), "no known class")
})

test_that("a bad algorithm is refused with an error that names it", {
  d <- separable()
  cases <- list(
    list(NA, "'algorithm' must be one of \"fan\", \"dynamic\", \"static\""),
    list(1, "'algorithm' must be one of"),
    list(character(), "'algorithm' must be one of"),
    list(c("dynamic", "static", "x"), "'algorithm' must be one of"),
    list(list("static"), "'algorithm' must be one of"),
    list("greedy", "'algorithm' should be one of \"fan\", \"dynamic\", \"static\"")
  )
  for (case in cases) {
    expect_error(growTree(y ~ ., d, algorithm = case[[1]]), case[[2]], fixed = TRUE)
  }
  # partial names and NULL pick a choice, as before
  expect_identical(growTree(y ~ ., d, algorithm = "stat")@algorithm, "static")
  expect_identical(growTree(y ~ ., d, algorithm = NULL)@algorithm, "fan")
})

test_that("a number given as a 1 x 1 matrix counts as that number", {
  d <- MASS::Pima.tr
  cases <- list(list(minExit = 10), list(maxCues = 2), list(maxThresholds = 8),
                list(goal = "wacc", sens.w = 0.3))
  for (case in cases) {
    plain <- do.call(growTree, c(list(type ~ ., d), case))
    boxed <- case
    boxed[[length(boxed)]] <- matrix(boxed[[length(boxed)]])
    tree <- expect_no_warning(do.call(growTree, c(list(type ~ ., d), boxed)))
    expect_identical(describeTree(tree), describeTree(plain))
  }
  tree <- growTree(type ~ ., d)
  expect_identical(expect_no_warning(predict(tree, type = "prob", laplace = matrix(1))),
                   predict(tree, type = "prob", laplace = 1))
})

test_that("maxThresholds caps the thresholds without changing the kind of answer", {
  set.seed(9)
  d <- data.frame(x = stats::runif(5000))
  d$y <- d$x > 0.37
  coarse <- growTree(y ~ x, d, maxThresholds = 4)
  fine <- growTree(y ~ x, d, maxThresholds = Inf)
  expect_equal(cueSplit(cues(fine)[[1]]), 0.37, tolerance = 1e-3)
  expect_lte(summary(coarse)$stats$bacc, summary(fine)$stats$bacc)
})

test_that("candidates are scored natively to the same doubles as the R goals", {
  set.seed(21)
  m <- 500
  P <- 60
  N <- 90
  tp <- as.numeric(sample(0:P, m, TRUE))
  tn <- as.numeric(sample(0:N, m, TRUE))
  tp[1:3] <- c(0, P, 0)
  tn[1:3] <- c(0, N, N)
  done <- c(hi = 3, fa = 2, mi = 1, cr = 4, paid = 1.5)
  paid <- stats::runif(m)
  cost <- c(hi = 0.1, fa = 1, mi = 2.5, cr = 0)
  for (goal in c("bacc", "acc", "wacc", "cost")) {
    native <- .Call(zoroze:::zoroze_scoreGoal, goal, c(0.3, cost), done, c(P, N), tp, tn, paid)
    r1 <- zoroze:::goalValue(goal, done[["hi"]] + tp, done[["fa"]] + tn, done[["mi"]] + P - tp,
                             done[["cr"]] + N - tn, 0.3, cost, paid)
    r0 <- zoroze:::goalValue(goal, done[["hi"]] + P - tp, done[["fa"]] + N - tn,
                             done[["mi"]] + tp, done[["cr"]] + tn, 0.3, cost, paid)
    expect_identical(native[[1]], r1, info = goal)
    expect_identical(native[[2]], r0, info = goal)
  }
  expect_error(.Call(zoroze:::zoroze_scoreGoal, "auc", c(0.3, cost), done, c(P, N), tp, tn, 0),
               "'goal' must be")
  expect_error(.Call(zoroze:::zoroze_scoreGoal, "acc", c(0.3, cost), done, c(P, N), tp, tn[-1], 0),
               "same length")
})

test_that("goals equal up to rounding are a tie, won by the smaller exit", {
  y <- rep(c(TRUE, FALSE), each = 24)
  v1 <- c(rep(TRUE, 22), rep(FALSE, 26))
  v2 <- c(rep(TRUE, 23), FALSE, TRUE, rep(FALSE, 23))
  d <- data.frame(v1, v2, y)
  for (algorithm in c("dynamic", "static")) {
    tree <- growTree(y ~ v1 + v2, d, maxCues = 1, algorithm = algorithm)
    expect_identical(cueName(cues(tree)[[1]]), "v1", info = algorithm)
    expect_identical(sum(takes(cues(tree)[[1]])), 22L, info = algorithm)
  }
})

test_that("a cue's threshold is the midpoint at the fewest digits that keep it between the values", {
  cases <- list(
    list(below = 123, above = 124, want = 123.5),
    list(below = 0.1, above = 0.2, want = 0.15),
    list(below = 2.5, above = 2.75, want = 2.62),
    # at least as many digits as the longer value has
    list(below = 12, above = 1234.5678, want = 623.2839),
    list(below = 1234.5678, above = 1300, want = 1267.2839),
    # values at full precision: the fewest digits from one up
    list(below = 0.3183098861837907, above = 0.3183098861838, want = 0.318309886183795),
    # no number of digits fits between neighbouring doubles: the split as it is
    list(below = 1, above = 1 + 2^-52, want = 0.5),
    list(below = -Inf, above = 3, want = 0.5)
  )
  for (k in cases) {
    expect_identical(zoroze:::splitBetweenValues(0.5, "<=", k$below, k$above), k$want,
                     info = paste(k$below, k$above))
  }
  # dates and date-times: the value taken on the cue's side
  expect_identical(zoroze:::splitBetweenValues(7, "<=", 10, 20, time = TRUE), 10)
  expect_identical(zoroze:::splitBetweenValues(7, ">=", 10, 20, time = TRUE), 20)
  expect_identical(zoroze:::splitBetweenValues(7, ">=", 10, Inf, time = TRUE), 7)
})

test_that("a numeric cue's flags and threshold bounds in one pass match the two passes", {
  x <- c(3, NA, 1, 2.5, 2.5, -0, 7, NaN, 4, 0)
  xi <- c(3L, NA, 1L, 2L, 2L, 0L, 7L, NA, 4L, 0L)
  cases <- list(
    list(x, 2.5, "<=", FALSE), list(x, 2.5, ">=", FALSE), list(x, 0, "<=", TRUE),
    list(x, 0, ">=", TRUE), list(x, -1, "<=", FALSE), list(x, 7, ">=", FALSE),
    list(xi, 2, "<=", TRUE), list(xi, 4, ">=", FALSE),
    # more cases than one block of the kernel
    list(rep(x, 20000), 3, ">=", FALSE)
  )
  for (k in cases) {
    got <- .Call(zoroze:::zoroze_splitFlags, k[[1]], k[[2]], k[[3]] == "<=", k[[4]])
    expect_identical(got[[1]], zoroze:::nativeFlags(k[[1]], "compare", k[[3]], k[[2]], missing = k[[4]]))
    expect_identical(got[[2]], .Call(zoroze:::zoroze_splitBounds, k[[1]], k[[2]], k[[3]] == "<=", NULL))
  }
  expect_error(.Call(zoroze:::zoroze_splitFlags, letters, 1, TRUE, FALSE), "double or integer")
})
