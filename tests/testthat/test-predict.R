test_that("predictions on the training data agree with the tree's own classification", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d)
  expect_identical(predict(tree, d, type = "level"), exitLevel(tree))
  expect_identical(predict(tree, d), predict(tree))
  cls <- predict(tree, d)
  expect_identical(levels(cls), c("No", "Yes"))
  s <- summary(tree)$stats
  expect_identical(sum(cls == "Yes" & d$type == "Yes"), s$hi)
  expect_identical(sum(cls == "Yes" & d$type == "No"), s$fa)
  # residual cases get the default class, not the library's FALSE
  dflt <- if (cuePred(cues(tree)[[length(cues(tree))]]) == 0) "Yes" else "No"
  expect_true(all(cls[exitLevel(tree) == 0] == dflt))
})

test_that("a bad type is refused with an error that names it", {
  tree <- growTree(type ~ ., MASS::Pima.tr)
  cases <- list(
    list(NA, "'type' must be one of \"class\", \"prob\", \"level\""),
    list(1, "'type' must be one of"),
    list(character(), "'type' must be one of"),
    list(c("class", "prob"), "'type' must be one of"),
    list("odds", "'type' should be one of \"class\", \"prob\", \"level\"")
  )
  for (case in cases) {
    expect_error(predict(tree, MASS::Pima.te, type = case[[1]]), case[[2]], fixed = TRUE)
  }
  expect_identical(predict(tree, MASS::Pima.te, type = "lev"),
                   predict(tree, MASS::Pima.te, type = "level"))
})

test_that("prob is the share of positive training cases at the exit", {
  d <- data.frame(x = c(1, 2, 3, 4, 5, 6), y = c(TRUE, TRUE, FALSE, TRUE, FALSE, FALSE))
  tree <- fftree(criterion(d$y), list(cue("x", "<=", 3, 1, d)))
  expect_equal(predict(tree, data.frame(x = c(0, 10)), type = "prob"),
               cbind(`FALSE` = c(1 / 3, 2 / 3), `TRUE` = c(2 / 3, 1 / 3)))
})

test_that("new data: missing variables, unseen levels and missing values", {
  d <- data.frame(g = factor(c("a", "b", "a", "c")), x = c(1, 2, 3, 4),
                  y = c(TRUE, FALSE, TRUE, FALSE))
  tree <- fftree(criterion(d$y), list(cue("g", "==", "a", 1, d), cue("x", ">=", 3.5, 0, d)))
  new <- data.frame(g = factor(c("z", "a", NA)), x = c(4, NA, 1))
  # the level the tree never saw is warned about, and its case passes on
  expect_warning(level <- predict(tree, new, type = "level"), "'z'", class = "zoroze_new_levels")
  expect_identical(level, c(2L, 1L, 0L))
  expect_warning(cls <- predict(tree, new), class = "zoroze_new_levels")
  expect_identical(as.character(cls), c("FALSE", "TRUE", "TRUE"))
  expect_error(predict(tree, data.frame(g = "a")), "variable 'x' is not in 'newdata'")
  expect_error(predict(tree, data.frame(g = "a", x = "1")),
               "variable 'x' is character in 'newdata' but numeric in the training data")
  # a column of nothing but NA is missing values, whatever its type
  expect_warning(level <- predict(tree, data.frame(g = c("z", "a"), x = NA), type = "level"),
                 class = "zoroze_new_levels")
  expect_identical(level, c(0L, 1L))
  expect_error(predict(tree, list(g = "a", x = 1)), "data frame")
})

test_that("scoreTree scores the cues on other cases", {
  tree <- growTree(type ~ ., MASS::Pima.tr)
  te <- scoreTree(tree, MASS::Pima.te)
  cls <- predict(tree, MASS::Pima.te)
  expect_identical(te@endHi, sum(cls == "Yes" & MASS::Pima.te$type == "Yes"))
  expect_identical(length(te@result), nrow(MASS::Pima.te))
  expect_error(scoreTree(tree, MASS::Pima.te[-8]), "response 'type'")
  # new cases of one class only, with the response as text
  no <- MASS::Pima.te[MASS::Pima.te$type == "No", ]
  no$type <- as.character(no$type)
  one <- scoreTree(tree, no)
  expect_identical(c(one@endHi, one@endMi), c(0L, 0L))
  expect_identical(one@endFa, sum(predict(tree, no) == "Yes"))
  expect_error(scoreTree(tree, transform(MASS::Pima.te, type = tolower(type))),
               "the response 'type' in 'newdata' has labels that are not the tree's classes (No, Yes)",
               fixed = TRUE)
})

test_that("scoreTree names its argument when 'tree' is not a tree", {
  tree <- growTree(type ~ ., MASS::Pima.tr)
  for (bad in list(NULL, 1, tree@criterion, list(tree))) {
    expect_error(scoreTree(bad, MASS::Pima.te), "'tree' must be an fftree", fixed = TRUE)
  }
})

test_that("scoreTree reads a logical or 0/1 response for a tree of either, and refuses a mismatch", {
  lg <- transform(mtcars, am = am == 1)
  byKind <- list(logical = growTree(am ~ wt, lg), binary = growTree(am ~ wt, mtcars),
                 negative = growTree(am ~ wt, lg, positive = FALSE))
  responses <- list(logical = lg$am, binary = mtcars$am, text = as.character(lg$am))
  cases <- expand.grid(tree = names(byKind), response = names(responses), stringsAsFactors = FALSE)
  cases <- cases[!(cases$tree == "binary" & cases$response == "text"), ]
  for (i in seq_len(nrow(cases))) {
    tree <- byKind[[cases$tree[i]]]
    new <- transform(mtcars, am = responses[[cases$response[i]]])
    scored <- scoreTree(tree, new)
    truth <- mtcars$am == if (cases$tree[i] == "negative") 0 else 1
    hit <- predict(tree, new) == tree@criterion@positive
    expect_identical(c(scored@endHi, scored@endFa, scored@endMi, scored@endCr),
                     c(sum(hit & truth), sum(hit & !truth), sum(!hit & truth), sum(!hit & !truth)),
                     label = paste(cases$tree[i], "tree,", cases$response[i], "response"))
  }
  refused <- list(
    list(byKind$logical, transform(mtcars, am = am + 1), "may hold only 0 and 1"),
    list(growTree(type ~ glu, MASS::Pima.tr), transform(MASS::Pima.te, type = as.integer(type) - 1L),
         "the response 'type' in 'newdata' is numeric, but the tree's classes are No, Yes"),
    list(growTree(type ~ glu, MASS::Pima.tr), transform(MASS::Pima.te, type = type == "Yes"),
         "the response 'type' in 'newdata' is logical, but the tree's classes are No, Yes")
  )
  for (r in refused) expect_error(scoreTree(r[[1]], r[[2]]), r[[3]], fixed = TRUE)
})

test_that("exit values are mapped natively and refuse levels outside the table", {
  ev <- function(level, table) .Call(zoroze:::zoroze_exitValues, level, table)
  expect_identical(ev(c(0L, 2L, 1L, 2L), c(5L, 6L, 7L)), c(5L, 7L, 6L, 7L))
  expect_identical(ev(c(1L, 0L), c(0.25, 0.75)), c(0.75, 0.25))
  expect_identical(ev(integer(), 1L), integer())
  expect_error(ev(c(0L, 3L), 1:3), "an exit level is not one of 0..2")
  expect_error(ev(c(0L, -1L), 1:3), "an exit level is not one of 0..2")
  expect_error(ev(c(0, 1), 1:3), "'level' must be an integer vector")
  expect_error(ev(0L, c("a", "b")), "'table' must be an integer or double vector")
})

# The area under the ROC curve of scores for the event class, as the share
# of (event, other) pairs ranked right, ties counting half.
aucOf <- function(truth, score, event) {
  pos <- score[truth == event]
  neg <- score[truth != event]
  mean(outer(pos, neg, ">") + 0.5 * outer(pos, neg, "=="))
}

test_that("classes come in the response's level order, whichever class is positive", {
  tr <- MASS::Pima.tr
  te <- MASS::Pima.te
  for (positive in c("No", "Yes")) {
    tree <- growTree(type ~ ., tr, positive = positive)
    p <- predict(tree, te)
    expect_identical(levels(p), levels(te$type), info = positive)
    # codes line up with the response's: accuracy by code is accuracy
    expect_identical(mean(as.integer(p) == as.integer(te$type)), mean(p == te$type), info = positive)
    expect_identical(sum(diag(table(te$type, p))), sum(p == te$type), info = positive)
  }
  expect_gt(mean(predict(growTree(type ~ ., tr, positive = "No"), te) == te$type), 0.7)
})

test_that("prob is a matrix with a column per class, in level order, rows summing to 1", {
  tr <- MASS::Pima.tr
  te <- MASS::Pima.te
  tree <- growTree(type ~ ., tr)
  p <- predict(tree, te, type = "prob")
  expect_identical(dim(p), c(nrow(te), 2L))
  expect_identical(colnames(p), c("No", "Yes"))
  expect_equal(rowSums(p), rep(1, nrow(te)), ignore_attr = TRUE)
  # the first column scores the first level, as tools that take the first
  # level for the event expect: its AUC is the AUC of "Yes" for "Yes"
  expect_equal(aucOf(te$type, p[, 1], "No"), aucOf(te$type, p[, "Yes"], "Yes"))
  expect_gt(aucOf(te$type, p[, 1], "No"), 0.7)
  # the positive class first in the levels changes nothing in the columns
  first <- growTree(type ~ ., tr, positive = "No")
  expect_identical(colnames(predict(first, te, type = "prob")), c("No", "Yes"))
  # a logical response: FALSE, then TRUE
  lg <- growTree(am ~ wt, transform(mtcars, am = am == 1), positive = FALSE)
  expect_identical(colnames(predict(lg, mtcars, type = "prob")), c("FALSE", "TRUE"))
})

test_that("exit probabilities are the weighted shares of the training cases", {
  d <- data.frame(x = c(1, 2, 3, 4, 5, 6), y = c(TRUE, TRUE, FALSE, TRUE, FALSE, FALSE))
  tree <- fftree(criterion(d$y), list(cue("x", "<=", 3, 1, d)))
  tree@weights <- c(1, 3, 4, 2, 0, 2)
  # taken by the cue: 1 + 3 positive, 4 negative; behind it: 2 positive, 2 negative
  expect_equal(predict(tree, data.frame(x = c(0, 10)), type = "prob")[, "TRUE"], c(1 / 2, 1 / 2))
  tree@weights <- c(1, 3, 2, 2, 0, 6)
  expect_equal(predict(tree, data.frame(x = c(0, 10)), type = "prob")[, "TRUE"], c(2 / 3, 1 / 4))
  expect_equal(predict(tree, data.frame(x = c(0, 0)), type = "prob", laplace = 1)[, "TRUE"], c(5, 5) / 8)
})

test_that("an argument predict() does not know is an error that names it", {
  tree <- growTree(type ~ ., MASS::Pima.tr)
  te <- MASS::Pima.te
  cases <- list(
    list(quote(predict(tree, new_data = te)),
         "predict() has no argument 'new_data': did you mean 'newdata'?"),
    list(quote(predict(tree, te, tpye = "prob")),
         "predict() has no argument 'tpye': did you mean 'type'?"),
    list(quote(predict(tree, te, se.fit = TRUE)), "predict() has no argument 'se.fit'"),
    list(quote(predict(tree, te, "prob", 0, TRUE)), "predict() was given 1 unnamed argument")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
})

test_that("a tree without a real cue sends every case to level 0", {
  flat <- data.frame(x = rep(1, 20), y = 1:20 > 14)
  negative <- growTree(y ~ x, flat)
  positive <- growTree(y ~ x, transform(flat, y = !y))
  for (tree in list(negative, positive)) {
    expect_identical(predict(tree, flat, type = "level"), integer(20))
    expect_identical(predict(tree, type = "level"), integer(20))
  }
  expect_identical(as.character(unique(predict(negative, flat))), "FALSE")
  expect_identical(as.character(unique(predict(positive, flat))), "TRUE")
})

test_that("predictions keep the row names of newdata", {
  tree <- growTree(type ~ ., MASS::Pima.tr)
  te <- MASS::Pima.te[c(5, 2, 9), ]
  rownames(te) <- c("ann", "bob", "cy")
  expect_identical(names(predict(tree, te)), c("ann", "bob", "cy"))
  expect_identical(rownames(predict(tree, te, type = "prob")), c("ann", "bob", "cy"))
  expect_identical(names(predict(tree, te, type = "level")), c("ann", "bob", "cy"))
  # rows picked from a larger set keep their numbers
  expect_identical(names(predict(tree, MASS::Pima.te[c(5, 2), ])), c("5", "2"))
  # the positions 1, 2, ... name nothing
  expect_null(names(predict(tree, MASS::Pima.te)))
})
