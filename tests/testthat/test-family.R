test_that("a family holds a tree per pattern of exit classes, most specific first", {
  d <- MASS::Pima.tr
  for (L in 1:4) {
    fam <- growTrees(type ~ ., d, maxCues = L, minExit = 1)
    expect_lte(length(fam$trees), 2^(L - 1))
    expect_identical(nrow(fam$stats), length(fam$trees))
    expect_false(is.unsorted(-fam$stats$spec))
    expect_identical(fam$stats$tree, seq_along(fam$trees))
    expect_identical(fam$best, which.max(fam$stats$goal))
    # the trees use the ranked variables in the same order, and no two of
    # them classify the cases alike
    names <- lapply(fam$trees, function(t) vapply(cues(t), cueName, ""))
    first <- names[[which.max(lengths(names))]]
    expect_true(all(vapply(names, function(n) identical(n, first[seq_along(n)]), TRUE)))
    expect_false(anyDuplicated(lapply(fam$trees, function(t) predict(t))) > 0)
  }
  # with exits that all keep their cases, every pattern is there
  fam <- growTrees(type ~ ., d, maxCues = 3, minExit = 1)
  expect_length(fam$trees, 4L)
  patterns <- vapply(fam$trees, function(t) paste(vapply(cues(t), cuePred, 0), collapse = ""), "")
  expect_false(anyDuplicated(patterns) > 0)
  expect_true(all(endsWith(patterns, "1")))
})

test_that("a family tree ends with a cue to the positive class where that takes the same cases", {
  # minExit leaves out cues after a complement, which then came last: the
  # best tree read "If bmi <= 33.25, predict No. Otherwise, predict Yes."
  d <- MASS::Pima.tr
  fam <- growTrees(type ~ ., d, maxCues = 4)
  lastPreds <- vapply(fam$trees, function(t) cuePred(cues(t)[[length(cues(t))]]), 0)
  expect_true(all(lastPreds == 1))
  expect_identical(describeTree(fam[[fam$best]]), describeTree(growTree(type ~ ., d)))
  expect_identical(describeTree(fam[[fam$best]])[3:4],
                   c("If bmi >= 33.25, predict Yes.", "Otherwise, predict No."))
  # where cases still in the tree miss bmi, the two forms send them to
  # different classes: both are trees of the family, each as it is
  missing <- which(d$glu > 123.5 & d$age < 28.5)[1:3]
  d$bmi[missing] <- NA
  fam <- growTrees(type ~ ., d, maxCues = 4)
  words <- lapply(seq_len(length(fam)), function(i) describeTree(fam[[i]]))
  ends <- list(c("If glu <= 123.5, predict No.", "If age >= 28.5, predict Yes.",
                 "If bmi >= 33.25, predict Yes.", "Otherwise, predict No."),
               c("If glu <= 123.5, predict No.", "If age >= 28.5, predict Yes.",
                 "If bmi <= 33.25, predict No.", "Otherwise, predict Yes."))
  at <- vapply(ends, function(e) match(list(e), words), 1L)
  expect_false(anyNA(at))
  expect_identical(as.character(predict(fam[[at[1]]], d[missing, ])), rep("No", 3))
  expect_identical(as.character(predict(fam[[at[2]]], d[missing, ])), rep("Yes", 3))
})

test_that("every exit of every family tree takes at least minExit known cases", {
  d <- MASS::Pima.tr
  for (minExit in list(NULL, 20)) {
    fam <- growTrees(type ~ ., d, positive = "Yes", maxCues = 4, minExit = minExit)
    least <- if (is.null(minExit)) 6 else minExit
    for (t in fam$trees) {
      cases <- summary(t)$levels$cases
      expect_true(all(cases >= least))
    }
  }
})

test_that("a family grows where a case of weight 0 sits at a threshold, taken by both cues of a pair", {
  # the search does not see the case of weight 0 at 5.5, and the readable
  # thresholds of the pair lie between the values of weight, 5 and 6: both
  # (>= 5.5 and <= 5.5) take it
  d <- data.frame(x = c(1:10, 5.5), z = c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5))
  d$y <- factor(ifelse(d$x > 5.5 | (d$x == 5.5), "yes", "no"))
  w <- c(rep(1, 10), 0)
  for (maxCues in 1:2) {
    fam <- growTrees(y ~ ., d, weights = w, positive = "yes", maxCues = maxCues, minExit = 1)
    expect_s3_class(fam, "fftrees")
    best <- fam$trees[[fam$best]]
    expect_equal(summary(best)$stats$bacc, 1)
  }
  expect_s4_class(growTree(y ~ ., d, weights = w, positive = "yes", minExit = 1), "fftree")
})

test_that("a family too large to make is refused before it is made, naming its size", {
  d <- MASS::Pima.tr
  for (i in 1:12) d[[paste0("z", i)]] <- seq_len(nrow(d)) %% (i + 2)
  expect_error(growTrees(type ~ ., d, maxCues = 18),
               "growTrees() would make 131,072 trees", fixed = TRUE)
  expect_error(growTrees(type ~ ., MASS::Pima.tr, maxCues = 40), NA)
})

test_that("a family prints one tree as a tree, and costs as costs", {
  one <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 1)
  expect_output(print(one), "^1 fast-and-frugal tree for")
  fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3, goal = "cost")
  out <- capture.output(print(fam))
  expect_match(out[2], "cost", fixed = TRUE)
  costs <- as.numeric(sub("^ *([^ ]+ +){5}([^ ]+).*$", "\\2", out[3:(2 + nrow(fam$stats))]))
  expect_true(all(costs > 0))
  expect_equal(costs, signif(-fam$stats$goal, 4))
})

test_that("a family chosen by folds keeps and prints its cross-validated figures", {
  set.seed(3)
  fam <- growTrees(type ~ ., MASS::Pima.tr, positive = "Yes", maxCues = 3, folds = 5)
  s <- fam$stats
  expect_true(all(c("cv.sens", "cv.spec", "cv.bacc", "cv.goal") %in% names(s)))
  expect_identical(fam$best, which.max(s$cv.goal))
  expect_equal(s$cv.bacc, (s$cv.sens + s$cv.spec) / 2)
  expect_output(print(fam), "cv.bacc", fixed = TRUE)
  expect_output(print(fam), "on left-out cases (5 folds)", fixed = TRUE)
})

test_that("family trees agree with the same trees built by hand", {
  d <- MASS::Pima.tr
  fam <- growTrees(type ~ ., d, maxCues = 3)
  for (i in seq_along(fam$trees)) {
    t <- fam[[i]]
    byHand <- fftree(criterion(d$type, "Yes", "type"),
                     lapply(cues(t), function(k) cue(k@name, k@test, k@split, k@pred, d)))
    expect_identical(c(byHand@endHi, byHand@endFa, byHand@endMi, byHand@endCr),
                     c(t@endHi, t@endFa, t@endMi, t@endCr))
    s <- summary(t)$stats
    expect_equal(fam$stats[i, c("sens", "spec", "bacc", "mcu")],
                 s[c("sens", "spec", "bacc", "mcu")], ignore_attr = TRUE)
  }
  # a cue and its complement take every case with a known value between them
  first <- lapply(fam$trees, function(t) cues(t)[[1]])
  pos <- Filter(function(k) k@pred == 1, first)[[1]]
  neg <- Filter(function(k) k@pred == 0, first)[[1]]
  expect_identical(pos@name, neg@name)
  expect_identical(takes(pos) | takes(neg), !is.na(d[[pos@name]]))
  expect_false(any(takes(pos) & takes(neg)))
})

test_that("the family prints, indexes, summarises and chooses by folds", {
  fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3)
  expect_output(print(fam), "4 fast-and-frugal trees for 'type'")
  expect_output(print(fam), sprintf("Best for the goal: tree %d", fam$best))
  expect_s4_class(fam[[2]], "fftree")
  expect_identical(summary(fam), fam$stats)
  expect_error(fam[[5]], "there are 4 trees")
  expect_error(fam[["a"]], "whole number from 1 to 4")
  set.seed(4)
  a <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3, folds = 5)
  set.seed(4)
  b <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3, folds = 5)
  expect_identical(a$best, b$best)
  expect_true(a$best %in% seq_along(a$trees))
})

test_that("folds choose the number of cues on left-out cases, repeatably", {
  set.seed(12)
  n <- 300
  d <- data.frame(x = stats::runif(n), noise1 = stats::runif(n), noise2 = stats::runif(n))
  d$y <- d$x > 0.5
  set.seed(1)
  a <- growTree(y ~ ., d, folds = 5, maxCues = 4)
  set.seed(1)
  b <- growTree(y ~ ., d, folds = 5, maxCues = 4)
  expect_identical(cues(a), cues(b))
  expect_length(cues(a), 1)
  expect_identical(cueName(cues(a)[[1]]), "x")
  # no limit on the cues is the same choice as a limit no tree reaches
  set.seed(1)
  unlimited <- growTree(y ~ ., d, folds = 5, maxCues = Inf)
  set.seed(1)
  expect_identical(cues(unlimited), cues(growTree(y ~ ., d, folds = 5, maxCues = 50)))
  expect_error(growTree(y ~ ., d, folds = 1), "'folds' must be a whole number of at least 2")
  expect_error(growTree(y ~ ., d[1:12, ], folds = 10), "must not exceed the cases of the smaller class")
})

test_that("a bad folds is refused by growTree and growTrees alike", {
  d <- separable()
  cases <- list(
    list(Inf, "'folds' must be a whole number of at least 2"),
    list(NaN, "'folds' must be a whole number of at least 2"),
    list(2.5, "'folds' must be a whole number of at least 2"),
    list("5", "'folds' must be a whole number of at least 2"),
    list(1e10, "'folds' (1e+10) must not exceed the cases of the smaller class")
  )
  for (case in cases) {
    expect_error(growTree(y ~ ., d, folds = case[[1]]), case[[2]], fixed = TRUE)
    expect_error(growTrees(y ~ ., d, folds = case[[1]]), case[[2]], fixed = TRUE)
    # a family of one tree has nothing to choose, but the folds are still checked
    expect_error(growTrees(y ~ ., d, maxCues = 1, folds = case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("a custom goal, d' and cue costs change the chosen tree", {
  # a is a perfect but dear cue; b is nearly as good and free
  set.seed(2)
  n <- 200
  y <- rep(c(TRUE, FALSE), n / 2)
  d <- data.frame(a = ifelse(y, 1, 0) + stats::runif(n, 0, 0.5),
                  b = ifelse(y, 1, 0) + c(stats::runif(n - 20, 0, 0.5), stats::runif(20, -1, 1)))
  d$y <- y
  plain <- growTree(y ~ ., d, goal = "cost", maxCues = 1)
  expect_identical(cueName(cues(plain)[[1]]), "a")
  dear <- growTree(y ~ ., d, goal = "cost", maxCues = 1, cueCosts = c(a = 0.5))
  expect_identical(cueName(cues(dear)[[1]]), "b")
  s <- summary(dear)$stats
  expect_identical(s$cueCost, 0)
  paid <- summary(growTree(y ~ ., d, goal = "cost", maxCues = 1, cueCosts = c(a = 0.01)))$stats
  expect_equal(paid$cueCost, 0.01)
  expect_equal(paid$totalCost, paid$cost + 0.01)
  expect_error(growTree(y ~ ., d, cueCosts = c(zz = 1)), "not in 'data': 'zz'")
  expect_error(growTree(y ~ ., d, cueCosts = c(a = -1)), "'cueCosts' must be a named vector")
  expect_error(growTree(y ~ ., d, cueCosts = 1), "'cueCosts' must be a named vector")
  expect_error(growTree(y ~ ., d, cueCosts = c(a = 0.5, b = 0, a = 0)),
               "'cueCosts' names variables more than once: 'a'")
  expect_error(growTree(y ~ ., d, cueCosts = stats::setNames(1, NA)), "'cueCosts' must be a named vector")

  # a goal that only counts hits wants the widest positive exit
  hits <- growTree(y ~ ., d, goal = function(hi, fa, mi, cr) hi - 0.2 * fa, maxCues = 1)
  expect_identical(cuePred(cues(hits)[[1]]), 1)
  expect_identical(hits@goal, "custom")
  # a goal that is not vectorised is called once per candidate
  once <- growTree(y ~ ., d, goal = function(hi, fa, mi, cr) max(hi - 0.2 * fa), maxCues = 1)
  expect_identical(cues(once), cues(hits))
  expect_error(growTree(y ~ ., d, goal = function(hi) hi), "four arguments")
  expect_error(growTree(y ~ ., d, goal = function(hi, fa, mi, cr) "a"), "single number")
  # a goal that is infinite for both trivial trees ties them: the majority class
  flat <- growTree(y ~ ., d[-1, ], goal = function(hi, fa, mi, cr) rep(Inf, length(hi)))
  expect_identical(describeTree(flat), "Always predict FALSE.")
  expect_error(growTree(y ~ ., d, goal = "auc"), "should be one of")
  dp <- growTree(y ~ ., d, goal = "dprime")
  expect_identical(dp@goal, "dprime")
  expect_gt(summary(dp)$stats$dprime, 2)
})

test_that("a goal that reaches infinity picks its best tree like any other", {
  # x splits the classes except for three negatives whose x is unknown: only
  # "x >= 30.5, predict TRUE" sends those to the right class
  x <- c(NA, 2:4, NA, 6:8, NA, 10:60)
  set.seed(2)
  d <- data.frame(x = x, z = stats::runif(60), y = seq_len(60) > 30)
  odds <- function(hi, fa, mi, cr) (hi + cr) / (fa + mi)  # Inf for a tree without errors
  perfect <- c(">=", "30.5", "1")
  firstCue <- function(t) {
    k <- cues(t)[[1]]
    c(cueTest(k), format(cueSplit(k)), format(cuePred(k)))
  }
  fam <- growTrees(y ~ ., d, goal = odds, maxCues = 1)
  for (t in list(growTree(y ~ ., d, goal = odds), growTree(y ~ ., d, goal = odds, algorithm = "static"),
                 fam[[fam$best]])) {
    expect_identical(firstCue(t), perfect)
    expect_identical(summary(t)$stats$acc, 1)
  }
  # both trivial trees at -Inf (each has a rate of 0) tie: the majority class
  logRates <- function(hi, fa, mi, cr) log(hi / (hi + mi)) + log(cr / (cr + fa))
  tree <- growTree(type ~ ., MASS::Pima.tr, goal = logRates)
  expect_gt(length(cues(tree)), 0)
})

test_that("Laplace smoothing pulls exit probabilities towards one half", {
  d <- data.frame(x = 1:20, y = c(rep(TRUE, 8), rep(FALSE, 12)))
  tree <- growTree(y ~ x, d)
  raw <- predict(tree, type = "prob")
  smooth <- predict(tree, type = "prob", laplace = 1)
  expect_identical(unique(raw[, "TRUE"]), c(1, 0))
  expect_equal(unique(smooth[, "TRUE"]), c(9 / 10, 1 / 14))
  expect_error(predict(tree, type = "prob", laplace = -1), "'laplace' must be a number of at least 0")
})
