# Benchmark of growing and predicting. Run from the top of the checkout:
#   Rscript bench/grow.R          (everything; about ten minutes)
#   Rscript bench/grow.R quick    (no 1e7 sizes)
# Measures, with the package's default thread count and with one thread:
# - growTree() with its defaults against rpart() with its defaults on the 13
#   data sets of bench/accuracy.R (whole data set, median of repeated fits)
#   and on synthetic wide data (500 and 5,000 cases x 200 numeric
#   predictors);
# - growTree() on 1e6 and 1e7 cases x 8 numeric predictors: time and peak
#   memory, each size in a fresh R process;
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
threadCounts <- if (exists("getThreads")) unique(c(1L, min(4L, getThreads()), getThreads())) else 1L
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
sets <- dataSets()
sets[["wide 500 x 200"]] <- list(data = wide(500, 200, 1), response = "y", positive = "yes")
sets[["wide 5000 x 200"]] <- list(data = wide(5000, 200, 2), response = "y", positive = "yes")
fitRows <- lapply(if (nzchar(Sys.getenv("ZOROZE_BENCH_NO_FIT"))) character() else names(sets), function(name) {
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
print(fitTable)
if (nzchar(Sys.getenv("ZOROZE_BENCH_FIT_ONLY"))) quit(save = "no")

# ---- large data, each size in a fresh process ----------------------------
synthetic <- function(n, seed) {
  set.seed(seed)
  x <- as.data.frame(matrix(stats::rnorm(n * 8), n, 8, dimnames = list(NULL, paste0("x", 1:8))))
  eta <- 1.2 * x$x1 - 0.8 * x$x2 + 0.6 * (x$x3 > 0.5) + 0.4 * x$x4 * x$x5
  x$y <- factor(ifelse(stats::runif(n) < stats::plogis(eta - 0.3), "yes", "no"))
  x
}
largeRun <- function(n, threads) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(zoroze))",
    paste0("synthetic <- ", paste(deparse(synthetic), collapse = "\n")),
    sprintf("d <- synthetic(%d, 1)", as.integer(n)),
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
  if (status != 0) stop("the run at n = ", n, " failed:\n", paste(readLines(log), collapse = "\n"))
  r <- readRDS(out)
  data.frame(n = n, threads = threads, seconds = r$seconds, data_MB = r$data / 2^20,
             peak_extra_MB = (r$peak - r$before) / 2^20,
             peak_extra_over_data = (r$peak - r$before) / r$data,
             peak_total_over_data = r$peak / r$data)
}
largeSizes <- if (quick) 1e6 else c(1e6, 1e7)
largeTable <- do.call(rbind, lapply(largeSizes, function(n) {
  do.call(rbind, lapply(threadCounts, function(k) largeRun(n, k)))
}))
print(largeTable)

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
             "## Large data: 8 numeric predictors, time and peak memory", "", fmt(largeTable), "",
             "## growTrees() against growTree(), 1e6 x 8, 4 cues", "", fmt(familyTable), "",
             "## predict() of a 4-cue tree against the native evaluation", "",
             fmt(predictTable)), "bench/grow.md")
cat("wrote bench/grow.md\n")
