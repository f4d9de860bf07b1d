# The model methods of a tree and the sequence methods of a family.

test_that("formula, terms and model.frame give back what the tree was grown from", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ . - skin, d, subset = age < 50)
  expect_identical(formula(tree), type ~ npreg + glu + bp + bmi + ped + age,
                   ignore_formula_env = TRUE)
  expect_s3_class(terms(tree), "terms")
  expect_identical(attr(terms(tree), "term.labels"), c("npreg", "glu", "bp", "bmi", "ped", "age"))
  mf <- model.frame(tree)
  expect_identical(nrow(mf), sum(d$age < 50))
  # as for lm(), a variable taken out of the terms stays in the frame
  expect_identical(names(mf), c("type", "npreg", "glu", "bp", "skin", "bmi", "ped", "age"))
  # grown inside a function, the frame is rebuilt where the formula was made
  inner <- function(data) growTree(type ~ glu + log(bmi), data, weights = rep(2, nrow(data)))
  mf2 <- model.frame(inner(d))
  expect_identical(names(mf2), c("type", "glu", "log(bmi)", "(weights)"))
  # a tree made from cues has a formula of its cues' variables, and no frame
  made <- fftree(criterion(d$type, name = "type"), list(cue("glu", ">=", 123.5, 1, d)))
  expect_identical(formula(made), type ~ glu, ignore_formula_env = TRUE)
  expect_error(model.frame(made), "not grown from a formula")
  expect_error(formula(tree, nonsense = 1), "formula() has no argument 'nonsense'", fixed = TRUE)
})

test_that("nobs counts the cases with a known class and a positive weight", {
  d <- MASS::Pima.tr
  d$type[1:5] <- NA
  w <- rep(c(0, 1, 2, 3), 50)
  cases <- list(
    list(growTree(type ~ ., d), 195L),
    list(growTree(type ~ ., d, weights = w), sum(w[-(1:5)] > 0)),
    list(growTree(type ~ ., d, subset = age > 30), sum(!is.na(d$type) & d$age > 30))
  )
  for (case in cases) expect_identical(nobs(case[[1]]), case[[2]])
})

test_that("fitted and residuals are the training predictions and their losses", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d)
  expect_identical(fitted(tree), predict(tree))
  r <- residuals(tree)
  expect_identical(r, as.numeric(fitted(tree) != d$type))
  expect_equal(mean(r), 1 - summary(tree)$stats$acc)
  p <- predict(tree, type = "prob")
  f <- p[cbind(seq_len(nrow(d)), as.integer(d$type))]
  expect_equal(residuals(tree, type = "pearson"), (1 - f) / sqrt(f * (1 - f)))
  expect_equal(residuals(tree, type = "deviance"), sqrt(-2 * log(f)))
  # with costs the usual residual is the cost of each case's outcome
  costly <- growTree(type ~ ., d, goal = "cost", cost = c(hi = 0, fa = 1, mi = 5, cr = 0))
  miss <- fitted(costly) == "No" & d$type == "Yes"
  alarm <- fitted(costly) == "Yes" & d$type == "No"
  expect_identical(residuals(costly), 5 * miss + 1 * alarm)
  # unknown classes have no residual
  d$type[2] <- NA
  expect_true(is.na(residuals(growTree(type ~ ., d))[2]))
  expect_error(residuals(tree, type = "odd"), "'type' should be one of")
})

test_that("update grows the tree again with a changed formula or argument", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d, positive = "No")
  without <- update(tree, . ~ . - glu)
  expect_false("glu" %in% variable.names(without, full = TRUE))
  expect_identical(cues(without), cues(growTree(type ~ . - glu, d, positive = "No")))
  expect_identical(without@criterion@positive, "No")
  expect_identical(length(cues(update(tree, maxCues = 1))), 1L)
  expect_identical(cues(update(tree, subset = age < 30)),
                   cues(growTree(type ~ ., d, positive = "No", subset = age < 30)))
  # a transformation stays in the formula that update() starts from
  logged <- growTree(type ~ log(glu) + bmi, d)
  expect_identical(formula(update(logged, . ~ . - bmi)), type ~ log(glu),
                   ignore_formula_env = TRUE)
})

test_that("variable.names and labels tell the cues' variables and conditions", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ glu + log(bmi) + age + ped, d, maxCues = 3)
  used <- vapply(cues(tree), cueName, "")
  expect_identical(variable.names(tree), unique(used))
  expect_identical(variable.names(tree, full = TRUE), c("glu", "log(bmi)", "age", "ped"))
  expect_identical(labels(tree), vapply(cues(tree), zoroze:::cueCondition, ""))
  expect_match(labels(tree)[1], "^glu [<>]= ")
  flat <- growTree(y ~ x, data.frame(x = rep(1, 20), y = 1:20 > 14))
  expect_identical(describeTree(flat), "Always predict FALSE.")
  expect_identical(labels(flat), character())
  expect_identical(variable.names(flat), character())
  expect_error(variable.names(tree, full = NA), "'full' must be TRUE or FALSE")
})

test_that("a family is a sequence of its trees", {
  d <- MASS::Pima.tr
  fam <- growTrees(type ~ ., d, maxCues = 3)
  n <- nrow(fam$stats)
  expect_identical(length(fam), n)
  visited <- list()
  for (i in seq_along(fam)) visited[[i]] <- fam[[i]]
  expect_identical(visited, fam$trees)
  expect_identical(lapply(fam, cues), lapply(fam$trees, cues))
  expect_identical(as.data.frame(fam), fam$stats)
  # a sub-family keeps its trees' statistics, renumbered, and the best tree
  # when it is among them
  keep <- setdiff(seq_len(n), 1L)
  sub <- fam[keep]
  expect_s3_class(sub, "fftrees")
  expect_identical(length(sub), n - 1L)
  expect_identical(sub$trees, fam$trees[keep])
  expect_identical(sub$stats$tree, seq_len(n - 1L))
  expect_identical(sub$stats$goal, fam$stats$goal[keep])
  expect_identical(sub[[sub$best]], fam[[fam$best]])
  other <- fam[-fam$best]
  expect_identical(other$best, which.max(other$stats$goal))
  expect_identical(length(fam[c(TRUE, FALSE)]), length(seq_len(n)[c(TRUE, FALSE)]))
  expect_error(fam[n + 1], "there are 4 trees")
  expect_error(fam[NA], "without NA")
  expect_error(fam[0], "selects no tree")
  # prediction by one of the trees, the best by default
  te <- MASS::Pima.te
  expect_identical(predict(fam, te), predict(fam[[fam$best]], te))
  expect_identical(predict(fam, te, tree = 1, type = "prob"), predict(fam[[1]], te, type = "prob"))
  expect_identical(predict(fam), predict(fam[[fam$best]]))
  expect_error(predict(fam, te, tree = n + 1), "there are 4 trees")
  expect_error(predict(fam, new_data = te), "did you mean 'newdata'")
})

test_that("every way R iterates a list visits a family's trees", {
  fam <- growTrees(type ~ ., MASS::Pima.tr, maxCues = 3)
  trees <- fam$trees
  expect_true(all(vapply(trees, methods::is, logical(1), "fftree")))
  visited <- list()
  for (t in fam) visited[[length(visited) + 1L]] <- t
  ways <- list(
    `for` = visited,
    lapply = lapply(fam, identity),
    Map = unname(Map(identity, fam)),
    as.list = as.list(fam),
    Filter = as.list(Filter(function(t) TRUE, fam)),
    rev = rev(as.list(rev(fam)))
  )
  if (requireNamespace("purrr", quietly = TRUE)) ways$purrr <- purrr::map(fam, identity)
  for (way in names(ways)) expect_identical(ways[[way]], trees, info = way)
  expect_identical(vapply(fam, function(t) length(cues(t)), 1L),
                   vapply(trees, function(t) length(cues(t)), 1L))
  expect_identical(sapply(fam, class), rep("fftree", length(fam)))
  # the fields are read and set as before
  expect_s4_class(fam$criterion, "criterion")
  expect_identical(fam$goal, "bacc")
  fam$best <- 1L
  expect_identical(fam$best, 1L)
  expect_identical(length(fam), length(trees))
  fam$trees <- trees[2:1]
  expect_identical(fam[[1]], trees[[2]])
  expect_identical(fam$goal, "bacc")
})

test_that("an argument no function takes is an error naming it and one that exists", {
  tr <- MASS::Pima.tr
  te <- MASS::Pima.te
  tree <- growTree(type ~ ., tr)
  fam <- growTrees(type ~ ., tr, maxCues = 3)
  cases <- list(
    list(quote(plot(tree, new_data = te)), "plot() has no argument 'new_data': did you mean 'newdata'?"),
    list(quote(plot(tree, grayscale = TRUE)), "plot() has no argument 'grayscale': did you mean 'greyscale'?"),
    list(quote(plot(fam, new_data = te)), "plot() has no argument 'new_data': did you mean 'newdata'?"),
    list(quote(plotCues(type ~ ., tr, new_data = te)),
         "plotCues() has no argument 'new_data': did you mean 'newdata'?"),
    list(quote(plotCues(type ~ ., tr, minexit = 3)),
         "plotCues() has no argument 'minexit': did you mean 'minExit'?"),
    list(quote(summary(tree, new_data = te)),
         "summary() has no argument 'new_data'; its argument is 'object'. For new cases: summary(scoreTree(tree, newdata))"),
    list(quote(summary(fam, newdata = te)), "summary() has no argument 'newdata'; its argument is 'object'. For new cases: plot("),
    list(quote(summary(tree, digits = 2)), "summary() has no argument 'digits'; its argument is 'object'"),
    list(quote(predict(fam, te, tpye = "prob")), "predict() has no argument 'tpye': did you mean 'type'?"),
    list(quote(predict(tree, te, se.fit = TRUE)),
         "predict() has no argument 'se.fit'; its arguments are 'object', 'newdata', 'type', 'laplace'"),
    list(quote(print(fam, digts = 2)), "print() has no argument 'digts': did you mean 'digits'?"),
    list(quote(fftree(tree@criterion, cues(tree), foo = 1)),
         "fftree() has no argument 'foo'; its arguments are 'criterion', 'cues'"),
    list(quote(fftree(tr$type, cues(tree), nme = "type")), "fftree() has no argument 'nme': did you mean 'name'?")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in cases) {
    err <- expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
    # the message holds the call's words, never a deparsed data frame
    expect_lt(nchar(conditionMessage(err)), 160)
  }
  # what these functions take still works
  expect_s4_class(fftree(tr$type, cues(tree), "Yes", name = "type"), "fftree")
  expect_output(print(fam, digits = 2), "0\\.[0-9]{2} ")
})
