# partykit's as.party() for a tree: the party's own splits must send every
# case to the exit the tree sends it to.

skip_if_not_installed("partykit")
suppressPackageStartupMessages(library(partykit))

# Every kind of variable a cue tests, with cases on the thresholds.
kindsData <- function() {
  d <- data.frame(
    num = c(1:20, 1:20) + 0.5,
    f = factor(rep(c("a", "b", "c", "d"), 10)),
    o = factor(rep(c("lo", "mid", "hi", "top"), each = 10),
               levels = c("lo", "mid", "hi", "top"), ordered = TRUE),
    ch = rep(c("x", "y"), 20),
    lg = rep(c(TRUE, FALSE, FALSE, TRUE), 10),
    dt = as.Date("2020-01-01") + 0:39,
    y = rep(c(TRUE, FALSE), 20),
    stringsAsFactors = FALSE
  )
  d$y[1:8] <- TRUE
  d
}

# New cases: missing values in every column, values on the thresholds.
kindsNewdata <- function(d) {
  nd <- d
  nd$num[1:3] <- c(NA, 10.5, 11.5)
  nd$f[5] <- NA
  nd$o[6] <- NA
  nd$ch[7] <- NA
  nd$lg[8] <- NA
  nd$dt[9] <- NA
  nd$dt[10] <- as.Date("2020-01-15")
  nd
}

test_that("the party sends new cases to the tree's exits for every kind of cue", {
  d <- kindsData()
  nd <- kindsNewdata(d)
  cases <- list(
    list("num", "<=", 10.5), list("num", ">=", 10.5), list("f", "==", c("a", "c")),
    list("o", "<=", "mid"), list("o", ">=", "hi"), list("o", "==", "mid"),
    list("ch", "==", "y"), list("lg", "==", TRUE),
    list("dt", ">=", as.Date("2020-01-15")), list("dt", "<=", as.Date("2020-01-15"))
  )
  for (case in cases) {
    for (pred in c(1, 0)) {
      # a second cue behind the first, so that the first's kids are a
      # terminal node and a split
      tree <- fftree(criterion(d$y, name = "y"),
                     list(cue(case[[1]], case[[2]], case[[3]], pred, d),
                          cue("num", ">=", 15, 1 - pred, d)))
      party <- as.party(tree, data = d)
      label <- paste(case[[1]], case[[2]], "exit", pred)
      expect_identical(as.character(predict(party, nd)), as.character(predict(tree, nd)),
                       label = label)
    }
  }
})

test_that("a grown tree becomes a chain of splits whose exits keep their class and cases", {
  tree <- growTree(type ~ ., MASS::Pima.tr)
  party <- as.party(tree)
  expect_s3_class(party, c("fftparty", "constparty", "party"), exact = TRUE)
  nd <- MASS::Pima.te
  nd$glu[1:5] <- NA
  nd$npreg <- as.numeric(nd$npreg)  # doubles where the training data had integers
  expect_identical(unname(predict(party, nd)), unname(predict(tree, nd)))
  expect_equal(unname(predict(party, nd, type = "prob")),
               unname(predict(tree, nd, type = "prob")), tolerance = 1e-12)
  # each terminal node holds the training cases that left at its exit
  L <- length(cues(tree))
  expect_identical(length(nodeids(party)), 2L * L + 1L)
  levels <- unlist(nodeapply(party, nodeids(party, terminal = TRUE),
                             function(n) info_node(n)$level))
  cases <- table(factor(party$fitted[["(fitted)"]], levels = nodeids(party, terminal = TRUE)))
  counts <- c(tabulate(exitLevel(tree), L), sum(exitLevel(tree) == 0))
  expect_identical(as.vector(cases), counts[ifelse(levels == 0, L + 1L, levels)])
  # without new data, the training cases' exits
  expect_identical(unname(predict(party)), unname(predict(tree)))
})

test_that("the party predicts the exit's class where it is not the exit's majority", {
  d <- MASS::Pima.tr
  # glu >= 100 takes far more No than Yes cases, yet exits to Yes
  tree <- fftree(criterion(d$type, "Yes", "type"), list(cue("glu", ">=", 100, 1, d)))
  party <- as.party(tree, data = d)
  taken <- d$glu >= 100
  expect_gt(sum(d$type[taken] == "No"), sum(d$type[taken] == "Yes"))
  expect_identical(as.character(predict(party, d)), as.character(predict(tree, d)))
  expect_true(all(predict(party, d)[taken] == "Yes"))
  # printed with its exit class, and the share of the other class as error
  err <- sprintf("%.1f%%", 100 * mean(d$type[taken] == "No"))
  expect_output(print(party), paste0("glu >= 100: Yes (n = ", sum(taken), ", err = ", err, ")"),
                fixed = TRUE)
})

test_that("transformed predictors and interactions are computed from new data as the tree does", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ log(glu) + I(age / 10) + bmi, d, algorithm = "dynamic")
  expect_true(any(grepl("(", vapply(cues(tree), cueName, ""), fixed = TRUE)))
  party <- as.party(tree)
  expect_identical(unname(predict(party, MASS::Pima.te)), unname(predict(tree, MASS::Pima.te)))
  # an interaction of categorical variables, joined from its parts
  d$old <- ifelse(d$age > 30, "old", "young")
  d$many <- ifelse(d$npreg > 3, "many", "few")
  inter <- growTree(type ~ old:many, d, algorithm = "dynamic")
  expect_true("old:many" %in% vapply(cues(inter), cueName, ""))
  nd <- transform(MASS::Pima.te, old = ifelse(age > 30, "old", "young"),
                  many = ifelse(npreg > 3, "many", "few"))
  interParty <- as.party(inter)
  expect_identical(unname(predict(interParty, nd)), unname(predict(inter, nd)))
  expect_output(print(interParty), "old:many in old:few, old:many: Yes", fixed = TRUE)
})

test_that("new and missing levels pass on to the next level, as in the tree", {
  d <- kindsData()
  tree <- fftree(criterion(d$y, name = "y"),
                 list(cue("f", "==", "b", 0, d), cue("num", "<=", 10, 1, d)))
  party <- as.party(tree, data = d)
  nd <- d
  nd$f <- as.character(nd$f)
  nd$f[2:3] <- c("zzz", NA)
  expect_identical(as.character(predict(party, nd)),
                   as.character(suppressWarnings(predict(tree, nd))))
})

test_that("weights reach the party's fitted cases and its probabilities", {
  d <- MASS::Pima.tr
  w <- rep(c(1, 3), 100)
  tree <- growTree(type ~ ., d, weights = w)
  party <- as.party(tree)
  expect_identical(party$fitted[["(weights)"]], w)
  expect_equal(unname(predict(party, MASS::Pima.te, type = "prob")),
               unname(predict(tree, MASS::Pima.te, type = "prob")), tolerance = 1e-12)
})

test_that("a tree that always predicts one class is a single node", {
  d <- MASS::Pima.tr
  for (pred in c(0, 1)) {
    tree <- fftree(criterion(d$type, "Yes", "type"),
                   if (pred == 0) list(zoroze:::constantCue(0, nrow(d))) else list())
    party <- as.party(tree, data = d)
    expect_identical(length(party), 1L)
    expect_identical(as.character(unique(predict(party, MASS::Pima.te))),
                     if (pred == 1) "Yes" else "No")
  }
})

test_that("what a party cannot hold is refused with a reason", {
  d <- MASS::Pima.tr
  byHand <- fftree(criterion(d$type, "Yes", "type"), list(cue("glu", ">=", 123.5, 1, d)))
  expect_error(as.party(byHand), "as.party() needs the training data", fixed = TRUE)
  expect_error(as.party(byHand, data = d[1:10, ]), "'data' has 10 cases, but the tree was grown on 200",
               fixed = TRUE)
  exact <- fftree(criterion(d$type, "Yes", "type"), list(cue("npreg", "==", 0, 1, d)))
  expect_error(as.party(exact, data = d), "cannot split on the cue 'npreg == 0'", fixed = TRUE)
  expect_error(as.party(byHand, data = d, other = 1), "no argument 'other'")
})
