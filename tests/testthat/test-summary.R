test_that("summary figures match a hand count", {
  # y:  T T T F F F F NA ; cue 1 takes cases 1, 2, 4 (exit 1); cue 2 takes 5, 6, 8 (exit 0)
  d <- data.frame(a = c(1, 1, 0, 1, 0, 0, 0, 0), b = c(0, 0, 0, 0, 1, 1, 0, 1),
                  y = c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, NA))
  tree <- fftree(criterion(d$y), list(cue("a", ">=", 1, 1, d), cue("b", ">=", 1, 0, d)))
  s <- summary(tree)
  # case 8, of unknown class, counts in no figure: cases are hi + fa + mi + cr
  expect_identical(s$levels$cases, c(3L, 2L, 2L))
  expect_identical(s$levels$cases, as.integer(rowSums(s$levels[c("hi", "fa", "mi", "cr")])))
  expect_identical(sum(s$levels$cases), s$stats$n)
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

test_that("a tree whose statistics are of another cue list shows no figures of them", {
  d <- data.frame(glu = c(100, 150, 160, 90, 170, 95), bmi = c(41, 20, 45, 22, 30, 42),
                  type = factor(c("No", "Yes", "Yes", "No", "Yes", "No")))
  tree <- fftree(criterion(d$type, "Yes", "type"), list(cue("glu", ">=", 143.5, 1, d)))
  bmi <- cue("bmi", ">=", 40, 1, d)
  replaced <- tree
  replaced@vostcues <- list(bmi)
  stale <- list(
    longer = list(updateDravo2(tree, list(bmi, cue("glu", "<=", 95, 0, d))),
                  "count 2 levels but it has 1 cue"),
    empty = list(updateDravo2(tree, NULL), "count 0 levels but it has 1 cue"),
    other = list(updateDravo2(tree, list(bmi)), "not those of its cues"),
    replaced = list(replaced, "not those of its cues"),
    unscored = list(new("fftree", criterion = tree@criterion, vostcues = tree@vostcues),
                    "this tree has not been scored")
  )
  for (case in names(stale)) {
    t <- stale[[case]][[1]]
    words <- stale[[case]][[2]]
    out <- paste(capture.output(print(t)), collapse = " ")
    # the tree's own cues are printed, without the figures of the others
    expect_match(out, cueCondition(t@vostcues[[1L]], short = TRUE), fixed = TRUE, info = case)
    expect_match(out, "No figures", fixed = TRUE, info = case)
    expect_no_match(out, "bacc", fixed = TRUE, info = case)
    expect_error(summary(t), words, fixed = TRUE, info = case)
    for (figures in list(as.data.frame, plot, predict, function(t) predict(t, d, type = "prob"))) {
      expect_error(figures(t), words, fixed = TRUE, info = case)
    }
    if (requireNamespace("broom", quietly = TRUE)) {
      expect_error(broom::glance(t), words, fixed = TRUE, info = case)
    }
    if (requireNamespace("partykit", quietly = TRUE)) {
      expect_error(partykit::as.party(t, data = d), words, fixed = TRUE, info = case)
    }
    # scored again on its own cues, it has figures
    expect_identical(summary(updateDravo(t))$levels$cue[1L],
                     cueCondition(t@vostcues[[1L]], short = TRUE))
  }
  expect_output(print(tree), "Training: bacc")
})

test_that("print takes digits, refuses other arguments, and show prints the same", {
  d <- data.frame(glu = c(100, 150, 160, 90, 170, 95), age = c(20, 30, 40, 50, 60, 22),
                  type = factor(c("No", "Yes", "Yes", "No", "No", "Yes")))
  tree <- fftree(criterion(d$type, "Yes", "type"), list(cue("glu", ">=", 143.5, 1, d)))
  expect_snapshot(print(tree, digits = 2))
  expect_identical(capture.output(print(tree)), capture.output(show(tree)))
  expect_identical(capture.output(print(tree, digits = 3)), capture.output(tree))
  objects <- list(tree = tree, cue = cues(tree)[[1]], criterion = tree@criterion, summary = summary(tree))
  for (name in names(objects)) {
    x <- objects[[name]]
    capture.output(shown <- withVisible(print(x)))
    expect_false(shown$visible, info = name)
    expect_identical(shown$value, x, info = name)
    expect_error(print(x, width = 20, digits = 2), "print() takes 'x' and 'digits', not 'width'", fixed = TRUE,
                 info = name)
    expect_error(print(x, 2, "a"), "not an unnamed argument", fixed = TRUE, info = name)
    expect_error(print(x, digits = -1), "'digits' must be a whole number of at least 0", fixed = TRUE,
                 info = name)
  }
})

test_that("the figures say which data they are on", {
  tree <- growTree(type ~ ., MASS::Pima.tr, algorithm = "dynamic")
  expect_output(print(tree), "\nTraining: bacc", fixed = TRUE)
  scored <- scoreTree(tree, MASS::Pima.te)
  expect_identical(scored@scoredOn, "MASS::Pima.te")
  expect_snapshot({
    scored
    summary(scored)
  })
  expect_identical(summary(scored)$scoredOn, "MASS::Pima.te")
  read <- readTree(describeTree(tree), MASS::Pima.te, "type")
  expect_output(print(read), "\nOn MASS::Pima.te: bacc", fixed = TRUE)
  expect_false(any(grepl("Training", capture.output(print(read), summary(read)))))
  # a long expression is no label
  long <- scoreTree(tree, MASS::Pima.te[MASS::Pima.te$age > 30 & MASS::Pima.te$glu > 100, ])
  expect_output(print(long), "\nOn new data: bacc", fixed = TRUE)
  # a tree made before trees recorded it was scored on its training data
  old <- tree
  attr(old, "scoredOn") <- NULL
  expect_output(print(old), "\nTraining: bacc", fixed = TRUE)
})

test_that("a tree without a real cue summarises as one row that takes every case", {
  flat <- data.frame(x = rep(1, 20), y = c(rep(TRUE, 5), rep(FALSE, 14), NA))
  trees <- list(No = growTree(y ~ x, flat), Yes = fftree(criterion(flat$y)))
  expect_identical(describeTree(trees$No), "Always predict FALSE.")
  expect_identical(describeTree(trees$Yes), "Always predict TRUE.")
  for (name in names(trees)) {
    s <- summary(trees[[name]])
    expect_identical(nrow(s$levels), 1L, info = name)
    expect_identical(s$levels$cue, "always", info = name)
    # the case of unknown class is in no count
    expect_identical(s$levels$cases, 19L, info = name)
    expect_identical(unlist(s$levels[c("hi", "fa", "mi", "cr")]), unlist(s$stats[c("hi", "fa", "mi", "cr")]) + 0,
                     info = name)
  }
  expect_identical(summary(trees$No)$levels$exit, "FALSE")
  expect_identical(unlist(summary(trees$No)$levels[c("mi", "cr")]), c(mi = 5, cr = 14))
  expect_snapshot({
    trees$No
    summary(trees$No)
  })
  # one class only: the rates of the other are not to be had
  one <- data.frame(x = 1:4, y = factor(rep("Yes", 4)))
  expect_output(print(readTree("Always predict Yes", one, "y", positive = "Yes")),
                "bacc NA, sens 1.000, spec NA, acc 1.000", fixed = TRUE)
})

test_that("a weighted tree's summary gives weighted figures beside the counts", {
  # y:  T T T F F F F NA ; cue 1 takes cases 1, 2, 4 (exit 1); cue 2 takes 5, 6, 8 (exit 0);
  # cases 3 and 7 reach the default class 1
  d <- data.frame(a = c(1, 1, 0, 1, 0, 0, 0, 0), b = c(0, 0, 0, 0, 1, 1, 0, 1),
                  y = c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, NA))
  tree <- fftree(criterion(d$y), list(cue("a", ">=", 1, 1, d), cue("b", ">=", 1, 0, d)))
  plain <- summary(tree)
  tree@weights <- c(2, 1, 3, 0.5, 1, 1, 4, 10)
  s <- summary(tree)
  expect_identical(s$levels[names(plain$levels)], plain$levels)
  expect_identical(s$levels$w.cases, c(3.5, 2, 7))
  expect_identical(s$levels$w.hi, c(3, 0, 3))
  expect_identical(s$levels$w.fa, c(0.5, 0, 4))
  expect_identical(s$levels$w.mi, c(0, 0, 0))
  expect_identical(s$levels$w.cr, c(0, 2, 0))
  st <- s$stats
  expect_identical(unlist(st[c("n", "hi", "fa", "mi", "cr")]), unlist(plain$stats[c("n", "hi", "fa", "mi", "cr")]))
  expect_identical(unlist(st[c("w.n", "w.hi", "w.fa", "w.mi", "w.cr")]),
                   c(w.n = 12.5, w.hi = 6, w.fa = 4.5, w.mi = 0, w.cr = 2))
  expect_equal(st$sens, 1)
  expect_equal(st$spec, 2 / 6.5)
  expect_equal(st$bacc, (1 + 2 / 6.5) / 2)
  expect_equal(st$acc, 8 / 12.5)
  expect_equal(st$cost, 4.5 / 12.5)
  # cues used, by weight: 3.5 at level 1, 2 at level 2, 7 past both
  expect_equal(st$mcu, (3.5 + 2 * 2 + 7 * 2) / 12.5)
  expect_output(print(tree), "Training, weighted: bacc 0.654, sens 1.000, spec 0.308, acc 0.640, mcu 1.72",
                fixed = TRUE)
  expect_snapshot(summary(tree))
})

test_that("large counts print as counts", {
  n <- 200000
  d <- data.frame(x = rep(c(1, 0), n / 2), y = rep(c(TRUE, FALSE, FALSE, TRUE), n / 4))
  tree <- fftree(criterion(d$y), list(cue("x", ">=", 1, 1, d)))
  out <- c(capture.output(print(summary(tree))), capture.output(print(tree)),
           capture.output(print(cues(tree)[[1]])), capture.output(print(tree@criterion)))
  expect_false(any(grepl("e+0", out, fixed = TRUE)))
  expect_true(any(grepl("100000", out, fixed = TRUE)))
  expect_output(print(cues(tree)[[1]]), "takes 100000 of 200000 cases", fixed = TRUE)
})
