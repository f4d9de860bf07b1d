# The native fan against the R fan, its reference: grows both on the data
# sets of bench/accuracy.R and bench/paper.R (those whose packages are
# installed), on random halves of them and on random data of every kind of
# predictor, under several settings (goals, weights, cue costs, minExit,
# maxCues, level sets, maxThresholds), and reports every tree that differs in
# any slot (cues, thresholds, statistics).
#
# Run from the top of the checkout:
#   Rscript tools/fan-diff.R
# fanDiffInstall <- FALSE (set before sourcing) skips installing this checkout.
source("tools/setup.R")
if (!isFALSE(get0("fanDiffInstall", ifnotfound = TRUE))) installZoroze()
suppressPackageStartupMessages(library(zoroze))
source("bench/datasets.R")
source("bench/paper-datasets.R")
source("tests/testthat/helper-fan.R")
source("tools/diff-sets.R")

local({
  sets <- diffSets(1:20)
  settings <- list(
    default = list(), acc = list(goal = "acc"), wacc = list(goal = "wacc", sens.w = 0.7),
    cost = list(goal = "cost", cost = c(hi = 0, fa = 1, mi = 2, cr = 0)),
    dprime = list(goal = "dprime"), minExit = list(minExit = 8), cues6 = list(maxCues = 6),
    noSets = list(levelSets = FALSE), thresholds = list(maxThresholds = 8),
    weights = list(weights = "w"), priced = list(goal = "cost", prices = TRUE)
  )
  diffs <- 0L
  fits <- 0L
  for (name in names(sets)) {
    set <- sets[[name]]
    full <- set$data
    set.seed(7)
    halves <- list(all = seq_len(nrow(full)), half = sample(nrow(full), nrow(full) %/% 2))
    for (part in names(halves)) {
      d <- full[halves[[part]], , drop = FALSE]
      # no case of weight 0: those grow by the R fan on both sides
      d$w <- round(stats::runif(nrow(d)) * 2, 3) + 0.001
      formula <- stats::as.formula(paste0("`", set$response, "` ~ . - w"))
      predictors <- setdiff(names(d), c(set$response, "w"))
      for (s in names(settings)) {
        args <- settings[[s]]
        if (isTRUE(args$prices)) {
          args$prices <- NULL
          args$cueCosts <- stats::setNames(seq_along(predictors) %% 3 / 50, predictors)
        }
        args$positive <- set$positive
        trees <- tryCatch(do.call(fanBoth, c(list(formula, d), args)),
                          error = function(e) e)
        fits <- fits + 1L
        if (inherits(trees, "error")) {
          cat(sprintf("%-14s %-5s %-10s error: %s\n", name, part, s, conditionMessage(trees)))
          diffs <- diffs + 1L
        } else if (!identical(trees$native, trees$reference)) {
          cat(sprintf("%-14s %-5s %-10s DIFFERENT\n", name, part, s))
          print(trees$native)
          print(trees$reference)
          diffs <- diffs + 1L
        }
      }
    }
    cat(sprintf("%-14s done (%d cases)\n", name, nrow(full)))
  }
  cat(sprintf("\n%d fits, %d with a difference\n", fits, diffs))
})
