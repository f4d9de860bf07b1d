test_that("summary figures match a hand count", {
  # y:  T T T F F F F NA ; cue 1 takes cases 1, 2, 4 (exit 1); cue 2 takes 5, 6, 8 (exit 0)
  d <- data.frame(a = c(1, 1, 0, 1, 0, 0, 0, 0), b = c(0, 0, 0, 0, 1, 1, 0, 1),
                  y = c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, NA))
  tree <- fftree(criterion(d$y), list(cue("a", ">=", 1, 1, d), cue("b", ">=", 1, 0, d)))
  s <- summary(tree)
  expect_identical(s$levels$cases, c(3L, 3L, 2L))
  expect_identical(s$levels$hi, c(2, 0, 1))   # the residual cases: 3 (TRUE), 7 (FALSE) -> class 1
  expect_identical(s$levels$fa, c(1, 0, 1))
  expect_identical(s$levels$cr, c(0, 2, 0))
  expect_identical(s$levels$exit, c("TRUE", "FALSE", "TRUE"))
  st <- s$stats
  expect_identical(unlist(st[c("n", "hi", "fa", "mi", "cr")]),
                   c(n = 7L, hi = 3L, fa = 2L, mi = 0L, cr = 2L))
  expect_equal(st$sens, 1)
  expect_equal(st$spec, 0.5)
  expect_equal(st$far, 0.5)
  expect_equal(st$ppv, 3 / 5)
  expect_equal(st$npv, 1)
  expect_equal(st$acc, 5 / 7)
  expect_equal(st$bacc, 0.75)
  expect_equal(st$wacc, 0.75)
  expect_equal(st$dprime, qnorm(3.5 / 4) - qnorm(2.5 / 5))
  expect_equal(st$cost, 2 / 7)
  # cues used by the cases of known class (n counts the same): 1, 1, 2, 1, 2, 2, 2
  expect_equal(st$mcu, 11 / 7)
  expect_equal(st$pci, 1 - 11 / 14)
  expect_output(print(s), "otherwise")
})

test_that("a tree prints its number of cues in words that agree", {
  for (k in list(list(0, "0 cues"), list(1, "1 cue,"), list(2, "2 cues"))) {
    tree <- fftree(criterion(MASS::Pima.tr$type, "Yes", "type"),
                   lapply(seq_len(k[[1]]), function(i) cue(c("glu", "npreg")[i], ">=", c(123.5, 6.5)[i], 1,
                                                            MASS::Pima.tr)))
    expect_output(print(tree), k[[2]], fixed = TRUE)
  }
})

test_that("printing a summary refuses digits that are not a count", {
  s <- summary(growTree(type ~ ., MASS::Pima.tr, algorithm = "dynamic"))
  for (bad in list(NULL, NA, "2", -1, 1.5, c(2, 3), list(2))) {
    expect_error(print(s, digits = bad), "'digits' must be a whole number of at least 0",
                 fixed = TRUE)
  }
  expect_output(print(s, digits = 2), "0.85 0.67", fixed = TRUE)
})

test_that("classStats gives the same figures for any predictions", {
  y <- c(TRUE, TRUE, FALSE, FALSE, NA)
  p <- c(TRUE, FALSE, TRUE, FALSE, TRUE)
  s <- classStats(y, p)
  expect_identical(unlist(s[c("hi", "fa", "mi", "cr")]), c(hi = 1L, fa = 1L, mi = 1L, cr = 1L))
  f <- classStats(factor(c("n", "y", "y")), factor(c("y", "y", "n")), positive = "y")
  expect_identical(unlist(f[c("hi", "fa", "mi", "cr")]), c(hi = 1L, fa = 1L, mi = 1L, cr = 0L))
  expect_error(classStats(y, p[-1]), "same length")
})

test_that("show prints the tree one level a line, then the default class", {
  d <- data.frame(glu = c(100, 150, 160, 90), age = c(20, 30, 40, 50),
                  type = factor(c("No", "Yes", "Yes", "No")))
  tree <- fftree(criterion(d$type, "Yes", "type"),
                 list(cue("glu", ">=", 143.5, 1, d), cue("age", "<=", 25, 0, d)))
  expect_snapshot(tree)
  expect_snapshot(summary(tree))
  expect_output(show(tree@criterion), "4 cases, 2 Yes, 2 No, 0 unknown")
  expect_output(show(cues(tree)[[1]]), "if glu >= 143.5")
  expect_output(show(fftree(criterion(d$type, "Yes", "type"))), "Always predict Yes")
})
