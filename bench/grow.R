# Benchmark of growing and predicting. Run from the top of the checkout:
#   Rscript bench/grow.R          (everything; about ten minutes)
#   Rscript bench/grow.R quick    (no 1e7 sizes)
#   Rscript bench/grow.R large    (only the large data against the floor)
# Measures, with the package's default thread count and with one thread:
# - growTree() with its defaults against rpart() with its defaults on the 13
#   data sets of bench/accuracy.R (whole data set, median of repeated fits),
#   on three small data sets with many predictors (106 cases x 57 four-level
#   factors, 208 x 60 numerics, 344 x 6 mixed) and on synthetic wide data
#   (500 and 5,000 cases x 200 numeric predictors);
# - growTree() on 1e6 and 1e7 cases x 8 numeric predictors and on 1e6 cases
#   of mixed predictors (8 numerics, two factors of 10 levels, two of 1,000,
#   two logicals, 10% missing values everywhere): time and peak memory, each
#   size and thread count in a fresh R process, against the floor of
#   growing measured in the same run (one radix sort of every numeric
#   column, plus one read of every column for each level walked);
# - growTrees() against one growTree() at 1e6 x 8 with 4 cues;
# - predict() of a 4-cue tree on 1e7 cases (class, level and prob) against
#   the native evaluation of the same cues on flags computed beforehand.
# Writes bench/grow.md.
source("tools/setup.R")
ensurePackages(c("Rcpp", "rpart", "MASS", "survival"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))
source("bench/datasets.R")

quick <- identical(commandArgs(trailingOnly = TRUE), "quick")
largeOnly <- identical(commandArgs(trailingOnly = TRUE), "large")
# one thread, four, the package's default (half the processors) and all of them
allThreads <- parallel::detectCores()
threadCounts <- if (exists("getThreads")) {
  unique(c(1L, min(4L, allThreads), getThreads(), allThreads))
} else 1L
withThreads <- function(k, expr) {
  if (exists("setThreads")) {
    old <- setThreads(k)
    on.exit(setThreads(old))
  }
  expr
}
# The median of `times` timed samples, in ms per evaluation, each sample
# `each` evaluations (the clock ticks in milliseconds); a collection before
# each sample, so that none pays for the garbage of the one before.
median_ms <- function(expr, times, each = 1) {
  expr <- substitute(expr)
  env <- parent.frame()
  stats::median(vapply(seq_len(times), function(i) {
    invisible(gc(FALSE))
    system.time(for (k in seq_len(each)) eval(expr, env))[["elapsed"]] / each
  }, numeric(1))) * 1000
}

source("bench/markdown.R")

# ---- real data sets and wide synthetic data ------------------------------
wide <- function(n, p, seed) {
  set.seed(seed)
  x <- as.data.frame(matrix(stats::rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p))))
  eta <- x$x1 - 0.8 * x$x2 + 0.5 * x$x3
  x$y <- factor(ifelse(stats::runif(n) < stats::plogis(eta), "yes", "no"))
  x
}
# Small data with many predictors, where the cost per level or threshold in R
# shows: the promoter sequences (57 four-level factors), the sonar returns
# (60 numerics) and the penguins (Adelie or not, from 6 mixed predictors).
smallSets <- function() {
  e <- new.env()
  out <- list()
  if (requireNamespace("kernlab", quietly = TRUE)) {
    utils::data("promotergene", package = "kernlab", envir = e)
    out[["promoters 106 x 57 factors"]] <- list(data = e$promotergene, response = "Class",
                                                positive = "+")
  }
  if (requireNamespace("mlbench", quietly = TRUE)) {
    utils::data("Sonar", package = "mlbench", envir = e)
    out[["Sonar 208 x 60"]] <- list(data = e$Sonar, response = "Class", positive = "M")
  }
  if (requireNamespace("modeldata", quietly = TRUE)) {
    utils::data("penguins", package = "modeldata", envir = e)
    peng <- as.data.frame(e$penguins)
    peng$adelie <- factor(peng$species == "Adelie")
    peng$species <- NULL
    out[["penguins 344 x 6"]] <- list(data = peng, response = "adelie", positive = "TRUE")
  }
  out
}
sets <- c(dataSets(), smallSets())
sets[["wide 500 x 200"]] <- list(data = wide(500, 200, 1), response = "y", positive = "yes")
sets[["wide 5000 x 200"]] <- list(data = wide(5000, 200, 2), response = "y", positive = "yes")
fitRows <- lapply(if (largeOnly || nzchar(Sys.getenv("ZOROZE_BENCH_NO_FIT"))) character() else names(sets), function(name) {
  s <- sets[[name]]
  d <- s$data[!is.na(s$data[[s$response]]), ]
  f <- stats::as.formula(paste(s$response, "~ ."))
  large <- nrow(d) * ncol(d) > 1e5
  times <- if (large) 9 else 15
  each <- if (large) 1 else 20
  # one fit of each first, so that no timing pays for the first call
  growTree(f, d, positive = s$positive)
  rpart::rpart(f, data = d)
  z <- median_ms(growTree(f, d, positive = s$positive), times, each)
  z1 <- withThreads(1L, median_ms(growTree(f, d, positive = s$positive), times, each))
  r <- median_ms(rpart::rpart(f, data = d), times, each)
  data.frame(data = name, cases = nrow(d), predictors = ncol(d) - 1L, zoroze_ms = z,
             zoroze_1_thread_ms = z1, rpart_ms = r, rpart_over_zoroze = r / z)
})
fitTable <- do.call(rbind, fitRows)
if (!is.null(fitTable)) print(fitTable)
if (nzchar(Sys.getenv("ZOROZE_BENCH_FIT_ONLY"))) quit(save = "no")

# ---- large data against the floor, each run in a fresh process ------------
synthetic <- function(n, seed) {
  set.seed(seed)
  x <- as.data.frame(matrix(stats::rnorm(n * 8), n, 8, dimnames = list(NULL, paste0("x", 1:8))))
  eta <- 1.2 * x$x1 - 0.8 * x$x2 + 0.6 * (x$x3 > 0.5) + 0.4 * x$x4 * x$x5
  x$y <- factor(ifelse(stats::runif(n) < stats::plogis(eta - 0.3), "yes", "no"))
  x
}
# 8 numerics, two factors of 10 levels and two of 1,000, two logicals; 10% of
# every predictor missing.
mixed <- function(n, seed) {
  set.seed(seed)
  d <- as.data.frame(matrix(stats::rnorm(n * 8), n, 8, dimnames = list(NULL, paste0("x", 1:8))))
  d$f1 <- factor(sample(sprintf("a%02d", 1:10), n, TRUE))
  d$f2 <- factor(sample(sprintf("b%02d", 1:10), n, TRUE))
  d$g1 <- factor(sample(sprintf("c%04d", 1:1000), n, TRUE))
  d$g2 <- factor(sample(sprintf("d%04d", 1:1000), n, TRUE))
  d$l1 <- stats::runif(n) < 0.4
  d$l2 <- stats::runif(n) < 0.6
  for (j in seq_along(d)) d[[j]][stats::runif(n) < 0.1] <- NA
  eta <- 1.2 * d$x1 - 0.8 * d$x2 + 0.5 * (as.integer(d$f1) %% 3 == 0) +
    0.3 * (as.integer(d$g1) %% 5 == 0) + 0.4 * d$l1
  eta[is.na(eta)] <- 0
  d$y <- factor(ifelse(stats::runif(n) < stats::plogis(eta - 0.3), "yes", "no"))
  d
}
makers <- list(synthetic = synthetic, mixed = mixed)

# The least work of growing on one thread: one radix sort of every numeric
# column (the search's own sort, searchNew() on those columns alone) and one
# read of every predictor for each level walked (the evaluation floor's pass
# of bench/floor.cpp, which reads each column once). Levels walked: one per
# cue, and one more when the tree stopped before maxCues.
Rcpp::sourceCpp("bench/floor.cpp")
growFloor <- function(d, levels) {
  x <- d[setdiff(names(d), "y")]
  y <- d$y == "yes"
  numeric <- Filter(function(v) is.numeric(v) && !is.factor(v), as.list(x))
  k <- length(numeric)
  sortS <- stats::median(vapply(1:3, function(i) {
    invisible(gc(FALSE))
    system.time(s <- zoroze:::searchNew(numeric, rep(FALSE, k), rep(0, k), y, 1L))[["elapsed"]]
  }, numeric(1)))
  cols <- lapply(x, function(v) if (is.double(v)) v else as.integer(v))
  result <- logical(length(y))
  level <- numeric(length(y))
  readS <- stats::median(vapply(1:5, function(i) {
    system.time(floorPass(cols, y, 1L, FALSE, result, level))[["elapsed"]]
  }, numeric(1)))
  c(sort = sortS, read = readS, floor = sortS + levels * readS)
}

largeRun <- function(maker, n, threads) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(zoroze))",
    paste0("maker <- ", paste(deparse(makers[[maker]]), collapse = "\n")),
    sprintf("d <- maker(%d, 1)", as.integer(n)),
    sprintf("if (exists('setThreads')) setThreads(%d)", as.integer(threads)),
    "hwm <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('VmHWM', readLines('/proc/self/status'), value = TRUE))) * 1024",
    "rss <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('VmRSS', readLines('/proc/self/status'), value = TRUE))) * 1024",
    "invisible(gc()); before <- rss(); writeLines('5', '/proc/self/clear_refs')",
    "t <- system.time(tree <- growTree(y ~ ., d, positive = 'yes'))[['elapsed']]",
    "peak <- hwm()",
    sprintf("saveRDS(list(seconds = t, data = as.numeric(object.size(d)), before = before, peak = peak, cues = length(cues(tree))), '%s')", out)
  ), script)
  log <- tempfile(fileext = ".log")
  status <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = log, stderr = log)
  if (status != 0) stop("the run of ", maker, " at n = ", n, " failed:\n", paste(readLines(log), collapse = "\n"))
  readRDS(out)
}
largeCase <- function(maker, n) {
  runs <- lapply(threadCounts, function(k) largeRun(maker, n, k))
  cues <- runs[[1]]$cues
  d <- makers[[maker]](n, 1)
  fl <- growFloor(d, cues + (cues < 4))
  rm(d)
  invisible(gc())
  do.call(rbind, lapply(seq_along(runs), function(i) {
    r <- runs[[i]]
    k <- threadCounts[i]
    data.frame(data = maker, n = n, threads = k, cues = r$cues, seconds = r$seconds,
               floor_1_thread = fl[["floor"]], sort_floor = fl[["sort"]], read_floor = fl[["read"]],
               over_floor_per_thread = r$seconds / (fl[["floor"]] / k),
               data_MB = r$data / 2^20, peak_extra_over_data = (r$peak - r$before) / r$data,
               peak_total_over_data = r$peak / r$data)
  }))
}
largeCases <- list(list("synthetic", 1e6), list("mixed", 1e6))
if (!quick) largeCases <- c(largeCases, list(list("synthetic", 1e7)))
load <- paste(readLines("/proc/loadavg"), collapse = "")
largeTable <- do.call(rbind, lapply(largeCases, function(k) largeCase(k[[1]], k[[2]])))
print(largeTable)
cat("load average before the large runs:", load, "\n")
if (largeOnly) {
  writeLines(c("# Growing benchmark: large data against the floor", "",
               paste("Load average before the runs:", load), "", fmt(largeTable)), "bench/grow.md")
  quit(save = "no")
}

# ---- the family against one tree ------------------------------------------
big <- synthetic(1e6, 1)
familyTable <- do.call(rbind, lapply(threadCounts, function(k) withThreads(k, {
  one <- system.time(growTree(y ~ ., big, positive = "yes", maxCues = 4))[["elapsed"]]
  fam <- system.time(growTrees(y ~ ., big, positive = "yes", maxCues = 4))[["elapsed"]]
  data.frame(n = 1e6, threads = k, growTree_s = one, growTrees_s = fam, ratio = fam / one)
})))
print(familyTable)

# ---- prediction ----------------------------------------------------------
n <- if (quick) 1e6 else 1e7
small <- big[seq_len(1e5), ]
tree <- fftree(criterion(small$y, "yes", "y"),
               list(cue("x1", ">=", 1, 1, small), cue("x2", "<=", -1, 0, small),
                    cue("x3", ">=", 0.5, 1, small), cue("x4", "<=", 0, 0, small)))
newdata <- synthetic(n, 3)
flags <- lapply(cues(tree), function(k) {
  k@predicts <- zoroze:::cueFlags(k, newdata[[k@name]])
  k
})
probe <- methods::new("fftree", criterion = criterion(newdata$y == "yes"))
predictTable <- do.call(rbind, lapply(threadCounts, function(k) withThreads(k, {
  native <- median_ms(updateDravo2(probe, flags), 5)
  cls <- median_ms(predict(tree, newdata, type = "class"), 5)
  lvl <- median_ms(predict(tree, newdata, type = "level"), 5)
  prb <- median_ms(predict(tree, newdata, type = "prob"), 5)
  data.frame(n = n, threads = k, native_evaluation_ms = native, class_ms = cls, level_ms = lvl,
             prob_ms = prb, class_over_native = cls / native, level_over_native = lvl / native,
             prob_over_native = prb / native)
})))
print(predictTable)

machine <- sprintf("%s, %d cores, R %s, %s", Sys.info()[["machine"]], parallel::detectCores(),
                   getRversion(), format(Sys.Date()))
writeLines(c("# Growing and prediction benchmark", "", paste("Machine:", machine), "",
             "## Fitting: growTree() and rpart(), defaults, median ms", "", fmt(fitTable), "",
             "## Large data against the floor of growing, time and peak memory", "",
             paste("Load average before the large runs:", load), "", fmt(largeTable), "",
             "## growTrees() against growTree(), 1e6 x 8, 4 cues", "", fmt(familyTable), "",
             "## predict() of a 4-cue tree against the native evaluation", "",
             fmt(predictTable)), "bench/grow.md")
cat("wrote bench/grow.md\n")
