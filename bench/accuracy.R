# How well grown trees predict on data they were not grown on: balanced
# accuracy on held-out cases for growTree() (both algorithms, defaults), the
# best tree of growTrees() by its training goal, growTree() with the number
# of cues chosen by 5-fold cross-validation, logistic regression (glm, class
# at probability 0.5), rpart (defaults) and, as an upper reference, a random
# forest (ranger, defaults), and the same three peers tuned for balanced
# accuracy, the trees' goal (rpart.eq: rpart with equal class priors;
# glm.br, ranger.br: class threshold at the training base rate), with the
# default tree's difference to each, on 13 two-class data sets that ship with R and
# its recommended packages and 5 larger ones from other packages
# (bench/datasets.R). Each data set is split 30 times at random, stratified by
# class, with 37.6% of the cases for training (the share of MASS::Pima.tr in
# Pima.tr + Pima.te). For the trees it also reports the mean number of cues
# used per case on the held-out cases (mcu).
#
# Run from the top of the checkout (about two minutes on 15 cores):
#   Rscript bench/accuracy.R
# Prints the tables of means per data set and writes them to bench/accuracy.md.
#
# To evaluate other growing functions on the same splits, set these before
# sourcing the script (in R, from the top of the checkout):
#   accuracyModels <- list(mine = function(formula, train, positive) <a fitted tree>)
#   accuracyReferences <- FALSE  # fit no glm / rpart / ranger (cached ones are shown)
#   accuracyReps <- 10           # the first 10 splits only
#   source("bench/accuracy.R")
# accuracyModels replaces zoroze's four trees (zorozeModels(folds = TRUE) in
# bench/heldout.R gives them, to add to: source that file first). The
# references are cached in bench/.cache/ by data set and number of splits, so
# a second run fits only the trees (and a run of fewer splits reads the first
# ones of a longer run).
# accuracyInstall <- FALSE skips installing this checkout; benchCores <- 4
# runs the splits on 4 cores (all but one by default); the results do not
# depend on it.
source("tools/setup.R")
ensurePackages(c("Rcpp", "MASS", "rpart", "survival", "ranger", "mlbench", "kernlab", "modeldata"))
source("bench/heldout.R")
if (!isFALSE(setting("accuracyInstall", TRUE))) installZoroze()
suppressPackageStartupMessages(library(zoroze))
source("bench/datasets.R")

local({
  reps <- setting("accuracyReps", 30)
  models <- setting("accuracyModels", zorozeModels(folds = TRUE))
  references <- setting("accuracyReferences", TRUE)
  trainShare <- 200 / 532
  small <- dataSets()
  large <- largeDataSets()
  sets <- c(small, large)
  trainRows <- function(data, set, seed) {
    isPositive <- data[[set$response]] == set$positive
    set.seed(seed)
    c(sample(which(isPositive), round(trainShare * sum(isPositive))),
      sample(which(!isPositive), round(trainShare * sum(!isPositive))))
  }
  results <- heldOut(sets, reps, trainRows, models, references, scheme = "accuracy",
                     seedOf = function(i) 1000 + i)
  assign("accuracyResults", results, globalenv())

  ours <- c(names(models), c("glm", "rpart", "ranger"), tunedNames)
  groups <- list(names(small), names(large))
  names(groups) <- c(sprintf("mean of the %d small", length(small)), sprintf("mean of the %d large", length(large)))
  means <- splitMeans(results, names(sets), ours, groups)
  labels <- c(default = "zoroze fan (default)", dynamic = "zoroze dynamic", static = "zoroze static", family = "growTrees best",
              folds = "growTree folds = 5")
  relabel <- function(m) {
    known <- colnames(m) %in% names(labels)
    colnames(m)[known] <- labels[colnames(m)[known]]
    m
  }
  blank <- rep("", length(groups) + 1)
  cases <- c(vapply(sets, function(s) format(nrow(s$data)), ""), blank)
  positives <- c(vapply(sets, function(s) {
    sprintf("%.2f", mean(s$data[[s$response]] == s$positive, na.rm = TRUE))
  }, ""), blank)
  table <- markdownTable(relabel(means$bacc), extra = cbind(cases = cases, positive = positives))
  trees <- names(models)
  mcu <- markdownTable(relabel(means$mcu[, trees, drop = FALSE]), digits = 2)
  sensSpec <- do.call(cbind, lapply(ours, function(m) {
    cbind(means$sens[, m], means$spec[, m])
  }))
  colnames(sensSpec) <- paste(rep(ours, each = 2), c("sens", "spec"))
  sensSpec <- markdownTable(sensSpec)

  # the default tree against each peer, at its defaults and tuned for
  # balanced accuracy
  first <- names(models)[1]
  versus <- versusPeers(means$bacc, first, peerNames)
  versusTable <- markdownTable(versus)
  ahead <- aheadCounts(versus, names(sets))

  header <- sprintf("Mean balanced accuracy on held-out cases, %d stratified splits per data set, %.1f%% for training.",
                    reps, 100 * trainShare)
  out <- c(header, "", table, "",
           sprintf("The %s tree minus each peer (glm, rpart, ranger at their defaults; rpart.eq: equal class priors; glm.br, ranger.br: class threshold at the training base rate):", first),
           "", versusTable, "", paste0("- ", ahead), "", "Mean cues used per held-out case:", "", mcu, "",
           "Mean sensitivity and specificity on held-out cases:", "", sensSpec)
  writeLines(out, "bench/accuracy.md")
  cat(out, sep = "\n")
})
