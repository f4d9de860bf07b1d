# Benchmark of zoroze: tree evaluation against vectorised base R and a memory
# floor, and tree growing against rpart. Run from the top of the checkout:
#   Rscript bench/evaluate.R            (all sizes; several minutes)
#   Rscript bench/evaluate.R quick      (small sizes only)
# Writes bench/results.md and bench/evaluate.png.
source("tools/setup.R")
ensurePackages(c("Rcpp", "bench", "rpart"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))
Rcpp::sourceCpp("bench/floor.cpp")

quick <- identical(commandArgs(trailingOnly = TRUE), "quick")
sizes <- if (quick) c(1e4, 1e5) else c(1e4, 1e5, 1e6, 1e7)
levels <- c(1, 4, 16)
storages <- c("logical", "integer", "double")

# What an R user would write instead: vectorised, one pass per cue.
baseEvaluate <- function(crit, preds, flags) {
  n <- length(crit)
  L <- length(flags)
  level <- integer(n)
  for (i in seq_len(L)) {
    f <- flags[[i]]
    take <- level == 0L & (is.na(f) | f != 0)
    level[take] <- i
  }
  truth <- ifelse(is.na(crit), 3L, ifelse(crit, 2L, 1L))
  counts <- matrix(tabulate((level * 3L) + truth, 3L * (L + 1L)), nrow = 3)
  pred <- c(preds, NA)
  lv <- counts[, -1, drop = FALSE] + 0  # as doubles, like the slots
  hi <- ifelse(preds == 1, lv[2, ], 0)
  fa <- ifelse(preds == 1, lv[1, ], 0)
  mi <- ifelse(preds == 0, lv[2, ], 0)
  cr <- ifelse(preds == 0, lv[1, ], 0)
  dflt <- if (L == 0 || preds[L] == 0) 1 else 0
  rest <- counts[, 1]
  list(level = as.numeric(level), resHi = hi, resFa = fa, resMi = mi, resCr = cr,
       restHi = if (dflt == 1) rest[2] else 0, restFa = if (dflt == 1) rest[1] else 0,
       restMi = if (dflt == 0) rest[2] else 0, restCr = if (dflt == 0) rest[1] else 0)
}

makeCase <- function(n, L, storage) {
  set.seed(1)
  crit <- stats::runif(n) < 0.4
  flags <- lapply(seq_len(L), function(i) {
    f <- stats::runif(n) < 1 / (L + 1)
    switch(storage, logical = f, integer = as.integer(f), double = as.numeric(f))
  })
  preds <- rep(c(1, 0), length.out = L)
  cueObjs <- lapply(seq_len(L), function(i) {
    methods::new("cue", name = paste0("v", i), test = ">=", split = 0, pred = preds[i],
                 predicts = logical())
  })
  # the flags go in as they are stored, without the class's coercion
  for (i in seq_len(L)) attr(cueObjs[[i]], "predicts") <- flags[[i]]
  tree <- methods::new("fftree", criterion = methods::new("criterion", result = crit),
                       vostcues = cueObjs)
  list(tree = tree, crit = crit, flags = flags, preds = preds)
}

outputBytes <- function(n, L) n * (4 + 8) + 7 * L * 8 + 9 * 4

rows <- list()
for (n in sizes) for (L in levels) for (storage in storages) {
  case <- makeCase(n, L, storage)
  tree <- case$tree
  updateDravo(tree)
  ref <- baseEvaluate(case$crit, case$preds, case$flags)
  stopifnot(identical(tree@predictedBy, ref$level), identical(tree@resHi, ref$resHi),
            identical(tree@resFa, ref$resFa), identical(tree@resMi, ref$resMi),
            identical(tree@resCr, ref$resCr), tree@restHi == ref$restHi,
            tree@restMi == ref$restMi, tree@restCr == ref$restCr, tree@restFa == ref$restFa)
  iters <- if (n >= 1e7) 3 else if (n >= 1e6) 5 else 20
  m <- bench::mark(
    zoroze = updateDravo(tree),
    baseR = baseEvaluate(case$crit, case$preds, case$flags),
    floor = floorPass(case$flags, case$crit),
    check = FALSE, min_iterations = iters, max_iterations = iters, filter_gc = FALSE
  )
  med <- as.numeric(m$median)
  mem <- as.numeric(m$mem_alloc)
  rows[[length(rows) + 1L]] <- data.frame(
    n = n, L = L, storage = storage,
    zoroze_ms = med[1] * 1e3, baseR_ms = med[2] * 1e3, floor_ms = med[3] * 1e3,
    x_floor = med[1] / med[3], speedup_vs_baseR = med[2] / med[1],
    zoroze_alloc_MB = mem[1] / 2^20, alloc_vs_outputs = mem[1] / outputBytes(n, L)
  )
  cat(sprintf("n=%g L=%d %-7s zoroze %8.2f ms  baseR %9.2f ms  floor %8.2f ms  alloc/out %.3f\n",
              n, L, storage, med[1] * 1e3, med[2] * 1e3, med[3] * 1e3,
              mem[1] / outputBytes(n, L)))
  rm(case, tree, m)
  invisible(gc())
}
evalTable <- do.call(rbind, rows)

# ---- growing -------------------------------------------------------------
synthetic <- function(n, seed) {
  set.seed(seed)
  x <- as.data.frame(matrix(stats::rnorm(n * 8), n, 8, dimnames = list(NULL, paste0("x", 1:8))))
  eta <- 1.2 * x$x1 - 0.8 * x$x2 + 0.6 * (x$x3 > 0.5) + 0.4 * x$x4 * x$x5
  x$y <- factor(ifelse(stats::runif(n) < stats::plogis(eta - 0.3), "yes", "no"))
  x
}
growSizes <- if (quick) c(1e4) else c(1e4, 1e5, 1e6)
growRows <- list()
for (n in growSizes) {
  train <- synthetic(n, 1)
  test <- synthetic(max(n, 1e5), 2)
  time <- function(expr) {
    t <- system.time(v <- expr)[["elapsed"]]
    list(value = v, seconds = t)
  }
  z <- time(growTree(y ~ ., train, positive = "yes"))
  zAll <- time(growTree(y ~ ., train, positive = "yes", maxThresholds = Inf))
  r <- time(rpart::rpart(y ~ ., train))
  bacc <- function(p) classStats(test$y, p, positive = "yes")$bacc
  growRows[[length(growRows) + 1L]] <- data.frame(
    n = n,
    zoroze_s = z$seconds, zoroze_every_threshold_s = zAll$seconds, rpart_s = r$seconds,
    zoroze_bacc = bacc(predict(z$value, test)),
    zoroze_every_threshold_bacc = bacc(predict(zAll$value, test)),
    rpart_bacc = bacc(stats::predict(r$value, test, type = "class"))
  )
  print(growRows[[length(growRows)]])
}
growTable <- do.call(rbind, growRows)

# ---- report --------------------------------------------------------------
fmt <- function(df) {
  num <- vapply(df, is.numeric, logical(1))
  df[num] <- lapply(df[num], function(v) signif(v, 3))
  header <- paste0("| ", paste(names(df), collapse = " | "), " |")
  sep <- paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|")
  body <- apply(df, 1, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |"))
  c(header, sep, body)
}
machine <- sprintf("%s, %d cores, R %s, %s", Sys.info()[["machine"]], parallel::detectCores(),
                   getRversion(), format(Sys.Date()))
writeLines(c("# Benchmark results", "", paste("Machine:", machine), "",
             "## Tree evaluation (median times)", "", fmt(evalTable), "",
             "## Growing (8 numeric predictors; test set of at least 1e5 cases)", "",
             fmt(growTable)), "bench/results.md")

grDevices::png("bench/evaluate.png", width = 800, height = 600)
sel <- evalTable[evalTable$L == 16 & evalTable$storage == "integer", ]
graphics::matplot(sel$n, sel[c("zoroze_ms", "baseR_ms", "floor_ms")], log = "xy", type = "b",
                  pch = 1:3, lty = 1, col = c("firebrick", "grey40", "steelblue"),
                  xlab = "cases (n)", ylab = "median time (ms)",
                  main = "Evaluation of a 16-cue tree, integer flags")
graphics::legend("topleft", c("zoroze", "vectorised base R", "memory floor"), pch = 1:3,
                 col = c("firebrick", "grey40", "steelblue"), lty = 1)
invisible(grDevices::dev.off())
cat("wrote bench/results.md and bench/evaluate.png\n")
