# The model-frame interface: formula, data, subset, weights and na.action
# read as lm() reads them, and the same predictors computed from new data.

cueSummary <- function(tree) {
  vapply(cues(tree), function(k) paste(k@name, k@test, k@split, k@pred), "")
}

test_that("transformations and interactions are predictors named as written, computed again on new data", {
  d <- MASS::Pima.tr
  te <- MASS::Pima.te
  cases <- list(
    list(f = type ~ log(glu) + bmi, column = "log(glu)", make = function(x) log(x$glu)),
    list(f = type ~ I(glu > 140) + bmi, column = "I(glu > 140)", make = function(x) x$glu > 140),
    list(f = type ~ glu:bmi + age, column = "glu:bmi", make = function(x) x$glu * x$bmi),
    list(f = type ~ ped + I(glu^2), column = "I(glu^2)", make = function(x) x$glu^2)
  )
  for (case in cases) {
    info <- deparse1(case$f)
    tree <- growTree(case$f, d)
    expect_true(case$column %in% vapply(cues(tree), cueName, ""), info = info)
    # the same tree from the column computed by hand, under a plain name
    rhs <- setdiff(all.vars(case$f[[3]]), all.vars(case$make))
    plain <- transform(d, computed = case$make(d))
    others <- setdiff(attr(terms(case$f), "term.labels"), case$column)
    byHand <- growTree(reformulate(c("computed", others), "type"), plain)
    expect_identical(sub("computed", case$column, cueSummary(byHand), fixed = TRUE),
                     cueSummary(tree), info = info)
    expect_identical(predict(tree, te), predict(byHand, transform(te, computed = case$make(te))),
                     info = info)
    expect_identical(predict(tree, d), predict(tree), info = info)
  }
})

test_that("an interaction of categorical variables is their combination of levels", {
  d <- MASS::birthwt
  d$race <- factor(d$race, labels = c("white", "black", "other"))
  d$smoke <- factor(d$smoke, labels = c("no", "yes"))
  tree <- growTree(factor(low) ~ race:smoke + lwt, d, maxCues = 2)
  combo <- paste(d$race, d$smoke, sep = ":")
  byHand <- growTree(factor(low) ~ combo + lwt, transform(d, combo = combo), maxCues = 2)
  expect_identical(sub("combo", "race:smoke", cueSummary(byHand)), cueSummary(tree))
  expect_identical(unname(predict(tree, d)), unname(predict(byHand, transform(d, combo = combo))))
})

test_that("the response may be an expression, and its classes are its own", {
  d <- MASS::Pima.tr
  tree <- growTree(I(type == "Yes") ~ glu + bmi, d)
  plain <- growTree(type ~ glu + bmi, d)
  expect_identical(tree@criterion@name, 'I(type == "Yes")')
  expect_identical(tree@classes, c("FALSE", "TRUE"))
  expect_identical(cueSummary(tree), cueSummary(plain))
  expect_identical(as.character(predict(tree, MASS::Pima.te)),
                   as.character(predict(plain, MASS::Pima.te) == "Yes"))
  # scored on new data, the response is computed again
  expect_identical(summary(scoreTree(tree, MASS::Pima.te))$stats$bacc,
                   summary(scoreTree(plain, MASS::Pima.te))$stats$bacc)
  expect_error(scoreTree(tree, MASS::Pima.te[-8]), "the response 'I(type == \"Yes\")' is not in 'newdata'",
               fixed = TRUE)
})

test_that("subset and na.action choose the cases as lm() does", {
  d <- MASS::Pima.tr
  d$glu[c(3, 9, 40)] <- NA
  young <- growTree(type ~ ., d, subset = age < 40)
  expect_identical(cueSummary(young), cueSummary(growTree(type ~ ., d[d$age < 40, ])))
  expect_identical(length(truth(young)), sum(d$age < 40))
  # the default keeps cases with a missing predictor; na.omit drops them
  expect_identical(length(truth(growTree(type ~ ., d))), nrow(d))
  omitted <- growTree(type ~ ., d, na.action = na.omit)
  expect_identical(length(truth(omitted)), nrow(d) - 3L)
  expect_identical(cueSummary(omitted), cueSummary(growTree(type ~ ., d[-c(3, 9, 40), ])))
  expect_identical(length(growTrees(type ~ ., d, subset = age < 40, maxCues = 2)[[1]]@result),
                   sum(d$age < 40))
})

test_that("na.exclude gives the cases it drops back as NA, where glm() does", {
  d <- MASS::Pima.tr
  d$glu[c(3, 50, 77)] <- NA
  d$type[10] <- NA
  dropped <- c(3L, 10L, 50L, 77L)
  tree <- growTree(type ~ ., d, na.action = na.exclude)
  logit <- glm(type ~ ., binomial, d, na.action = na.exclude)
  expect_identical(which(is.na(fitted(logit))), stats::setNames(dropped, dropped))
  kept <- growTree(type ~ ., d[-dropped, ])
  byCase <- list(fitted = list(fitted(tree), fitted(kept)),
                 predict = list(predict(tree), predict(kept)),
                 level = list(predict(tree, type = "level"), predict(kept, type = "level")),
                 usual = list(residuals(tree), residuals(kept)),
                 deviance = list(residuals(tree, "deviance"), residuals(kept, "deviance")))
  for (name in names(byCase)) {
    padded <- byCase[[name]][[1]]
    expect_length(padded, nrow(d))
    expect_identical(which(is.na(padded)), dropped, info = name)
    expect_identical(padded[-dropped], byCase[[name]][[2]], info = name)
  }
  prob <- predict(tree, type = "prob")
  expect_identical(nrow(prob), nrow(d))
  expect_identical(unname(prob[-dropped, ]), unname(predict(kept, type = "prob")))
  expect_true(all(is.na(prob[dropped, ])))
  # na.omit drops them, and a tree scored on other data counts those cases
  expect_length(fitted(growTree(type ~ ., d, na.action = na.omit)), nrow(d) - 4L)
  expect_length(predict(scoreTree(tree, MASS::Pima.te)), nrow(MASS::Pima.te))
  expect_length(fitted(growTrees(type ~ ., d, na.action = na.exclude, maxCues = 2)[[1]]), nrow(d))
  # augment() binds the predictions to the model frame, the cases kept
  if (requireNamespace("broom", quietly = TRUE)) {
    expect_identical(broom::augment(tree)$.pred_class, predict(kept))
  }
})

test_that("subset, weights and data are found where lm() finds them", {
  grow <- function(data, w, keep) growTree(y ~ x, data, weights = w, subset = keep)
  d <- separable()
  w <- rep(c(1, 3), 30)
  tree <- grow(d, w, d$z > 0.2)
  expect_identical(tree@weights, w[d$z > 0.2])
  # a column of data as the weights
  byColumn <- growTree(y ~ x, transform(d, ww = w), weights = ww)
  expect_identical(byColumn@weights, w)
  # without data, the variables of the formula's environment
  x <- d$x
  y <- d$y
  expect_identical(cueSummary(growTree(y ~ x)), cueSummary(growTree(y ~ x, d)))
})

test_that("case weights arrive in the setup and on the tree, and bad ones are refused", {
  d <- separable()
  w <- seq(0, 5, length.out = nrow(d))
  tree <- growTree(y ~ x + z, d, weights = w)
  expect_identical(tree@weights, w)
  expect_identical(growTree(y ~ x + z, d)@weights, numeric())
  fam <- growTrees(y ~ x + z, d, weights = w, maxCues = 2)
  for (t in fam$trees) expect_identical(t@weights, w)
  setupOf <- function(call) {
    call <- match.call(growTree, call)
    frame <- zoroze:::treeFrame(y ~ x + z, call, environment())
    zoroze:::growingSetup(frame, 4, "bacc", 0.5, zoroze:::defaultCost, NULL, 256, NULL, TRUE,
                          NULL)
  }
  expect_identical(setupOf(quote(growTree(y ~ x + z, d, weights = w)))$weights, w)
  expect_null(setupOf(quote(growTree(y ~ x + z, d)))$weights)
  bad <- list(
    list(replace(w, 4, NA), "'weights' must not be missing (case 4 is)"),
    list(replace(w, 2, -1), "'weights' must be finite and at least 0 (case 2 is -1)"),
    list(replace(w, 5, Inf), "'weights' must be finite and at least 0 (case 5 is Inf)"),
    list(rep(0, nrow(d)), "'weights' must not all be 0"),
    list(as.character(w), "'weights' must be a vector of numbers"),
    list(w[-1], "'weights' must hold one number per case"),
    list("a", "'weights' must hold one number per case")
  )
  for (b in bad) {
    expect_error(growTree(y ~ x, d, weights = b[[1]]), b[[2]], fixed = TRUE, info = b[[2]])
  }
  expect_error(scoreTree(tree, d, weights = w[-1]), "'weights' has 59 values for the 60 cases")
  expect_identical(scoreTree(tree, d, weights = w)@weights, w)
})

test_that("weights of 2 give the tree that duplicated cases give, thresholds spread and goals alike", {
  # more distinct values than thresholds tried: they are spread over the weight
  set.seed(3)
  d <- data.frame(x = round(stats::rnorm(600), 3))
  d$y <- stats::runif(600) < stats::plogis(d$x)
  for (algorithm in c("static", "fan")) {
    weighted <- growTree(y ~ x, d, weights = rep(2, 600), algorithm = algorithm, minExit = 12,
                         maxCues = 1)
    duplicated <- growTree(y ~ x, d[rep(1:600, each = 2), , drop = FALSE], algorithm = algorithm,
                           minExit = 12, maxCues = 1)
    expect_identical(describeTree(weighted), describeTree(duplicated), info = algorithm)
  }
  # a goal whose trivial tree depends on the class counts
  x <- c(0.9, -0.4, 0.3, -0.5, 0.3, 0, 0.1, 1, 0.5, -0.6, -2.2, -1.3, 0.8, 1.3, 0.7, -0.3, -0.1,
         -0.4, -0.8, -0.8, 0.8, 0.2, -0.6, -1.3)
  y <- c(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0)
  small <- data.frame(x, y, w = 2)
  expect_identical(
    describeTree(growTree(y ~ x, small, weights = w, goal = "dprime", positive = 1)),
    describeTree(growTree(y ~ x, small[rep(1:24, each = 2), ], goal = "dprime", positive = 1)))
  # a class that weighs nothing is refused, as a class without cases is
  zero <- data.frame(x = 1:30, y = rep(c("No", "Yes"), c(25, 5)), w = rep(c(1, 0), c(25, 5)))
  expect_error(growTree(y ~ x, zero, weights = w, positive = "Yes"),
               "the positive class 'Yes' of 'y' has no case of positive weight", fixed = TRUE)
})

test_that("weights of 2 give the tree that duplicated cases give", {
  d <- MASS::Pima.tr
  twice <- rep(c(1, 2), length.out = nrow(d))
  copies <- d[rep(seq_len(nrow(d)), twice), ]
  figures <- c("sens", "spec", "bacc", "acc", "mcu")
  for (algorithm in c("fan", "dynamic", "static")) {
    weighted <- growTree(type ~ ., d, weights = twice, algorithm = algorithm)
    duplicated <- growTree(type ~ ., copies, algorithm = algorithm)
    expect_identical(cueSummary(weighted), cueSummary(duplicated), info = algorithm)
    expect_equal(predict(weighted, MASS::Pima.te, type = "prob"),
                 predict(duplicated, MASS::Pima.te, type = "prob"), info = algorithm)
    expect_equal(summary(weighted)$stats[figures], summary(duplicated)$stats[figures],
                 info = algorithm)
  }
  fw <- growTrees(type ~ ., d, weights = twice, maxCues = 3)
  fd <- growTrees(type ~ ., copies, maxCues = 3)
  expect_equal(fw$stats[c("sens", "spec", "goal", "hi", "fa", "mi", "cr")],
               fd$stats[c("sens", "spec", "goal", "hi", "fa", "mi", "cr")])
})

test_that("a case of weight 0 places no threshold and brings no level: the tree is that of the data without it", {
  # a threshold between the values of weight 0 and their neighbours, a
  # date-time cue at the value it takes, a level only cases of weight 0 hold
  cases <- list(
    `a number` = list(data.frame(x = 1:8, y = factor(rep(c("No", "Yes"), each = 4))),
                      c(1, 1, 1, 1, 0, 1, 1, 1)),
    `a date-time` = list(data.frame(x = as.POSIXct("2021-06-01 12:00:00", tz = "UTC") + (1:8) * 60,
                                    y = factor(rep(c("No", "Yes"), each = 4))),
                         c(1, 1, 1, 1, 0, 1, 1, 1)),
    `a low value` = list(data.frame(x = c(0.5, 1:7), y = factor(rep(c("Yes", "No"), c(4, 4)))),
                         c(1, 1, 1, 0, 1, 1, 1, 1)),
    `a text level` = list(data.frame(x = rep(c("a", "b", "c", "d"), 10),
                                     y = factor(rep(c("Yes", "Yes", "No", "No"), 10))),
                          rep(c(1, 1, 0, 1), 10))
  )
  for (name in names(cases)) {
    d <- cases[[name]][[1]]
    w <- cases[[name]][[2]]
    for (algorithm in c("fan", "dynamic", "static")) {
      weighted <- growTree(y ~ x, d, weights = w, algorithm = algorithm, minExit = 1, levelSets = TRUE)
      dropped <- growTree(y ~ x, d[w > 0, ], algorithm = algorithm, minExit = 1, levelSets = TRUE)
      expect_identical(describeTree(weighted), describeTree(dropped), info = paste(name, algorithm))
    }
  }
  expect_identical(describeTree(growTree(y ~ x, cases[[1]][[1]], weights = cases[[1]][[2]],
                                         algorithm = "dynamic", minExit = 1))[1],
                   "If x >= 5, predict Yes.")
  # the family's trees too
  d <- cases[["a number"]][[1]]
  w <- cases[["a number"]][[2]]
  words <- function(fam) lapply(seq_len(length(fam)), function(i) describeTree(fam[[i]]))
  expect_identical(words(growTrees(y ~ x, d, weights = w, minExit = 1)),
                   words(growTrees(y ~ x, d[w > 0, ], minExit = 1)))
})

test_that("an unused level of the response is dropped for growing but kept for predictions", {
  d <- MASS::Pima.tr
  d$type <- factor(d$type, levels = c("Maybe", "No", "Yes"))
  tree <- growTree(type ~ glu + bmi, d)
  expect_identical(tree@criterion@positive, "Yes")
  expect_identical(tree@classes, c("Maybe", "No", "Yes"))
  cls <- predict(tree, MASS::Pima.te)
  expect_identical(levels(cls), c("Maybe", "No", "Yes"))
  expect_identical(table(cls)[["Maybe"]], 0L)
  expect_identical(colnames(predict(tree, MASS::Pima.te, type = "prob")), c("No", "Yes"))
  # a positive class without cases is still reported as such
  expect_error(growTree(type ~ glu, d, positive = "Maybe"),
               "the positive class 'Maybe' of 'type' has no cases")
})

test_that("new data need only the variables the cues use, and never borrow them from elsewhere", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ log(glu) + bmi + age, d, maxCues = 1)
  expect_identical(cueName(cues(tree)[[1]]), "log(glu)")
  expect_identical(predict(tree, MASS::Pima.te["glu"]), predict(tree, MASS::Pima.te))
  glu <- MASS::Pima.te$glu
  expect_error(predict(tree, MASS::Pima.te["bmi"]), "variable 'glu' is not in 'newdata'")
  expect_error(scoreTree(tree, MASS::Pima.te[c("bmi", "type")]), "variable 'glu' is not in 'newdata'")
  expect_error(predict(tree, data.frame(glu = "high")), "cannot compute the tree's variables")
})

test_that("a transformation learnt from the training data is applied with its training values", {
  d <- separable()
  tree <- growTree(y ~ scale(x), d, maxCues = 1)
  # scale() on new data uses the training centre and spread, as predict.lm does
  new <- d[d$x > 15, ]
  expect_identical(unname(predict(tree, new)), predict(tree)[d$x > 15])
})

test_that("the formula and data are checked with errors that name the problem", {
  d <- separable()
  cases <- list(
    list(quote(growTree(~ x, d)), "'formula' must look like response ~ predictors"),
    list(quote(growTree(y ~ x, as.list(d))), "'data' must be a data frame"),
    list(quote(growTree(y ~ nope, d)), "variable 'nope' is not in 'data'"),
    list(quote(growTree(y ~ 1, d)), "the formula names no predictor"),
    list(quote(growTree(y ~ y, d)), "the formula names no predictor"),
    list(quote(growTree(y ~ x + offset(z), d)), "cannot use offset terms: offset(z)"),
    list(quote(growTree(y ~ x, d, subset = nope > 1)), "cannot read the formula")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
  }
})

test_that("a cue's variable can be told as the expression it stands for", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ log(glu) + bmi:age + npreg, d)
  cases <- list(list("log(glu)", quote(log(glu))), list("bmi:age", quote(bmi:age)),
                list("npreg", quote(npreg)))
  for (case in cases) {
    expect_identical(zoroze:::cueVariable(tree, case[[1]]), case[[2]], info = case[[1]])
  }
  made <- fftree(criterion(d$type, name = "type"), list(cue("glu", ">=", 123.5, 1, d)))
  expect_identical(zoroze:::cueVariable(made, "glu"), quote(glu))
  expect_error(zoroze:::cueVariable(tree, "skin"), "no variable 'skin'")
})

test_that("a formula of plain columns gets model.frame()'s frame without model.frame()", {
  d <- fanData(40, 2)
  d$w <- stats::runif(40)
  d$at <- as.POSIXct("2020-01-01", tz = "UTC") + 1:40
  d$`odd name` <- stats::rnorm(40)
  named <- d
  rownames(named) <- paste0("case", 1:40)
  cases <- list(
    list(y ~ ., d), list(y ~ . - w, d), list(y ~ x + f + ch, named), list(y ~ lg + ord + day + at, d),
    list(y ~ `odd name` + x - 1, d), list(y ~ ., tibble::as_tibble(d)), list(y ~ x + int, d[5:12, ]),
    # these go through model.frame() either way
    list(y ~ log(int + 4) + x, d), list(y ~ x:int, d), list(y ~ ., d, quote(w))
  )
  for (case in cases) {
    call <- as.call(c(quote(growTree), formula = case[[1]], data = quote(data),
                      if (length(case) > 2L) list(weights = case[[3]])))
    data <- case[[2]]
    fast <- zoroze:::treeFrame(case[[1]], call, environment())
    slow <- zoroze:::treeFrame(case[[1]], call, environment(), plain = FALSE)
    expect_identical(fast, slow, info = deparse(case[[1]]))
  }
  # a class whose makepredictcall() method rewrites the call keeps it
  assign("makepredictcall.marked", function(var, call) call("unclass", call), envir = globalenv())
  on.exit(rm("makepredictcall.marked", envir = globalenv()))
  data <- d
  data$x <- structure(data$x, class = "marked")
  call <- quote(growTree(formula = y ~ x + int, data = data))
  fast <- zoroze:::treeFrame(y ~ x + int, call, environment())
  expect_identical(fast, zoroze:::treeFrame(y ~ x + int, call, environment(), plain = FALSE))
  expect_identical(attr(fast$terms, "predvars")[[3]], quote(unclass(x)))
})

test_that("a response's classes are counted natively as tabulate() and == count them", {
  old <- setThreads(1)
  on.exit(setThreads(old))
  set.seed(11)
  n <- 3e5  # enough cases for several threads
  y <- factor(sample(c("a", "b", NA), n, TRUE, prob = c(0.5, 0.3, 0.2)), levels = c("u", "a", "b"))
  for (threads in c(1, 4)) {
    setThreads(threads)
    expect_identical(zoroze:::factorCounts(y), tabulate(as.integer(y), 3L))
    expect_identical(zoroze:::factorCounts(y[1:5]), tabulate(as.integer(y[1:5]), 3L))
    expect_identical(criterion(y, "b")@result, as.integer(y) == 3L)
    crit <- zoroze:::growingCriterion(y, "b", "y")
    expect_identical(crit$known, as.double(sum(!is.na(y))))
  }
  expect_identical(zoroze:::factorCounts(factor(character(), levels = "a")), 0L)
})
