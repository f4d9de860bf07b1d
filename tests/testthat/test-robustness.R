# Malformed input from R, for all three entries: every call ends in an R error
# of the documented form or in a valid result, and a failed read changes
# nothing.

malformed <- function() {
  list(
    NULL, 1, "a", c(TRUE, NA), list(1, 2), new.env(), function(x) x, quote(f(x)),
    as.name("notDefinedAnywhere"), new("looseCriterion"), 1:3, complex(1), as.raw(1:2),
    numeric(), NA, expression(1), list(NULL), seq_len(1e5), 1e300, NaN, c("<=", ">="),
    list(looseCue(1, c(TRUE, FALSE))), new("criterionWithoutResult"), quote(stop("ran"))
  )
}

randomCue <- function(pool) {
  pick <- function(good) if (stats::runif(1) < 0.6) good else pool[[sample(length(pool), 1)]]
  obj <- if (stats::runif(1) < 0.9) new("looseCue") else pool[[sample(length(pool), 1)]]
  if (!isS4(obj) || !is(obj, "looseCue")) return(obj)
  obj@name <- pick("x")
  obj@test <- pick(sample(c("<=", ">=", "=="), 1))
  obj@split <- pick(stats::runif(1))
  obj@pred <- pick(sample(0:1, 1))
  obj@predicts <- pick(sample(c(TRUE, FALSE), 3, TRUE))
  obj
}

randomTree <- function(pool) {
  pick <- function(good) if (stats::runif(1) < 0.6) good else pool[[sample(length(pool), 1)]]
  if (stats::runif(1) < 0.1) return(pool[[sample(length(pool), 1)]])
  tree <- new("looseTree")
  tree@criterion <- pick(new("looseCriterion", result = pick(c(TRUE, FALSE, NA))))
  tree@vostcues <- pick(lapply(seq_len(sample(0:4, 1)), function(i) randomCue(pool)))
  tree
}

expectDocumentedOutcome <- function(call, before, after) {
  # coercion warnings (a pred of 1e300) are R's, expected for such input
  cond <- conditionOf(value <- suppressWarnings(call()))
  if (is.null(cond)) return(invisible(value))
  expect_s3_class(cond, "error")
  if (inherits(cond, "C++Error")) {
    expect_identical(names(cond), c("message", "call", "cppstack"))
    expect_length(class(cond), 4)
    expect_identical(class(cond)[2:4], c("C++Error", "error", "condition"))
    expect_true(is.character(conditionMessage(cond)) && length(conditionMessage(cond)) == 1)
  }
  # a failure while reading leaves every object as it was
  expect_identical(after(), before)
  invisible(NULL)
}

test_that("malformed arguments never crash and never change objects on failure", {
  set.seed(2024)
  pool <- malformed()
  for (k in 1:300) {
    tree <- randomTree(pool)
    cues <- if (stats::runif(1) < 0.7) {
      lapply(seq_len(sample(0:4, 1)), function(i) randomCue(pool))
    } else {
      pool[[sample(length(pool), 1)]]
    }
    snapshot <- function() serialize(list(tree, cues), NULL)
    # the exported wrappers score a copy: they never change their arguments
    before <- snapshot()
    value <- expectDocumentedOutcome(function() updateDravo(tree), before, snapshot)
    expect_identical(snapshot(), before)
    if (!is.null(value)) {
      expect_true(is.logical(value@result))
      expect_identical(length(value@resHi), length(value@classcounter))
    }
    expectDocumentedOutcome(function() updateDravo2(tree, cues), before, snapshot)
    expect_identical(snapshot(), before)
    # the native entries assign in place, and only when they succeed
    native <- expectDocumentedOutcome(function() .Call("zoroze_updateDravo", tree, PACKAGE = "zoroze"),
                                      before, snapshot)
    expect_identical(is.null(native), is.null(value))
    if (!is.null(native)) {
      expect_true(is.logical(tree@result))
      expect_identical(length(tree@resHi), length(tree@classcounter))
    }
    before <- snapshot()
    expectDocumentedOutcome(function() .Call("zoroze_updateDravo2", tree, cues, PACKAGE = "zoroze"),
                            before, snapshot)
    before <- snapshot()
    answer <- expectDocumentedOutcome(function() isCueAppendable(tree, cues), before, snapshot)
    if (!is.null(answer)) expect_true(isTRUE(answer) || isFALSE(answer))
  }
})

test_that("thousands of failing calls leave memory where it was", {
  bad <- looseTree(c(TRUE, FALSE), list(looseCue(1, c(TRUE, FALSE)), 3))
  noSlot <- looseTree(c(TRUE, FALSE), list(looseCue(1, c(TRUE, FALSE))), "treeWithoutPotential")
  run <- function(times) {
    for (i in seq_len(times)) {
      try(updateDravo(bad), silent = TRUE)
      try(updateDravo(noSlot), silent = TRUE)
      try(updateDravo2(list(), new("looseCriterion")), silent = TRUE)
      try(isCueAppendable(bad, list(1, 2)), silent = TRUE)
    }
  }
  run(200)
  used <- function() sum(gc(full = TRUE)[, 1])
  start <- used()
  run(3000)
  expect_lt(used() - start, 2000)  # a handle left behind would keep 12000 cells
})

test_that("an R error raised inside R itself releases every handle", {
  tree <- looseTree(c(TRUE, FALSE), list(looseCue(1, complex(real = 1:2, imaginary = 1))))
  old <- options(warn = 2)
  on.exit(options(old))
  used <- function() sum(gc(full = TRUE)[, 1])
  for (i in 1:50) try(updateDravo(tree), silent = TRUE)
  start <- used()
  for (i in 1:3000) try(updateDravo(tree), silent = TRUE)
  expect_lt(used() - start, 2000)
})

test_that("compact sequences and long inputs are read correctly", {
  n <- 1e5
  tree <- looseTree(seq_len(n) %% 2L, list(looseCue(1, seq_len(n) > n / 2)))
  s <- updateDravo(tree)
  expect_identical(s@resHi + s@resFa, n / 2)
  tree <- looseTree(rep(TRUE, 10), list(looseCue(1, seq_len(n))))
  expect_identical(updateDravo(tree)@resHi, 10)
})

test_that("at the limit of nested evaluation a failure ends in an R error all the same", {
  # Building the condition calls R. Near the limit that call fails itself;
  # the failure must then leave the handler as R's own error, not jump out of
  # it, and the calls after it report as usual.
  nested <- function(n) {
    if (n > 0) return(eval(quote(nested(n - 1))))
    tryCatch({
      updateDravo(1)
      "returned"
    }, error = function(e) class(e)[1])
  }
  old <- options(expressions = 100)
  outcomes <- vapply(0:150, function(n) {
    tryCatch(nested(n), error = function(e) "too deep outside")
  }, character(1))
  options(old)
  expect_true(all(outcomes %in% c("Rcpp::not_s4", "expressionStackOverflowError",
                                  "too deep outside")))
  expect_true("Rcpp::not_s4" %in% outcomes)
  expect_true("expressionStackOverflowError" %in% outcomes)
  expectCppError(updateDravo(1), "Rcpp::not_s4", "not an S4 object")
})

test_that("every entry survives a collection at each allocation", {
  skip_on_cran()
  # inputs that take every path of reading: coerced criterion and flags, a
  # pairlist converted with as.list, failures while reading and assigning
  crit <- c(1, 0, NaN, 1)
  cues <- list(looseCue(1, c(1, 0, 0, 0)), looseCue(0, as.raw(c(0, 1, 0, 0))),
               looseCue(TRUE, c(FALSE, FALSE, TRUE, FALSE)))
  expected <- treeStats(updateDravo(looseTree(crit, cues)))
  tree <- looseTree(crit, as.pairlist(cues))
  supplied <- looseTree(crit)
  badCue <- looseTree(crit, list(cues[[1]], 3))
  noSlot <- looseTree(crit, cues, "treeWithoutPotential")
  keys <- lapply(list(list("x", "<=", 7, 1), list("y", ">=", 2L, 0), list("x", "<=", 6, TRUE)),
                 function(k) looseCue(name = k[[1]], test = k[[2]], split = k[[3]], pred = k[[4]]))
  gctorture(TRUE)
  own <- .Call("zoroze_updateDravo", tree, PACKAGE = "zoroze")
  given <- .Call("zoroze_updateDravo2", supplied, as.pairlist(cues), PACKAGE = "zoroze")
  notS4 <- conditionOf(.Call("zoroze_updateDravo", badCue, PACKAGE = "zoroze"))
  missingSlot <- conditionOf(.Call("zoroze_updateDravo2", noSlot, cues, PACKAGE = "zoroze"))
  notList <- conditionOf(.Call("zoroze_updateDravo2", supplied, new("looseCriterion"),
                               PACKAGE = "zoroze"))
  answer <- .Call("zoroze_isCueAppendable", supplied, as.pairlist(keys), PACKAGE = "zoroze")
  gctorture(FALSE)
  expect_identical(treeStats(own), expected)
  expect_identical(treeStats(given), expected)
  expect_identical(conditionMessage(notS4), "not an S4 object")
  expect_identical(conditionMessage(missingSlot), "no such slot")
  expect_identical(noSlot@rest, expected$rest)
  expect_identical(conditionMessage(notList), "could not convert using R function : as.list")
  expect_false(answer)
})
