# growTrees() makes its family natively (the ranking, the pairs, the groups
# and the trees kept) exactly as its R code, the reference, does: the same
# trees, cues, thresholds, statistics and folds figures.

test_that("the native family is the R family on small data of every kind", {
  d <- fanData(250, 3)
  d$w <- round(stats::runif(nrow(d)) * 3, 2) + 0.01
  cases <- list(
    list(),
    list(maxCues = 1),
    list(maxCues = 6, minExit = 1),
    list(minExit = 25),
    list(levelSets = FALSE),
    list(maxThresholds = 4),
    list(goal = "acc"),
    list(goal = "wacc", sens.w = 0.8),
    list(goal = "cost", cost = c(hi = 0, fa = 1, mi = 3, cr = 0), cueCosts = c(x = 0.02, f = 0.1)),
    list(goal = "dprime"),
    list(folds = 3),
    list(folds = 4, weights = "w", minExit = 2),
    list(weights = "w"),
    list(weights = "w", goal = "wacc", minExit = 3)
  )
  for (args in cases) {
    fams <- do.call(familyBoth, c(list(y ~ . - w, d), args))
    expect_identical(fams$native, fams$reference, info = deparse(args))
  }
  # the classic sets, halves of them and ties of goals
  sets <- list(list(MASS::Pima.tr, type ~ .), list(MASS::Pima.tr[1:60, ], type ~ .),
               list(rpart::kyphosis, Kyphosis ~ .), list(tiedExits(), y ~ .))
  for (s in sets) {
    for (args in list(list(), list(minExit = 1, maxCues = 5))) {
      fams <- do.call(familyBoth, c(list(s[[2]], s[[1]]), args))
      expect_identical(fams$native, fams$reference)
    }
  }
})

test_that("goal functions and cases of weight 0 make the family by the R code", {
  d <- fanData(120, 4)
  d$w <- round(stats::runif(nrow(d)) * 3, 2)
  d$w[c(2, 40)] <- 0
  seen <- new.env()
  seen$calls <- 0L
  trace(zoroze:::nativeFamily, function() seen$calls <- seen$calls + 1L, print = FALSE,
        where = asNamespace("zoroze"))
  on.exit(untrace(zoroze:::nativeFamily, where = asNamespace("zoroze")))
  fams <- familyBoth(y ~ . - w, d, weights = "w")
  expect_identical(fams$native, fams$reference)
  own <- function(hi, fa, mi, cr) hi - 2 * mi + cr
  fams <- familyBoth(y ~ . - w, d, goal = own)
  expect_identical(fams$native, fams$reference)
  expect_identical(seen$calls, 0L)
  growTrees(y ~ . - w, d)
  expect_identical(seen$calls, 1L)
})

test_that("a native family too large to make is refused as the R family is", {
  d <- MASS::Pima.tr
  for (i in 1:12) d[[paste0("z", i)]] <- seq_len(nrow(d)) %% (i + 2)
  message <- "growTrees() would make 131,072 trees"
  expect_error(growTrees(type ~ ., d, maxCues = 18), message, fixed = TRUE)
  withr::with_options(list(zoroze.family = "R"),
                      expect_error(growTrees(type ~ ., d, maxCues = 18), message, fixed = TRUE))
  # no limit on the cues makes the family of every predictor that has a cue:
  # more trees than the 8 of 4 cues
  fams <- familyBoth(type ~ ., MASS::Pima.tr, maxCues = Inf)
  expect_identical(fams$native, fams$reference)
  expect_gt(length(fams$native), 8L)
})

test_that("an interrupt during the native family returns to R", {
  hook <- zoroze:::searchInterruptHook
  on.exit(hook(0, 0))
  d <- fanData(3000, 8)
  frame <- zoroze:::treeFrame(y ~ ., quote(growTrees(formula = y ~ ., data = d)), environment())
  setup <- zoroze:::growingSetup(frame, 4, "bacc", 0.5, zoroze:::defaultCost, NULL, 256, NULL,
                                 TRUE, NULL)
  family <- function() zoroze:::nativeFamily(setup, frame$data, TRUE, FALSE, TRUE)
  interrupted <- function(expr) tryCatch({ expr; "finished" }, interrupt = function(e) "interrupted")
  # every question the family asks, in its walk and its groups, in turn:
  # told to stop there, it returns to R; asked more often than it asks, it
  # finishes
  asks <- 0
  repeat {
    asks <- asks + 1
    hook(asks, 100)
    got <- interrupted(family())
    hook(0, 0)
    if (got == "finished" || asks > 1000) break
  }
  expect_identical(got, "finished")
  expect_gt(asks, 2)
  expect_identical(family(), family())
})

test_that("the native family is the same on 1, 2 and 15 threads", {
  # 2e5 cases of 10 search columns: enough work for 15 threads to be used
  d <- fanData(2e5, 4)
  old <- setThreads(1)
  on.exit(setThreads(old))
  one <- growTrees(y ~ ., d, maxCues = 5)
  for (threads in c(2, 15)) {
    setThreads(threads)
    expect_identical(growTrees(y ~ ., d, maxCues = 5), one, info = paste(threads, "threads"))
  }
})
