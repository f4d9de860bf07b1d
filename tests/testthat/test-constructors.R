test_that("criterion accepts logical, 0/1 and two-level factors", {
  expect_identical(criterion(c(TRUE, NA, FALSE))@result, c(TRUE, NA, FALSE))
  expect_identical(criterion(c(1, 0, NA))@result, c(TRUE, FALSE, NA))
  f <- factor(c("a", "b", "b", NA))
  expect_identical(criterion(f)@result, c(FALSE, TRUE, TRUE, NA))
  k <- criterion(f, positive = "a", name = "grp")
  expect_identical(k@result, c(TRUE, FALSE, FALSE, NA))
  expect_identical(c(k@positive, k@negative, k@name), c("a", "b", "grp"))
  expect_identical(criterion(c("no", "yes"))@positive, "yes")
  # the negative class is the other observed level, not an unused one before it
  unused <- criterion(factor(c("no", "yes"), levels = c("maybe", "no", "yes")), positive = "yes")
  expect_identical(unused@negative, "no")
})

test_that("criterion refuses what is not two classes", {
  cases <- list(
    list(factor(c("a", "b", "c")), NULL, "needs two classes"),
    list(factor(c("a", "b")), "z", "must be one of the levels"),
    list(c(0, 1, 2), NULL, "only 0 and 1"),
    list(list(1, 0), NULL, "must be logical, 0/1 or a two-level factor")
  )
  for (case in cases) expect_error(criterion(case[[1]], case[[2]]), case[[3]])
})

test_that("criterion refuses a positive class or a name that is not one value", {
  wrong <- criterion(c(TRUE, FALSE))
  cases <- list(
    list(positive = wrong, "'positive' must be a single class label"),
    list(positive = list("b"), "'positive' must be a single class label"),
    list(name = wrong, "'name' must be a single name"),
    list(name = NULL, "'name' must be a single name"),
    list(name = NA_character_, "'name' must be a single name"),
    list(name = c("g", "h"), "'name' must be a single name")
  )
  for (case in cases) {
    expect_no_warning(expect_error(do.call(criterion, c(list(c("a", "b")), case[1])), case[[2]],
                                   fixed = TRUE))
  }
  expect_error(classStats(c(TRUE, FALSE), c(TRUE, TRUE), positive = wrong),
               "'positive' must be a single class label", fixed = TRUE)
})

test_that("cue computes which cases it takes; missing values are not taken", {
  d <- data.frame(x = c(1, 5, NA, 3), f = factor(c("u", "v", "u", NA)),
                  s = c("p", "q", "q", NA), l = c(TRUE, FALSE, NA, TRUE),
                  stringsAsFactors = FALSE)
  expect_identical(takes(cue("x", "<=", 3, 1, d)), c(TRUE, FALSE, FALSE, TRUE))
  expect_identical(takes(cue("x", ">=", 3, 0, d)), c(FALSE, TRUE, FALSE, TRUE))
  expect_identical(takes(cue("x", "==", 5, 1, d)), c(FALSE, TRUE, FALSE, FALSE))
  k <- cue("f", "==", "v", 1, d)
  expect_identical(takes(k), c(FALSE, TRUE, FALSE, FALSE))
  expect_identical(k@split, 2)
  expect_identical(k@kind, "factor")
  expect_identical(cueSplit(k), "v")
  expect_identical(takes(cue("f", "==", 1, 0, d)), c(TRUE, FALSE, TRUE, FALSE))
  expect_identical(takes(cue("s", "==", "q", 1, d)), c(FALSE, TRUE, TRUE, FALSE))
  expect_identical(takes(cue("l", "==", "TRUE", TRUE, d)), c(TRUE, FALSE, FALSE, TRUE))
  expect_identical(cuePred(cue("l", "==", 2, TRUE, d)), 1)
})

test_that("cue refuses bad input with a clear message", {
  d <- data.frame(x = 1:3, f = factor(c("a", "b", "a")))
  cases <- list(
    list("y", "<=", 1, 1, d, "variable 'y' is not in 'data'"),
    list("x", "<", 1, 1, d, "'test' must be one of"),
    list("x", "<=", 1, 3, d, "'pred' must be 0 or 1"),
    list("x", "<=", NA, 1, d, "'split' must be a single"),
    list("x", "<=", "a", 1, d, "must be a number"),
    list("f", "<=", "a", 1, d, "categorical"),
    list("f", "==", "z", 1, d, "must be a level of 'f': a, b"),
    list("x", "<=", 1, 1, list(x = 1), "'data' must be a data frame"),
    list(c("x", "f"), "<=", 1, 1, d, "single variable name"),
    list("x", "<=", 1, "a", d, "'pred' must be 0 or 1"),
    list("x", "<=", 1, list(1), d, "'pred' must be 0 or 1"),
    list("x", "<=", 1, criterion(TRUE), d, "'pred' must be 0 or 1"),
    list("x", "<=", criterion(TRUE), 1, d, "'split' must be a value or a set of levels"),
    list("f", "==", criterion(TRUE), 1, d, "'split' must be a value or a set of levels")
  )
  for (case in cases) {
    expect_no_warning(expect_error(do.call(cue, case[1:5]), case[[6]], fixed = TRUE))
  }
  # a factor class is read by its label, not by its code
  expect_identical(cuePred(cue("x", "<=", 1, factor(0), d)), 0)
  expect_identical(cuePred(cue("x", "<=", 1, factor(1, levels = c(1, 0)), d)), 1)
})

test_that("fftree scores the cues through the native evaluation", {
  d <- data.frame(x = c(1, 2, 3, 4), y = c(TRUE, FALSE, TRUE, FALSE))
  tree <- fftree(criterion(d$y), list(cue("x", "<=", 2, 1, d)))
  expect_identical(c(tree@endHi, tree@endFa, tree@endMi, tree@endCr), c(1L, 1L, 1L, 1L))
  expect_identical(exitLevel(tree), c(1L, 1L, 0L, 0L))
  expect_identical(truth(tree), d$y)
  expect_length(cues(tree), 1)
  expect_identical(fftree(d$y, cue("x", "<=", 2, 1, d))@resHi, 1)
  expect_error(fftree(d$y, list(cue("x", "<=", 2, 1, d[1:2, ]))), "level 1")
})

test_that("the accessors name their argument when given the wrong object", {
  d <- data.frame(x = c(1, 2, 3, 4), y = c(TRUE, FALSE, TRUE, FALSE))
  crit <- criterion(d$y)
  k <- cue("x", "<=", 2, 1, d)
  tree <- fftree(crit, list(k))
  cases <- list(
    list(cues, k, "'x' must be an fftree"),
    list(exitLevel, crit, "'x' must be an fftree"),
    list(truth, k, "'x' must be a criterion or an fftree"),
    list(cueName, tree, "'x' must be a cue"),
    list(cueTest, NULL, "'x' must be a cue"),
    list(cueSplit, 2, "'x' must be a cue"),
    list(cuePred, list(k), "'x' must be a cue"),
    list(takes, crit, "'x' must be a cue")
  )
  for (case in cases) expect_error(case[[1]](case[[2]]), case[[3]], fixed = TRUE)
})

test_that("a criterion of other than two classes says what it holds and how to go on", {
  cases <- list(
    list(factor(c("a", "a")), "'y' holds one class only, 'a': a tree tells two classes apart"),
    list(factor(character()), "'y' has no classes: a criterion needs cases of two classes")
  )
  for (case in cases) expect_error(criterion(case[[1]]), case[[2]], fixed = TRUE)
  # an unused level is passed over, as rpart and glm pass it over
  crit <- criterion(factor(c("a", "c", "c"), levels = c("a", "b", "c")))
  expect_identical(c(crit@positive, crit@negative), c("c", "a"))
  expect_identical(crit@result, c(FALSE, TRUE, TRUE))
  # the one class named as positive still makes a criterion
  expect_identical(criterion(factor(c("a", "a")), positive = "a")@result, c(TRUE, TRUE))
})

test_that("summary() names an argument it does not take", {
  tree <- growTree(type ~ ., MASS::Pima.tr)
  expect_error(summary(tree, digts = 2), "summary() has no argument 'digts'", fixed = TRUE)
  fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 2)
  expect_error(summary(fam, 3), "summary() was given 1 unnamed argument", fixed = TRUE)
})

test_that("new() takes a cue's class as TRUE or FALSE and its flags as integers", {
  crit <- new("criterion", result = c(TRUE, FALSE, TRUE, FALSE))
  cases <- list(
    list(pred = 1, predicts = c(1L, 1L, 0L, 0L), flags = c(TRUE, TRUE, FALSE, FALSE)),
    list(pred = TRUE, predicts = c(3L, -1L, 0L, 0L), flags = c(TRUE, TRUE, FALSE, FALSE)),
    list(pred = TRUE, predicts = c(NA, 1L, 0L, 0L), flags = c(TRUE, TRUE, FALSE, FALSE)),
    list(pred = 1L, predicts = c(TRUE, TRUE, FALSE, FALSE), flags = c(TRUE, TRUE, FALSE, FALSE))
  )
  for (case in cases) {
    k <- new("cue", name = "x", test = "<=", split = 5, pred = case$pred, predicts = case$predicts)
    expect_identical(k@predicts, case$flags, info = deparse(case$predicts))
    expect_equal(cuePred(k), 1)
    # the worked example: a hit, a false alarm, a residual miss and correct rejection
    tree <- updateDravo(new("fftree", criterion = crit, vostcues = list(k)))
    expect_identical(c(tree@resHi, tree@resFa), c(1, 1))
    expect_identical(c(tree@restMi, tree@restCr, tree@restCumulated), c(1L, 1L, 2L))
  }
  expect_identical(new("cue", pred = FALSE)@pred, 0)
  expect_error(new("cue", pred = NA), "'pred' must be 0 or 1")
  expect_error(new("cue", predicts = factor("a")), "should be or extend class")
})

test_that("a flag NA of a cue made by hand takes the case in R as natively", {
  k <- new("cue", name = "x", test = "<=", split = 5, pred = 1, predicts = c(TRUE, NA, FALSE))
  expect_identical(takes(k), c(TRUE, TRUE, FALSE))
  expect_output(print(k), "takes 2 of 3 cases", fixed = TRUE)
  tree <- updateDravo(new("fftree", criterion = new("criterion", result = c(TRUE, FALSE, TRUE)),
                          vostcues = list(k)))
  expect_identical(exitLevel(tree), c(1L, 1L, 0L))
})
