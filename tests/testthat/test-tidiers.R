# broom's tidy(), glance() and augment() for trees and families.

skip_if_not_installed("broom")

test_that("tidy() has a row per cue with the tree table's columns, weighted ones when weighted", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d)
  td <- broom::tidy(tree)
  expect_s3_class(td, "tbl_df")
  expect_identical(as.data.frame(td), as.data.frame(tree))
  expect_identical(nrow(td), length(cues(tree)))

  w <- rep(c(1, 2.5), 100)
  weighted <- growTree(type ~ ., d, weights = w)
  tw <- broom::tidy(weighted)
  lv <- summary(weighted)$levels
  L <- nrow(tw)
  expect_identical(names(tw), c(names(as.data.frame(weighted)), "w.cases", "w.hi", "w.fa",
                                "w.mi", "w.cr"))
  expect_identical(tw$w.cases, lv$w.cases[seq_len(L)])
  # the weights of the cases each cue took, counted the slow way
  taken <- vapply(seq_len(L), function(l) sum(w[exitLevel(weighted) == l]), 0)
  expect_equal(tw$w.cases, taken)
  # a tree without a real cue has no row
  always <- fftree(criterion(d$type, "Yes", "type"))
  expect_identical(nrow(broom::tidy(always)), 0L)
})

test_that("glance() is one row of the training figures and how the tree was grown", {
  d <- MASS::Pima.tr
  d$type[1:4] <- NA
  cases <- list(
    list(growTree(type ~ ., d), weighted = FALSE),
    list(growTree(type ~ ., d, algorithm = "dynamic", goal = "acc", weights = rep(1:2, 100)),
         weighted = TRUE)
  )
  for (case in cases) {
    tree <- case[[1]]
    g <- broom::glance(tree)
    s <- summary(tree)$stats
    expect_identical(nrow(g), 1L)
    expect_identical(names(g), c("n", "sens", "spec", "bacc", "acc", "mcu", "goal", "algorithm",
                                 "cues", "nobs"))
    expect_identical(g$n, 196L)
    expect_identical(unlist(g[c("sens", "spec", "bacc", "acc", "mcu")]),
                     unlist(s[c("sens", "spec", "bacc", "acc", "mcu")]))
    expect_identical(c(g$goal, g$algorithm), c(tree@goal, tree@algorithm))
    expect_identical(g$cues, length(cues(tree)))
    expect_identical(g$nobs, nobs(tree))
  }
  # weighted figures differ from the plain ones: the weights reached them
  expect_false(isTRUE(all.equal(broom::glance(cases[[2]][[1]])$sens,
                                classStats(d$type, predict(cases[[2]][[1]]), "Yes")$sens)))
})

test_that("augment() adds the predicted class and one probability per level", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d)
  nd <- MASS::Pima.te
  rownames(nd) <- paste0("case", seq_len(nrow(nd)))
  a <- broom::augment(tree, newdata = nd)
  expect_identical(names(a), c(names(nd), ".pred_class", ".pred_No", ".pred_Yes"))
  expect_identical(a$.pred_class, unname(predict(tree, nd)))
  p <- predict(tree, nd, type = "prob")
  expect_identical(a$.pred_No, unname(p[, "No"]))
  expect_identical(a$.pred_Yes, unname(p[, "Yes"]))
  expect_identical(a$glu, nd$glu)
  # without new data, the training model frame, subset and transformations
  # as growing saw them
  inner <- growTree(type ~ log(glu) + age, d, subset = age > 25)
  at <- broom::augment(inner)
  expect_identical(names(at), c("type", "log(glu)", "age", ".pred_class", ".pred_No", ".pred_Yes"))
  expect_identical(nrow(at), sum(d$age > 25))
  expect_identical(at$.pred_class, unname(predict(inner)))
  # levels in the response's order, for a response whose positive class is first
  rev <- growTree(type ~ ., transform(d, type = factor(type, levels = c("Yes", "No"))),
                  positive = "Yes")
  expect_identical(names(broom::augment(rev, newdata = nd))[10:11], c(".pred_Yes", ".pred_No"))
  expect_error(broom::augment(tree, new_data = nd), "did you mean 'newdata'")
})

test_that("a family tidies to its table and glances at its best tree", {
  fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3)
  expect_identical(as.data.frame(broom::tidy(fam)), fam$stats)
  g <- broom::glance(fam)
  expect_identical(c(g$trees, g$best), c(length(fam), fam$best))
  expect_identical(g$bacc, summary(fam[[fam$best]])$stats$bacc)
})

test_that("the methods are registered whether generics loads before zoroze or after", {
  skip_if_not_installed("callr")
  for (genericsFirst in c(TRUE, FALSE)) {
    out <- callr::r(function(lib, genericsFirst) {
      .libPaths(lib)
      if (genericsFirst) loadNamespace("generics")
      loadNamespace("zoroze")
      if (!genericsFirst) loadNamespace("generics")
      tree <- zoroze::growTree(type ~ ., MASS::Pima.tr)
      c(nrow(generics::tidy(tree)), nrow(generics::glance(tree)))
    }, args = list(lib = .libPaths(), genericsFirst = genericsFirst))
    expect_identical(out, c(length(cues(growTree(type ~ ., MASS::Pima.tr))), 1L),
                     label = if (genericsFirst) "generics first" else "zoroze first")
  }
})
