# Held-out evaluation shared by bench/accuracy.R and bench/paper.R: grow each
# model on the training part of a split, score it on the rest, and average
# balanced accuracy, sensitivity, specificity and (for trees) the mean number
# of cues used per case over the splits of each data set.
#
# A zoroze model is a function(formula, train, positive) returning a fitted
# tree; every split calls it with the same seed set just before, so models
# that draw random numbers (folds) are reproducible. The reference models
# (glm, rpart, ranger) are kept per data set in bench/.cache/, under a key of
# the scheme, the data set's contents and the number of splits, so that a run
# that only changes the trees does not refit them.

# A setting the caller may have made before sourcing a benchmark script.
setting <- function(name, default) {
  if (exists(name, envir = globalenv())) get(name, envir = globalenv()) else default
}

# The stats of a predicted class (TRUE = positive) against the truth; cases
# without a prediction count as predicted negative.
predictedStats <- function(truth, predicted) {
  known <- !is.na(truth)
  truth <- truth[known]
  predicted <- predicted[known] %in% TRUE
  sens <- mean(predicted[truth])
  spec <- mean(!predicted[!truth])
  c(bacc = (sens + spec) / 2, sens = sens, spec = spec, mcu = NA)
}

treeStats <- function(tree, test) {
  s <- summary(zoroze::scoreTree(tree, test))$stats
  c(bacc = s$bacc, sens = s$sens, spec = s$spec, mcu = s$mcu)
}

# The trees benchmarked by default.
zorozeModels <- function(folds = FALSE) {
  m <- list(
    default = function(formula, train, positive) zoroze::growTree(formula, train, positive = positive),
    dynamic = function(formula, train, positive) {
      zoroze::growTree(formula, train, algorithm = "dynamic", positive = positive)
    },
    static = function(formula, train, positive) {
      zoroze::growTree(formula, train, algorithm = "static", positive = positive)
    },
    family = function(formula, train, positive) {
      fam <- zoroze::growTrees(formula, train, positive = positive)
      fam[[fam$best]]
    }
  )
  if (folds) {
    m$folds <- function(formula, train, positive) {
      zoroze::growTree(formula, train, positive = positive, folds = 5)
    }
  }
  m
}

referenceNames <- c("rpart", "glm", "ranger")
# The same peers tuned for the trees' goal (balanced accuracy): rpart with
# equal class priors, glm and a probability forest with the class threshold
# at the training base rate (goalThreshold()).
tunedNames <- c("rpart.eq", "glm.br", "ranger.br")
peerNames <- c(referenceNames, tunedNames)

# The probability above which a model of calibrated class probabilities
# should predict the positive class to do best by a tree's goal, for a
# positive base rate `rate` in training: the point where the goal's gain of
# a positive call equals that of a negative one. Balanced accuracy weighs a
# positive case by 1 / rate and a negative one by 1 / (1 - rate), so its
# threshold is the base rate; weighted accuracy weighs them by w / rate and
# (1 - w) / (1 - rate); accuracy by 1 and 1 (0.5); a cost goal by the cost
# of a miss and of a false alarm.
goalThreshold <- function(rate, goal = "bacc", sens.w = 0.5,
                          cost = c(hi = 0, fa = 1, mi = 1, cr = 0)) {
  gain <- switch(goal,
    bacc = c(pos = 1 / rate, neg = 1 / (1 - rate)),
    wacc = c(pos = sens.w / rate, neg = (1 - sens.w) / (1 - rate)),
    acc = c(pos = 1, neg = 1),
    cost = c(pos = cost[["mi"]] - cost[["hi"]], neg = cost[["fa"]] - cost[["cr"]]),
    stop("no threshold for the goal ", goal)
  )
  gain[["neg"]] / (gain[["pos"]] + gain[["neg"]])
}

# glm (binomial; factor levels unseen in training become NA, so those cases
# get no prediction), rpart and ranger on one split: with their defaults
# (class at probability 0.5, rpart's priors the training shares) and tuned
# for the trees' goal (tunedNames).
referenceStats <- function(formula, train, test, response, positive, seed) {
  truth <- test[[response]] == positive
  rate <- mean(train[[response]] == positive, na.rm = TRUE)
  threshold <- goalThreshold(rate)
  logit <- suppressWarnings(stats::glm(formula, family = stats::binomial, data = stats::na.omit(train)))
  test2 <- test
  for (v in names(logit$xlevels)) test2[[v]][!test2[[v]] %in% logit$xlevels[[v]]] <- NA
  p <- suppressWarnings(stats::predict(logit, test2, type = "response"))
  # glm models the second level of the response
  secondIsPositive <- levels(factor(train[[response]]))[2] == positive
  pPositive <- if (secondIsPositive) p else 1 - p
  logitClass <- pPositive > 0.5
  logitTuned <- pPositive > threshold
  cart <- rpart::rpart(formula, data = train)
  cartClass <- as.character(stats::predict(cart, test, type = "class")) == positive
  cartEq <- rpart::rpart(formula, data = train, parms = list(prior = c(0.5, 0.5)))
  cartEqClass <- as.character(stats::predict(cartEq, test, type = "class")) == positive
  trainF <- train
  trainF[[response]] <- factor(trainF[[response]])
  forest <- ranger::ranger(formula, data = trainF, num.threads = 1, seed = seed, na.action = "na.learn")
  forestClass <- as.character(stats::predict(forest, test, num.threads = 1)$predictions) == positive
  forestP <- ranger::ranger(formula, data = trainF, num.threads = 1, seed = seed,
                            na.action = "na.learn", probability = TRUE)
  votes <- stats::predict(forestP, test, num.threads = 1)$predictions
  forestTuned <- votes[, positive] > threshold
  rbind(rpart = predictedStats(truth, cartClass), glm = predictedStats(truth, logitClass),
        ranger = predictedStats(truth, forestClass),
        rpart.eq = predictedStats(truth, cartEqClass), glm.br = predictedStats(truth, logitTuned),
        ranger.br = predictedStats(truth, forestTuned))
}

# Per data set and over groups of them: the mean difference in balanced
# accuracy of one model (`ours`) against each peer, and on how many data sets
# it is ahead. A matrix with a row per data set and the group rows of
# splitMeans(), and for each peer a column of the difference.
versusPeers <- function(bacc, ours, peers) {
  peers <- peers[peers %in% colnames(bacc)]
  diff <- bacc[, ours] - bacc[, peers, drop = FALSE]
  colnames(diff) <- paste(ours, "-", peers)
  diff
}

# "ahead on k of n" per peer, over the data-set rows of a versusPeers() matrix.
aheadCounts <- function(diff, setNames) {
  d <- diff[setNames, , drop = FALSE]
  sprintf("%s: ahead on %d of %d data sets (mean %+.3f)", colnames(d), colSums(d > 0),
          nrow(d), colMeans(d))
}

cacheFile <- function(scheme, name, set, reps) {
  tmp <- tempfile()
  saveRDS(set, tmp, version = 2, compress = FALSE)
  key <- substr(unname(tools::md5sum(tmp)), 1, 10)
  unlink(tmp)
  file.path("bench", ".cache", sprintf("%s-%s-%d-%s.rds", scheme, name, reps, key))
}

# The cached reference results of the first reps splits: split i has the same
# seed whatever the number of splits, so a run of more splits serves too.
# Change the reference models or the way a scheme splits, and delete
# bench/.cache/.
readCache <- function(scheme, name, set, reps) {
  file <- cacheFile(scheme, name, set, reps)
  complete <- function(r) if (all(peerNames %in% r$model)) r
  if (file.exists(file)) return(complete(readRDS(file)))
  pattern <- sub(sprintf("-%d-", reps), "-([0-9]+)-", basename(file), fixed = TRUE)
  pattern <- paste0("^", gsub(".", "\\.", pattern, fixed = TRUE), "$")
  others <- list.files(dirname(file), pattern = pattern)
  larger <- as.integer(sub(pattern, "\\1", others))
  if (!any(larger > reps)) return(NULL)
  r <- complete(readRDS(file.path(dirname(file), others[larger > reps][1])))
  if (!is.null(r)) r[r$split <= reps, , drop = FALSE]
}

# Runs the models on reps splits of every set. splitOf(set, seed) gives the
# training rows. Returns a data frame with one row per data set, model and
# split: set, split, model, bacc, sens, spec, mcu. With references = TRUE the
# reference models are fitted where the cache has no result; with FALSE only
# cached results are used (if there are any).
heldOut <- function(sets, reps, splitOf, models, references = TRUE, scheme,
                    seedOf = function(i) i) {
  cached <- lapply(names(sets), function(s) readCache(scheme, s, sets[[s]], reps))
  names(cached) <- names(sets)
  fitReferences <- references & vapply(cached, is.null, logical(1))

  jobs <- expand.grid(split = seq_len(reps), set = names(sets), stringsAsFactors = FALSE)
  # the cores to use: benchCores set before sourcing, or all but one
  cores <- if (.Platform$OS.type == "unix") max(1L, parallel::detectCores() - 1L) else 1L
  cores <- setting("benchCores", cores)
  results <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    zoroze::setThreads(1)
    set <- sets[[jobs$set[j]]]
    seed <- seedOf(jobs$split[j])
    data <- set$data[!is.na(set$data[[set$response]]), ]
    train <- splitOf(data, set, seed)
    tr <- data[train, ]
    te <- data[-train, ]
    f <- stats::as.formula(paste(set$response, "~ ."))
    trees <- lapply(models, function(m) {
      set.seed(seed)
      treeStats(m(f, tr, set$positive), te)
    })
    trees <- do.call(rbind, trees)
    refs <- if (fitReferences[[jobs$set[j]]]) {
      referenceStats(f, tr, te, set$response, set$positive, seed)
    }
    list(trees = trees, refs = refs)
  }, mc.cores = cores)
  failed <- vapply(results, inherits, logical(1), "try-error")
  if (any(failed)) {
    stop("a split failed: ", conditionMessage(attr(results[[which(failed)[1]]], "condition")))
  }

  long <- function(m, set, split) {
    if (is.null(m) || !nrow(m)) return(NULL)
    data.frame(set = set, split = split, model = rownames(m), m, row.names = NULL,
               stringsAsFactors = FALSE)
  }
  out <- lapply(seq_len(nrow(jobs)), function(j) {
    long(results[[j]]$trees, jobs$set[j], jobs$split[j])
  })
  for (s in names(sets)) {
    js <- which(jobs$set == s)
    refs <- if (fitReferences[[s]]) {
      r <- do.call(rbind, lapply(js, function(j) long(results[[j]]$refs, s, jobs$split[j])))
      dir.create(file.path("bench", ".cache"), showWarnings = FALSE)
      saveRDS(r, cacheFile(scheme, s, sets[[s]], reps))
      r
    } else {
      cached[[s]]
    }
    out[[length(out) + 1]] <- refs
  }
  do.call(rbind, out)
}

# Means over the splits: a list of matrices (bacc, sens, spec, mcu), data
# sets by models, with a row of the mean over each group of data sets (a
# named list of set names) and a last row "mean" over all of them.
splitMeans <- function(results, setNames, modelNames, groups = list()) {
  modelNames <- modelNames[modelNames %in% results$model]
  stats <- c("bacc", "sens", "spec", "mcu")
  out <- lapply(stats, function(stat) {
    m <- tapply(results[[stat]], list(results$set, results$model), mean, na.rm = TRUE)
    m <- m[setNames, modelNames, drop = FALSE]
    groupMeans <- lapply(groups, function(g) colMeans(m[g, , drop = FALSE]))
    rbind(m, do.call(rbind, groupMeans), mean = colMeans(m))
  })
  names(out) <- stats
  out
}

# A markdown table of a matrix, with the row names as its first column.
markdownTable <- function(m, first = "data set", digits = 3, extra = NULL) {
  cells <- ifelse(is.na(m), "", formatC(m, format = "f", digits = digits))
  cells <- matrix(cells, nrow(m), dimnames = dimnames(m))
  if (!is.null(extra)) cells <- cbind(extra, cells)
  c(paste0("| ", paste(c(first, colnames(cells)), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(cells) + 1), collapse = "|"), "|"),
    paste0("| ", rownames(m), " | ", apply(cells, 1, paste, collapse = " | "), " |"))
}
