# How well grown trees predict on data they were not grown on: balanced
# accuracy on held-out cases for growTree() (both algorithms, defaults),
# logistic regression (glm, class at probability 0.5) and rpart (defaults), on
# 13 two-class data sets that ship with R and its recommended packages. Each
# data set is split 30 times at random, stratified by class, with 37.6% of the
# cases for training (the share of MASS::Pima.tr in Pima.tr + Pima.te).
# Run from the top of the checkout:
#   Rscript bench/accuracy.R
# Prints the table of means per data set and writes it to bench/accuracy.md.
source("tools/setup.R")
ensurePackages(c("Rcpp", "MASS", "rpart"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))

reps <- 30
trainShare <- 200 / 532

source("bench/datasets.R")

bacc <- function(truth, predicted) {
  known <- !is.na(truth)
  truth <- truth[known]
  predicted <- predicted[known] %in% TRUE
  (mean(predicted[truth]) + mean(!predicted[!truth])) / 2
}

# Balanced accuracy of each model on one split.
oneSplit <- function(set, seed) {
  data <- set$data[!is.na(set$data[[set$response]]), ]
  isPositive <- data[[set$response]] == set$positive
  set.seed(seed)
  train <- c(sample(which(isPositive), round(trainShare * sum(isPositive))),
             sample(which(!isPositive), round(trainShare * sum(!isPositive))))
  tr <- data[train, ]
  te <- data[-train, ]
  truth <- te[[set$response]] == set$positive
  f <- stats::as.formula(paste(set$response, "~ ."))

  tree <- function(algorithm) {
    t <- growTree(f, tr, algorithm = algorithm, positive = set$positive)
    predict(t, te) == set$positive
  }
  logit <- suppressWarnings(stats::glm(f, family = stats::binomial, data = stats::na.omit(tr)))
  for (v in names(logit$xlevels)) te[[v]][!te[[v]] %in% logit$xlevels[[v]]] <- NA
  p <- suppressWarnings(stats::predict(logit, te, type = "response"))
  # glm models the second level of the response
  secondIsPositive <- levels(factor(tr[[set$response]]))[2] == set$positive
  logitClass <- if (secondIsPositive) p > 0.5 else p <= 0.5
  cart <- rpart::rpart(f, data = tr)
  cartClass <- as.character(stats::predict(cart, te, type = "class")) == set$positive

  c(dynamic = bacc(truth, tree("dynamic")), static = bacc(truth, tree("static")),
    glm = bacc(truth, logitClass), rpart = bacc(truth, cartClass))
}

sets <- dataSets()
jobs <- expand.grid(seed = seq_len(reps), set = names(sets), stringsAsFactors = FALSE)
cores <- if (.Platform$OS.type == "unix") max(1L, parallel::detectCores() - 1L) else 1L
results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  oneSplit(sets[[jobs$set[j]]], 1000 + jobs$seed[j])
}, mc.cores = cores)
results <- do.call(rbind, results)

means <- do.call(rbind, lapply(split(as.data.frame(results), jobs$set), colMeans, na.rm = TRUE))
means <- means[names(sets), , drop = FALSE]
means <- rbind(means, mean = colMeans(means))
cases <- c(vapply(sets, function(s) nrow(s$data), 0), NA)

table <- c(
  "| data set | cases | zoroze dynamic | zoroze static | glm | rpart |",
  "|---|---|---|---|---|---|",
  sprintf("| %s | %s | %.3f | %.3f | %.3f | %.3f |", rownames(means),
          ifelse(is.na(cases), "", format(cases)), means[, "dynamic"], means[, "static"],
          means[, "glm"], means[, "rpart"])
)
header <- sprintf("Mean balanced accuracy on held-out cases, %d stratified splits per data set, %.1f%% for training.",
                  reps, 100 * trainShare)
writeLines(c(header, "", table), "bench/accuracy.md")
cat(header, "", table, sep = "\n")
