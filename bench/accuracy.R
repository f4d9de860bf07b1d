# How well grown trees predict on data they were not grown on: balanced
# accuracy on held-out cases for growTree() (both algorithms, defaults), the
# best tree of growTrees() by its training goal, growTree() with the number
# of cues chosen by 5-fold cross-validation, logistic regression (glm, class
# at probability 0.5), rpart (defaults) and, as an upper reference, a random
# forest (ranger, defaults), on 13 two-class data sets that ship with R and
# its recommended packages. Each data set is split 30 times at random,
# stratified by class, with 37.6% of the cases for training (the share of
# MASS::Pima.tr in Pima.tr + Pima.te). For the trees it also reports the mean
# number of cues used per case on the held-out cases (mcu).
# Run from the top of the checkout:
#   Rscript bench/accuracy.R
# Prints the tables of means per data set and writes them to bench/accuracy.md.
source("tools/setup.R")
ensurePackages(c("Rcpp", "MASS", "rpart", "survival", "ranger"))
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

  scored <- function(t) {
    s <- summary(scoreTree(t, te))$stats
    c(bacc = s$bacc, mcu = s$mcu)
  }
  dynamic <- scored(growTree(f, tr, positive = set$positive))
  static <- scored(growTree(f, tr, algorithm = "static", positive = set$positive))
  fam <- growTrees(f, tr, positive = set$positive)
  family <- scored(fam[[fam$best]])
  set.seed(seed)
  folds <- scored(growTree(f, tr, positive = set$positive, folds = 5))

  logit <- suppressWarnings(stats::glm(f, family = stats::binomial, data = stats::na.omit(tr)))
  te2 <- te
  for (v in names(logit$xlevels)) te2[[v]][!te2[[v]] %in% logit$xlevels[[v]]] <- NA
  p <- suppressWarnings(stats::predict(logit, te2, type = "response"))
  # glm models the second level of the response
  secondIsPositive <- levels(factor(tr[[set$response]]))[2] == set$positive
  logitClass <- if (secondIsPositive) p > 0.5 else p <= 0.5
  cart <- rpart::rpart(f, data = tr)
  cartClass <- as.character(stats::predict(cart, te, type = "class")) == set$positive
  trF <- tr
  trF[[set$response]] <- factor(trF[[set$response]])
  forest <- ranger::ranger(f, data = trF, num.threads = 1, seed = seed, na.action = "na.learn")
  forestClass <- as.character(stats::predict(forest, te, num.threads = 1)$predictions) ==
    set$positive

  c(dynamic = dynamic[["bacc"]], static = static[["bacc"]], family = family[["bacc"]],
    folds = folds[["bacc"]], glm = bacc(truth, logitClass), rpart = bacc(truth, cartClass),
    ranger = bacc(truth, forestClass),
    dynamic.mcu = dynamic[["mcu"]], static.mcu = static[["mcu"]], family.mcu = family[["mcu"]],
    folds.mcu = folds[["mcu"]])
}

sets <- dataSets()
jobs <- expand.grid(seed = seq_len(reps), set = names(sets), stringsAsFactors = FALSE)
cores <- if (.Platform$OS.type == "unix") max(1L, parallel::detectCores() - 1L) else 1L
results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  oneSplit(sets[[jobs$set[j]]], 1000 + jobs$seed[j])
}, mc.cores = cores)
failed <- vapply(results, inherits, logical(1), "try-error")
if (any(failed)) stop("a split failed: ", conditionMessage(attr(results[[which(failed)[1]]], "condition")))
results <- do.call(rbind, results)

means <- do.call(rbind, lapply(split(as.data.frame(results), jobs$set), colMeans, na.rm = TRUE))
means <- means[names(sets), , drop = FALSE]
means <- rbind(means, mean = colMeans(means))
cases <- c(vapply(sets, function(s) nrow(s$data), 0), NA)

models <- c("dynamic", "static", "family", "folds", "glm", "rpart", "ranger")
row <- function(i) {
  sprintf("| %s | %s | %s |", rownames(means)[i], ifelse(is.na(cases[i]), "", format(cases[i])),
          paste(sprintf("%.3f", means[i, models]), collapse = " | "))
}
table <- c(
  "| data set | cases | zoroze dynamic | zoroze static | growTrees best | growTree folds = 5 | glm | rpart | ranger |",
  "|---|---|---|---|---|---|---|---|---|",
  vapply(seq_len(nrow(means)), row, "")
)
trees <- c("dynamic.mcu", "static.mcu", "family.mcu", "folds.mcu")
mcu <- c(
  "| data set | dynamic | static | growTrees best | folds = 5 |",
  "|---|---|---|---|---|",
  sprintf("| %s | %s |", rownames(means),
          apply(means[, trees], 1, function(v) paste(sprintf("%.2f", v), collapse = " | ")))
)
header <- sprintf("Mean balanced accuracy on held-out cases, %d stratified splits per data set, %.1f%% for training.",
                  reps, 100 * trainShare)
writeLines(c(header, "", table, "", "Mean cues used per held-out case:", "", mcu), "bench/accuracy.md")
cat(header, "", table, "", "Mean cues used per held-out case:", "", mcu, sep = "\n")
