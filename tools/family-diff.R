# growTrees() grown natively against its R path, the reference
# (options(zoroze.family = "R")): grows both on the data sets of
# bench/accuracy.R and bench/paper.R (those whose packages are installed), on
# random halves of them and on random data of every kind of predictor, under
# several settings (goals, weights, cue costs, minExit, maxCues, level sets,
# maxThresholds, folds), and reports every family that differs in anything
# (trees, cues, thresholds, statistics, attributes, folds figures).
#
# Run from the top of the checkout:
#   Rscript tools/family-diff.R [--save FILE | --against FILE]
# --save writes the families grown (without the environments they hold) to
# FILE, --against compares them with those of FILE: the same families from
# another checkout. familyDiffInstall <- FALSE (set before sourcing) skips
# installing this checkout.
source("tools/setup.R")
if (!isFALSE(get0("familyDiffInstall", ifnotfound = TRUE))) installZoroze()
suppressPackageStartupMessages(library(zoroze))
source("bench/datasets.R")
source("bench/paper-datasets.R")
source("tests/testthat/helper-fan.R")
source("tools/diff-sets.R")

# An object without the environments it holds (of formulas, terms and goal
# functions), so that families of two processes compare with identical().
plainObject <- function(x) {
  if (is.environment(x)) return("<environment>")
  if (is.function(x)) return(deparse(x))
  if (isS4(x)) {
    slots <- methods::slotNames(x)
    return(c(list(class = class(x)), stats::setNames(lapply(slots, function(s) {
      plainObject(methods::slot(x, s))
    }), slots), list(attributes = plainObject(attributes(x)[c("missing")]))))
  }
  a <- attributes(x)
  if (is.list(x) || is.language(x) && !is.symbol(x)) {
    x <- lapply(as.list(x), plainObject)
  }
  a$.Environment <- NULL
  if (length(a)) {
    attributes(x) <- c(attributes(x), lapply(a[setdiff(names(a), "names")], plainObject))
  }
  x
}

local({
  args <- commandArgs(trailingOnly = TRUE)
  save <- if (length(args) >= 2L && args[1L] == "--save") args[2L] else NULL
  against <- if (length(args) >= 2L && args[1L] == "--against") readRDS(args[2L]) else NULL
  sets <- diffSets(1:12)
  settings <- list(
    default = list(), acc = list(goal = "acc"), wacc = list(goal = "wacc", sens.w = 0.7),
    cost = list(goal = "cost", cost = c(hi = 0, fa = 1, mi = 2, cr = 0)),
    dprime = list(goal = "dprime"), minExit1 = list(minExit = 1), minExit20 = list(minExit = 20),
    cues2 = list(maxCues = 2), cues6 = list(maxCues = 6), noSets = list(levelSets = FALSE),
    thresholds = list(maxThresholds = 8), weights = list(weights = "w"),
    weights0 = list(weights = "w0"), priced = list(goal = "cost", prices = TRUE),
    folds = list(folds = 3), custom = list(goal = function(hi, fa, mi, cr) hi - 2 * mi + cr)
  )
  diffs <- 0L
  fits <- 0L
  grown <- list()
  for (name in names(sets)) {
    set <- sets[[name]]
    full <- set$data
    set.seed(7)
    halves <- list(all = seq_len(nrow(full)), half = sample(nrow(full), nrow(full) %/% 2))
    for (part in names(halves)) {
      d <- full[halves[[part]], , drop = FALSE]
      d$w <- round(stats::runif(nrow(d)) * 2, 3) + 0.001
      # cases of weight 0: the R path on both sides
      d$w0 <- d$w * (stats::runif(nrow(d)) > 0.1)
      formula <- stats::as.formula(paste0("`", set$response, "` ~ . - w - w0"))
      predictors <- setdiff(names(d), c(set$response, "w", "w0"))
      for (s in names(settings)) {
        args <- settings[[s]]
        if (isTRUE(args$prices)) {
          args$prices <- NULL
          args$cueCosts <- stats::setNames(seq_along(predictors) %% 3 / 50, predictors)
        }
        if (!is.null(args$weights)) args$weights <- as.name(args$weights)
        args$positive <- set$positive
        call <- as.call(c(quote(growTrees), formula, quote(d), args))
        grow <- function(reference) {
          old <- options(zoroze.family = if (reference) "R" else NULL)
          on.exit(options(old))
          set.seed(5)
          tryCatch(suppressWarnings(eval(call)), error = function(e) conditionMessage(e))
        }
        native <- plainObject(grow(FALSE))
        reference <- plainObject(grow(TRUE))
        key <- paste(name, part, s)
        fits <- fits + 1L
        if (!identical(native, reference)) {
          cat(sprintf("%-14s %-5s %-10s DIFFERENT from the R path\n", name, part, s))
          diffs <- diffs + 1L
        }
        if (!is.null(against) && !identical(native, against[[key]])) {
          cat(sprintf("%-14s %-5s %-10s DIFFERENT from the saved family\n", name, part, s))
          diffs <- diffs + 1L
        }
        if (!is.null(save)) grown[[key]] <- native
      }
    }
    cat(sprintf("%-14s done (%d cases)\n", name, nrow(full)))
  }
  if (!is.null(save)) saveRDS(grown, save)
  cat(sprintf("\n%d families, %d differences\n", fits, diffs))
})
