# The fan: the default grower. Fixtures built so that each of its choices shows.

# Positives are the cases with x1 above 0.3 and x2 at or above 0.5: a pure
# negative exit on x2 first, then x1, classifies every case; a first cue that
# exits to the positive class cannot.
mixedExits <- function(n = 400) {
  grid <- expand.grid(x1 = (seq_len(20) - 0.5) / 20, x2 = (seq_len(20) - 0.5) / 20)
  grid <- grid[rep(seq_len(nrow(grid)), length.out = n), ]
  grid$noise <- rep_len(c(0.2, 0.9, 0.4, 0.7, 0.1), n)
  grid$y <- grid$x1 > 0.3 & grid$x2 >= 0.5
  grid
}

test_that("the fan finds the two-cue tree whose first cue exits to the negative class", {
  d <- mixedExits()
  tree <- growTree(y ~ ., d)
  expect_identical(tree@algorithm, "fan")
  expect_length(cues(tree), 2L)
  expect_identical(cuePred(cues(tree)[[1]]), 0)
  s <- summary(tree)$stats
  expect_identical(c(s$sens, s$spec), c(1, 1))
  # the one-step grower takes the positive exit first and stays behind
  dynamic <- growTree(y ~ ., d, algorithm = "dynamic")
  expect_lt(summary(dynamic)$stats$bacc, 1)
  expect_identical(predict(tree, d), factor(d$y, levels = c(FALSE, TRUE)), ignore_attr = TRUE)
})

test_that("the fan grows the chain of three exits that beats every shorter tree", {
  grid <- expand.grid(a = 1:8, b = 1:8, c = 1:8)
  grid$y <- factor(ifelse(grid$a > 2 & grid$b > 3 & grid$c > 4, "yes", "no"))
  tree <- growTree(y ~ ., grid)
  expect_length(cues(tree), 3L)
  expect_identical(summary(tree)$stats$bacc, 1)
  # every prefix falls short
  for (m in 1:2) {
    shorter <- fftree(criterion(grid$y, "yes", "y"), cues(tree)[seq_len(m)])
    expect_lt(summary(shorter)$stats$bacc, 1)
  }
})

test_that("the fan prefers the two-cue family tree to a single cue that makes no error where it exits", {
  # 100 positives, 100 negatives. clubbing >= 0.5 takes 80 positives and no
  # negative: the best single cue, without an error in its exit; scaling
  # takes 4 of the 20 positives it leaves (and 40 it takes, and 1
  # negative), so the two together find 84 of them for one false alarm
  pos <- seq_len(100)
  d <- data.frame(clubbing = c(as.integer(pos <= 80), integer(100)),
                  scaling = c(as.integer(pos > 40 & pos <= 84), rep(1:0, c(1, 99))),
                  noise = rep_len(c(0.2, 0.9, 0.4, 0.7, 0.1), 200),
                  y = factor(rep(c("yes", "no"), each = 100)))
  single <- fftree(criterion(d$y, "yes", "y"), list(cue("clubbing", ">=", 0.5, 1, d)))
  s1 <- summary(single)$stats
  expect_identical(c(s1$fa, s1$bacc), c(0, 0.9))

  tree <- growTree(y ~ ., d, positive = "yes")
  expect_identical(vapply(cues(tree), cueName, ""), c("clubbing", "scaling"))
  expect_identical(vapply(cues(tree), cuePred, 0), c(1, 1))
  s <- summary(tree)$stats
  expect_equal(c(s$hi, s$fa), c(84, 1))
  expect_equal(s$bacc, 0.915)
})

test_that("a single cue of no training error gives way to a two-cue family tree within its noise", {
  # 20 positives and 40 negatives. a >= 0.5 takes the 20 positives and no
  # negative; b >= 0.5 takes 19 of the positives and the 1 negative that a
  # leaves: "a or b" errs once on the training cases, within the noise of
  # the perfect single cue's 60 cases
  backedUp <- function(copies = 1, b = c(rep(1:0, c(19, 1)), rep(1:0, c(1, 39)))) {
    d <- data.frame(a = rep(1:0, c(20, 40)), b = b, noise = rep_len(c(0.2, 0.9, 0.4, 0.7, 0.1), 60),
                    y = rep(c(TRUE, FALSE), c(20, 40)))
    d[rep(seq_len(60), copies), ]
  }
  cases <- list(
    list(d = backedUp(), names = c("a", "b"), bacc = 0.9875),
    # ten times the cases: the 10 false alarms of b are beyond the noise
    list(d = backedUp(10), names = "a", bacc = 1),
    # b does not tell the classes apart
    list(d = backedUp(b = rep_len(c(1, 0, 0), 60)), names = "a", bacc = 1)
  )
  for (case in cases) {
    both <- fanBoth(y ~ ., case$d)
    expect_identical(vapply(cues(both$native), cueName, ""), case$names)
    expect_identical(vapply(cues(both$native), cuePred, 0), rep(1, length(case$names)))
    expect_equal(summary(both$native)$stats$bacc, case$bacc)
    expect_identical(cues(both$reference), cues(both$native))
  }
})

test_that("where no cue tells the classes apart, the fan keeps the trivial tree", {
  # every value of x holds one case of each class
  d <- data.frame(x = rep(1:40, each = 2), f = factor(rep(c("a", "b"), each = 40)),
                  y = rep(c(TRUE, FALSE), 40))
  tree <- growTree(y ~ ., d)
  expect_true(all(vapply(cues(tree), function(k) k@kind == "constant", TRUE)))
  expect_identical(summary(tree)$stats$bacc, 0.5)
})

test_that("the fan's tree depends on the data only, not on the random numbers", {
  d <- MASS::Pima.tr
  set.seed(1)
  a <- growTree(type ~ ., d)
  set.seed(2)
  b <- growTree(type ~ ., d)
  set.seed(1)
  c <- growTree(type ~ ., d)
  expect_identical(describeTree(a), describeTree(b))
  expect_identical(describeTree(a), describeTree(c))
  expect_identical(a@predictedBy, b@predictedBy)
})

test_that("the fan keeps to maxCues and minExit, with folds too", {
  d <- MASS::Pima.tr
  for (m in 1:3) expect_lte(length(cues(growTree(type ~ ., d, maxCues = m))), m)
  tree <- growTree(type ~ ., d, minExit = 25)
  expect_true(all(summary(tree)$levels$cases >= 25))
  set.seed(5)
  a <- growTree(type ~ ., d, folds = 5, maxCues = Inf)
  set.seed(5)
  b <- growTree(type ~ ., d, folds = 5, maxCues = Inf)
  expect_identical(describeTree(a), describeTree(b))
})

test_that("the fan grows with every goal", {
  d <- MASS::Pima.tr
  for (goal in list("bacc", "acc", "wacc", "cost", "dprime", function(hi, fa, mi, cr) hi - 2 * fa)) {
    tree <- growTree(type ~ ., d, goal = goal, sens.w = 0.7, cueCosts = c(glu = 0.01))
    expect_s4_class(tree, "fftree")
    expect_true(validObject(tree))
  }
})

test_that("the family's groups and exits are counted as plain R counts them", {
  # weights, a case of unknown class and a missing value, so that every
  # state of a pair and every exit rule shows
  d <- MASS::Pima.tr[1:120, ]
  d$bmi[3] <- NA
  setup <- list(y = d$type == "Yes", weights = rep_len(c(1, 2.5, 0.5), nrow(d)), minExit = 9)
  setup$y[7] <- NA
  pairs <- lapply(list(c("glu", 120), c("bmi", 30), c("age", 28)), function(v) {
    t <- as.numeric(v[2])
    list(positive = cue(v[1], ">=", t, 1, d), negative = cue(v[1], "<=", t - 0.01, 0, d))
  })
  state <- lapply(pairs, function(p) p$positive@predicts + 2L * p$negative@predicts)
  code <- state[[1]] + 3L * state[[2]] + 9L * state[[3]]
  w <- ifelse(is.na(setup$y), 0, setup$weights)
  plain <- rowsum(cbind(pos = w * (setup$y %in% TRUE), neg = w * (setup$y %in% FALSE)), code,
                  reorder = FALSE)
  for (groups in list(zoroze:::flagGroups(pairs, setup), zoroze:::pairGroups(pairs, setup, d))) {
    expect_equal(groups, plain)
  }

  space <- list(price = c(0, 0, 0), info = lapply(c("glu", "bmi", "age"), function(n) list(name = n)))
  options <- zoroze:::familyOptions(pairs, plain, setup, space)
  digits <- lapply(0:2, function(i) (as.integer(rownames(plain)) %/% 3L^i) %% 3L)
  expected <- list()
  for (m in 1:3) for (p in seq_len(2^(m - 1)) - 1) {
    takes <- c(ifelse(bitwAnd(p, bitwShiftL(1L, seq_len(m - 1) - 1L)) != 0L, 1L, 2L), 1L)
    o <- zoroze:::groupExits(takes, digits, plain, setup$minExit)
    if (!is.null(o)) expected[[length(expected) + 1L]] <- o
  }
  expect_length(options, length(expected))
  for (i in seq_along(options)) {
    expect_equal(options[[i]]$exits, expected[[i]]$exits, ignore_attr = TRUE)
    expect_identical(options[[i]]$kept, expected[[i]]$kept)
    expect_identical(options[[i]]$classes, expected[[i]]$classes)
  }
  # some tree must leave a cue out for minExit, or the rule is not tested
  expect_true(any(vapply(options, function(o) !all(o$kept), logical(1))))
})

test_that("a set of many levels is kept only when it pays beyond the sets its search compared", {
  # f has 30 levels of noise; x holds the signal; g has 30 levels, half of
  # them mostly positive
  set.seed(8)
  n <- 300
  d <- data.frame(f = factor(sample(sprintf("n%02d", 1:30), n, replace = TRUE)), x = stats::runif(n))
  d$y <- factor(ifelse(stats::runif(n) < ifelse(d$x > 0.6, 0.7, 0.3), "yes", "no"))
  d$g <- factor(sample(sprintf("n%02d", 1:30), n, replace = TRUE))
  d$y2 <- factor(ifelse(stats::runif(n) < ifelse(as.integer(d$g) <= 15, 0.85, 0.15), "yes", "no"))
  onSet <- function(tree, name) any(vapply(cues(tree), function(k) cueName(k) == name, logical(1)))
  # on the training cases the noise set is worth a cue: the dynamic tree takes it
  expect_true(onSet(growTree(y ~ f + x, d, algorithm = "dynamic"), "f"))
  expect_false(onSet(growTree(y ~ f + x, d), "f"))
  real <- growTree(y2 ~ g + x, d)
  expect_identical(cueName(cues(real)[[1]]), "g")
  expect_length(cueSplit(cues(real)[[1]]), 15L)
})

test_that("the path projects no goal once no case of one class is left, for a goal function too", {
  # a goal function may refuse the 0/0 rates of such a last cue; a named goal
  # gives NaN for every candidate, which the path takes as no candidate
  found <- list(P = 0, N = 12, cand = list(tp = c(0, 0, 0), tn = c(2, 5, 9)))
  done <- c(hi = 4, fa = 1, mi = 0, cr = 3, paid = 0)
  last <- list(pred = 1, tp = 0, tn = 3)
  refusing <- zoroze:::goalScorer(function(hi, fa, mi, cr) (hi + cr) / (hi + fa + mi + cr))
  for (score in list(refusing, zoroze:::goalScorer("acc"))) {
    g <- zoroze:::projectedGoals(found, done, last, score)
    expect_true(all(is.na(g$goal1)) && all(is.na(g$goal0)))
    expect_length(g$goal1, 3L)
  }
})

test_that("a path that starts with the second best first cue is grown and kept when it does better", {
  # y is (a > 4 and b > 3) or c = 8: the path's own first cue (a <= 4.5,
  # exit FALSE) leaves the cases of c = 8 to a last cue; starting with
  # c >= 7.5 classifies every case
  set.seed(24)
  d <- data.frame(a = sample(1:8, 200, TRUE), b = sample(1:8, 200, TRUE), c = sample(1:8, 200, TRUE))
  d$y <- (d$a > 4 & d$b > 3) | d$c > 7
  tree <- growTree(y ~ ., d)
  expect_identical(cueName(cues(tree)[[1]]), "c")
  expect_identical(summary(tree)$stats$bacc, 1)
  withr::local_options(zoroze.fan = "R")
  expect_identical(cues(growTree(y ~ ., d)), cues(tree))
  # without the lookahead the fan keeps the family's tree that starts with
  # b (its first two predictors swapped), and without that one the path
  # that starts with a: both leave the cases of c = 8 to a last cue
  local_mocked_bindings(fanLookahead = 1L)
  alone <- growTree(y ~ ., d)
  expect_identical(cueName(cues(alone)[[1]]), "b")
  expect_lt(summary(alone)$stats$bacc, 1)
  local_mocked_bindings(swappedOptions = function(...) list())
  alone <- growTree(y ~ ., d)
  expect_identical(cueName(cues(alone)[[1]]), "a")
  expect_lt(summary(alone)$stats$bacc, 1)
})

test_that("the family is also offered with its first two predictors in the other order", {
  # y is b > 2 and (a > 3 or c > 7), 5% of the classes flipped. Alone, a's
  # cue is the best, so the family starts with it; the tree that starts with
  # b's (b <= 2.5 exits to FALSE, then a, then c) is the rule, which no
  # tree of the family's own order makes and the path, chosen on the noisy
  # cases still in the tree, misses
  set.seed(58)
  d <- data.frame(a = sample(1:10, 200, TRUE), b = sample(1:10, 200, TRUE), c = sample(1:10, 200, TRUE))
  d$y <- (d$b > 2 & (d$a > 3 | d$c > 7)) != (stats::runif(200) < 0.05)
  both <- fanBoth(y ~ ., d)
  tree <- both$native
  expect_identical(vapply(cues(tree), cueName, ""), c("b", "a", "c"))
  expect_identical(vapply(cues(tree), cuePred, 0), c(0, 1, 1))
  expect_identical(cues(both$reference), cues(tree))
  # the family's own order leads with a
  withr::local_options(zoroze.fan = "R")
  local_mocked_bindings(swappedOptions = function(...) list())
  own <- growTree(y ~ ., d)
  expect_identical(cueName(cues(own)[[1]]), "a")
  expect_lt(summary(own)$stats$bacc, summary(tree)$stats$bacc)
})

test_that("the lookahead paths are grown on small data only, natively and in R alike", {
  # the fixture above, each case weighing 1,000: 200,000 known cases (summed
  # weights) are beyond the lookahead's bound, so the fan keeps the tree it
  # keeps without the lookahead, which starts with b
  set.seed(24)
  d <- data.frame(a = sample(1:8, 200, TRUE), b = sample(1:8, 200, TRUE), c = sample(1:8, 200, TRUE))
  d$y <- (d$a > 4 & d$b > 3) | d$c > 7
  heavy <- growTree(y ~ ., d, weights = rep(1000, 200))
  expect_identical(cueName(cues(heavy)[[1]]), "b")
  withr::local_options(zoroze.fan = "R")
  expect_identical(cues(growTree(y ~ ., d, weights = rep(1000, 200))), cues(heavy))
})

test_that("the family ranks its predictors by their goal less the charge of the cut points compared", {
  # 100 positives and 100 negatives. b (0/1) takes 70 positives and 30
  # negatives: bacc 0.70. u has 200 values; its best cut takes 71 positives
  # and 29 negatives (0.71), found among 199 cut points: charged, it comes
  # after b. v has 5 values: its 4 cut points cost nothing
  pos <- seq_len(100)
  b <- c(as.integer(pos <= 70), as.integer(pos <= 30))
  u <- c(101:171, 1:29, 172:200, 30:100)
  v <- c(rep(1:5, 20), rep(5:1, 20))
  d <- data.frame(b = b, u = as.numeric(u), v = v, y = rep(c(TRUE, FALSE), each = 100))
  pairNames <- function(data, charged) {
    ns <- asNamespace("zoroze")
    frame <- ns$treeFrame(y ~ ., quote(growTree(formula = y ~ ., data = data)), environment())
    setup <- ns$growingSetup(frame, 4, "bacc", 0.5, ns$defaultCost, NULL, 256, 1, TRUE, NULL)
    space <- ns$searchSpace(frame$data, setup$vars$predictors, setup$y)
    on.exit(ns$searchFree(space$state))
    found <- ns$collectCandidates(space, 256, TRUE, 1, setup$score, missing = TRUE)
    pairs <- ns$cuePairsFrom(found, space, setup, frame$data, charged = charged)
    vapply(pairs, function(p) cueName(p$positive), "")
  }
  expect_identical(pairNames(d, FALSE)[1:2], c("u", "b"))
  expect_identical(pairNames(d, TRUE)[1:2], c("b", "u"))
  # growTrees() keeps the plain ranking
  expect_identical(cueName(cues(growTrees(y ~ ., d)[[1]])[[1]]), "u")
  # a predictor of few values is ranked as before
  d$u <- NULL
  expect_identical(pairNames(d, TRUE), pairNames(d, FALSE))
})
