# The published simulation of fast-and-frugal trees on UCI data sets, on the
# five of them that ship in R packages (bench/paper-datasets.R): 100 seeded
# random splits per data set, not stratified, floor(n / 2) cases for
# training and the rest held out. For each data set it prints the published
# balanced accuracy of the fast-and-frugal tree, CART, logistic regression and
# random forest beside, on the same splits, zoroze's default tree
# (growTree(), the fan), the dynamic and static ones, the best tree of
# growTrees() by its training goal, and rpart, glm (binomial, class at 0.5)
# and ranger with their defaults and tuned for balanced accuracy, the trees'
# goal (rpart.eq: equal class priors; glm.br, ranger.br: class threshold at
# the training base rate); with sensitivity, specificity and, for the
# trees, the mean number of cues used per held-out case, and the default
# tree's difference to the published tree and to each peer.
#
# Run from the top of the checkout (about a minute on 15 cores):
#   Rscript bench/paper.R
# It writes the tables to bench/paper.md too.
#
# To evaluate other growing functions on the same splits, set these before
# sourcing the script (in R, from the top of the checkout):
#   paperModels <- list(mine = function(formula, train, positive) <a fitted tree>)
#   paperReferences <- FALSE  # fit no rpart / glm / ranger (cached ones are shown)
#   paperReps <- 20           # the first 20 splits only
#   source("bench/paper.R")
# paperModels replaces zoroze's three trees (zorozeModels() in
# bench/heldout.R gives them, to add to: source that file first). The
# references are cached in bench/.cache/ by data set and number of splits, so
# a second run fits only the trees (and a run of fewer splits reads the first
# ones of a longer run).
# paperInstall <- FALSE skips installing this checkout; benchCores <- 4 runs
# the splits on 4 cores (all but one by default); the results do not depend
# on it.
source("tools/setup.R")
ensurePackages(c("Rcpp", "rpart", "ranger", "mlbench", "multimix", "ICGE", "kmed"))
source("bench/heldout.R")
if (!isFALSE(setting("paperInstall", TRUE))) installZoroze()
suppressPackageStartupMessages(library(zoroze))
source("bench/paper-datasets.R")

local({
  reps <- setting("paperReps", 100)
  models <- setting("paperModels", zorozeModels())
  references <- setting("paperReferences", TRUE)
  sets <- paperSets()
  trainRows <- function(data, set, seed) {
    set.seed(seed)
    sample.int(nrow(data), floor(nrow(data) / 2))
  }
  results <- heldOut(sets, reps, trainRows, models, references, scheme = "paper")
  assign("paperResults", results, globalenv())

  ours <- c(names(models), peerNames)
  means <- splitMeans(results, names(sets), ours)
  published <- as.matrix(paperPublished[names(sets), c("fft", "cart", "lr", "rf")])
  published <- rbind(published, mean = colMeans(published))
  colnames(published) <- paste("published", c("FFT", "CART", "LR", "RF"))

  # bacc side by side: the published tree, ours, then each published
  # reference beside ours
  bacc <- cbind(published, means$bacc)
  order <- c("published FFT", names(models), "published CART", "rpart", "rpart.eq",
             "published LR", "glm", "glm.br", "published RF", "ranger", "ranger.br")
  bacc <- bacc[, order[order %in% colnames(bacc)], drop = FALSE]
  cases <- c(vapply(sets, function(s) format(nrow(s$data)), ""), "")
  wide <- markdownTable(bacc, extra = cbind(n = cases))

  # per model: bacc, sens, spec, mcu
  perModel <- do.call(rbind, lapply(colnames(means$bacc), function(m) {
    rows <- cbind(bacc = means$bacc[, m], sens = means$sens[, m], spec = means$spec[, m],
                  mcu = means$mcu[, m])
    rownames(rows) <- paste(m, rownames(rows))
    rows
  }))
  perModel <- markdownTable(perModel, first = "model, data set")

  # the first tree against the published tree and each peer
  first <- names(models)[1]
  versus <- versusPeers(cbind(bacc, means$bacc[, setdiff(colnames(means$bacc), colnames(bacc)), drop = FALSE]),
                        first, c("published FFT", peerNames))
  versusTable <- markdownTable(versus)
  ahead <- aheadCounts(versus, names(sets))

  header <- sprintf(paste("Mean held-out balanced accuracy, %d random splits per data set",
                          "(not stratified), floor(n / 2) cases for training."), reps)
  out <- c(header, "", wide, "",
           sprintf("The %s tree minus the published tree and each peer (rpart, glm, ranger at their defaults; rpart.eq: equal class priors; glm.br, ranger.br: class threshold at the training base rate):", first),
           "", versusTable, "", paste0("- ", ahead), "",
           "Per model: balanced accuracy, sensitivity, specificity and mean cues used per held-out case.",
           "", perModel)
  writeLines(out, "bench/paper.md")
  cat(out, sep = "\n")
})
