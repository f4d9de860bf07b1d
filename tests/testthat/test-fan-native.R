# The native fan grows exactly the tree of the R fan (kept as the reference,
# and used for database tables): the same cues, thresholds and statistics.

test_that("the native fan grows the R fan's tree on small data of every kind", {
  d <- fanData(300, 1)
  d$w <- round(stats::runif(nrow(d)) * 3, 2) + 0.01
  cases <- list(
    list(),
    list(maxCues = 6),
    list(minExit = 12),
    list(levelSets = FALSE),
    list(maxThresholds = 5),
    list(goal = "acc"),
    list(goal = "wacc", sens.w = 0.8),
    list(goal = "cost", cost = c(hi = 0, fa = 1, mi = 3, cr = 0)),
    list(goal = "cost", cueCosts = c(x = 0.02, f = 0.1, ord = 0.05)),
    list(goal = "dprime"),
    list(folds = 3),
    list(weights = "w"),
    list(weights = "w", goal = "dprime"),
    list(weights = "w", goal = "wacc", minExit = 3)
  )
  for (args in cases) {
    trees <- do.call(fanBoth, c(list(y ~ . - w, d), args))
    expect_identical(trees$native, trees$reference, info = deparse(args))
  }
})

test_that("data with cases of weight 0 grow by the R fan", {
  d <- fanData(200, 6)
  d$w <- round(stats::runif(nrow(d)) * 3, 2)
  d$w[c(3, 50, 51)] <- 0
  trees <- fanBoth(y ~ . - w, d, weights = "w")
  expect_identical(trees$native, trees$reference)
  frame <- zoroze:::treeFrame(y ~ . - w, quote(growTree(formula = y ~ . - w, data = d, weights = w)),
                              environment())
  setup <- zoroze:::growingSetup(frame, 4, "bacc", 0.5, zoroze:::defaultCost, NULL, 256, 1, TRUE,
                                 NULL)
  expect_false(zoroze:::nativeFanFits(setup))
  setup$weights[c(3, 50, 51)] <- 1
  expect_true(zoroze:::nativeFanFits(setup))
})

test_that("the native fan agrees on many random data sets, sizes and seeds", {
  for (seed in 1:12) {
    n <- c(20, 45, 120, 600)[seed %% 4 + 1]
    d <- fanData(n, seed)
    trees <- fanBoth(y ~ ., d, maxCues = 2 + seed %% 4)
    expect_identical(trees$native, trees$reference, info = paste("seed", seed))
  }
})

test_that("the native fan agrees on the classic small data sets", {
  bw <- MASS::birthwt
  bw$low <- factor(bw$low)
  bw$race <- factor(bw$race)
  sets <- list(
    list(type ~ ., MASS::Pima.tr),
    list(Kyphosis ~ ., rpart::kyphosis),
    list(low ~ . - bwt, bw)
  )
  for (s in sets) {
    trees <- fanBoth(s[[1]], s[[2]])
    expect_identical(trees$native, trees$reference, info = deparse(s[[1]]))
  }
})

test_that("the native fan breaks ties of goals as the R fan does", {
  d <- tiedExits()
  for (goal in c("bacc", "acc", "dprime")) {
    trees <- fanBoth(y ~ ., d, goal = goal, maxCues = 1)
    expect_identical(trees$native, trees$reference, info = goal)
    expect_identical(cues(trees$native)[[1]]@name, "a", info = goal)
  }
})

test_that("a threshold next to the level NA of an ordered factor moves past it, as in the R fan", {
  set.seed(3)
  lv <- c("lo", NA, "mid", "hi")
  ord <- factor(sample(lv, 200, replace = TRUE), levels = lv, ordered = TRUE, exclude = NULL)
  noise <- stats::runif(200) < 0.1
  for (positive in list("lo", c("mid", "hi"))) {
    d <- data.frame(ord = ord, z = stats::runif(200), y = xor(ord %in% positive, noise))
    trees <- fanBoth(y ~ ., d)
    expect_identical(trees$native, trees$reference, info = positive[1])
    expect_false(anyNA(vapply(cues(trees$native), function(k) k@label, "")))
  }
})

test_that("the native fan keeps the trivial tree where the R fan does", {
  set.seed(4)
  d <- data.frame(z = stats::runif(40), y = rep(c(TRUE, FALSE), c(30, 10)))
  for (goal in c("bacc", "acc")) {
    trees <- fanBoth(y ~ ., d, goal = goal)
    expect_identical(trees$native, trees$reference, info = goal)
  }
})

test_that("an interrupt during the native fan returns to R", {
  hook <- zoroze:::searchInterruptHook
  on.exit(hook(0, 0))
  d <- fanData(3000, 7)
  frame <- zoroze:::treeFrame(y ~ ., quote(growTree(formula = y ~ ., data = d)), environment())
  setup <- zoroze:::growingSetup(frame, 4, "bacc", 0.5, zoroze:::defaultCost, NULL, 256, 1, TRUE,
                                 NULL)
  fresh <- function() zoroze:::searchSpace(frame$data, setup$vars$predictors, setup$y)
  interrupted <- function(expr) tryCatch({ expr; "finished" }, interrupt = function(e) "interrupted")
  # every question the fan asks, in its walks and its family's groups, in
  # turn: told to stop there, it returns to R; asked more often than it asks,
  # it finishes
  asks <- 0
  repeat {
    asks <- asks + 1
    space <- fresh()
    hook(asks, 100)
    got <- interrupted(zoroze:::nativeFan(space, setup))
    hook(0, 0)
    if (got == "finished" || asks > 1000) break
  }
  expect_identical(got, "finished")
  expect_gt(asks, 5)
  expect_identical(zoroze:::nativeFan(fresh(), setup), zoroze:::nativeFan(fresh(), setup))
  expect_gt(length(zoroze:::nativeFan(fresh(), setup)), 0)
})

test_that("the native fan grows one tree on 1, 2 and 15 threads, the R fan's", {
  # 2e5 cases of 10 search columns: enough work for 15 threads to be used
  d <- fanData(2e5, 3)
  d$w <- stats::runif(nrow(d))
  old <- setThreads(1)
  on.exit(setThreads(old))
  one <- growTree(y ~ . - w, d, weights = w, maxCues = 5)
  for (threads in c(2, 15)) {
    setThreads(threads)
    expect_identical(growTree(y ~ . - w, d, weights = w, maxCues = 5), one,
                     info = paste(threads, "threads"))
  }
  setThreads(1)
  trees <- fanBoth(y ~ . - w, d, weights = "w", maxCues = 5)
  expect_identical(trees$reference, trees$native)
  one@call <- trees$native@call
  expect_identical(trees$native, one)
})

test_that("without weights the family's groups counted on 15 threads are the R fan's", {
  # without weights the groups are counted in chunks of cases on several
  # threads and joined in the order of their first case; 2e5 cases and a
  # few of unknown class, as in the count case by case
  d <- fanData(2e5, 4)
  d$y[c(3, 70000, 199999)] <- NA
  old <- setThreads(15)
  on.exit(setThreads(old))
  trees <- fanBoth(y ~ ., d, maxCues = 5)
  expect_identical(trees$reference, trees$native)
  fam <- growTrees(y ~ ., d, maxCues = 5)
  withr::local_options(zoroze.family = "R")
  expect_identical(growTrees(y ~ ., d, maxCues = 5), fam)
})

test_that("a factor's empty prototype is the one x[0] gives", {
  plain <- factor(c("b", "a", NA, "b"))
  named <- stats::setNames(plain, c("w", "x", "y", "z"))
  contrasted <- plain
  stats::contrasts(contrasted) <- stats::contr.sum(2)
  unused <- factor(c("a", "a"), levels = c("a", "b", NA), exclude = NULL)
  for (x in list(plain, named, contrasted, unused)) {
    expect_identical(zoroze:::factorProto(x), x[0])
    expect_identical(attributes(zoroze:::factorProto(x)), attributes(x[0]))
  }
})
