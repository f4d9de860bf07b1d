# Benchmark of zoroze's tree evaluation against vectorised base R and a memory
# floor, on 1, 2, 4 and all threads. Run from the top of the checkout:
#   Rscript bench/evaluate.R            (all sizes; about a quarter of an hour)
#   Rscript bench/evaluate.R quick      (small sizes only)
# Writes bench/results.md, bench/evaluate.png and bench/threads.png.
source("tools/setup.R")
ensurePackages(c("Rcpp", "bench"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))
Rcpp::sourceCpp("bench/floor.cpp")

quick <- identical(commandArgs(trailingOnly = TRUE), "quick")
sizes <- if (quick) c(1e4, 1e5) else c(1e4, 1e5, 1e6, 1e7)
allThreads <- getThreads()  # the default: every processor the process may use
threadCounts <- unique(c(1L, 2L, 4L, allThreads))
threadCounts <- threadCounts[threadCounts <= allThreads]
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

medianTime <- function(iters, ...) {
  m <- bench::mark(..., check = FALSE, min_iterations = iters, max_iterations = iters,
                   filter_gc = FALSE, env = parent.frame())
  list(median = as.numeric(m$median), mem = as.numeric(m$mem_alloc))
}

# The floor four ways: one and all threads, with fresh outputs (allocated in
# the call, as the evaluation allocates them) and with outputs already touched.
floorTimes <- function(case, iters) {
  n <- length(case$crit)
  res <- logical(n)
  lev <- numeric(n)
  m <- medianTime(iters,
    one_fresh = floorPass(case$flags, case$crit, 1L, TRUE, res, lev),
    one_touched = floorPass(case$flags, case$crit, 1L, FALSE, res, lev),
    all_fresh = floorPass(case$flags, case$crit, allThreads, TRUE, res, lev),
    all_touched = floorPass(case$flags, case$crit, allThreads, FALSE, res, lev))
  stats::setNames(m$median * 1e3, c("floor1_fresh", "floor1_touched", "floorAll_fresh",
                                    "floorAll_touched"))
}

rows <- list()
for (n in sizes) for (L in levels) for (storage in storages) {
  case <- makeCase(n, L, storage)
  tree <- case$tree
  ref <- baseEvaluate(case$crit, case$preds, case$flags)
  iters <- if (n >= 1e7) 5 else if (n >= 1e6) 7 else 25
  z <- numeric(length(threadCounts))
  mem <- NA_real_
  for (k in seq_along(threadCounts)) {
    setThreads(threadCounts[k])
    updateDravo(tree)
    stopifnot(identical(tree@predictedBy, ref$level), identical(tree@resHi, ref$resHi),
              identical(tree@resFa, ref$resFa), identical(tree@resMi, ref$resMi),
              identical(tree@resCr, ref$resCr), tree@restHi == ref$restHi,
              tree@restMi == ref$restMi, tree@restCr == ref$restCr, tree@restFa == ref$restFa)
    m <- medianTime(iters, zoroze = updateDravo(tree))
    z[k] <- m$median * 1e3
    if (k == 1) mem <- m$mem
  }
  setThreads(allThreads)
  b <- medianTime(if (n >= 1e7) 3 else iters, baseR = baseEvaluate(case$crit, case$preds, case$flags))
  fl <- floorTimes(case, iters)
  row <- data.frame(n = n, L = L, storage = storage, baseR_ms = b$median * 1e3)
  for (k in seq_along(threadCounts)) row[[paste0("t", threadCounts[k], "_ms")]] <- z[k]
  row <- cbind(row, as.data.frame(as.list(fl)))
  zAll <- z[length(z)]
  row$speedup_all_vs_1 <- z[1] / zAll
  row$all_vs_floorAll_fresh <- zAll / fl[["floorAll_fresh"]]
  row$one_vs_floor1_fresh <- z[1] / fl[["floor1_fresh"]]
  row$baseR_vs_all <- b$median * 1e3 / zAll
  row$alloc_vs_outputs <- mem / outputBytes(n, L)
  rows[[length(rows) + 1L]] <- row
  cat(sprintf("n=%g L=%d %-7s %s  floor %s\n", n, L, storage,
              paste(sprintf("%dt %.2f", threadCounts, z), collapse = "  "),
              paste(sprintf("%.2f", fl), collapse = "/")))
  rm(case, tree)
  invisible(gc())
}
evalTable <- do.call(rbind, rows)

# ---- time against threads at the largest n --------------------------------
nBig <- max(sizes)
sweep <- sort(unique(c(1L, 2L, 3L, 4L, 6L, 8L, 10L, 12L, allThreads)))
sweep <- sweep[sweep <= allThreads]
sweepRows <- list()
for (storage in storages) {
  case <- makeCase(nBig, 16, storage)
  for (k in sweep) {
    setThreads(k)
    m <- medianTime(5, zoroze = updateDravo(case$tree))
    sweepRows[[length(sweepRows) + 1L]] <- data.frame(storage = storage, threads = k,
                                                      ms = m$median * 1e3)
  }
  fl <- floorTimes(case, 5)
  sweepRows[[length(sweepRows) + 1L]] <- data.frame(storage = storage, threads = c(1L, allThreads),
                                                    ms = fl[c("floor1_fresh", "floorAll_fresh")],
                                                    row.names = NULL)
  sweepRows[[length(sweepRows)]]$storage <- paste(storage, "floor")
  rm(case)
  invisible(gc())
}
setThreads(allThreads)
sweepTable <- do.call(rbind, sweepRows)

# ---- report --------------------------------------------------------------
source("bench/markdown.R")
machine <- sprintf("%s, %d cores (%d threads by default), R %s, %s", Sys.info()[["machine"]],
                   parallel::detectCores(), allThreads, getRversion(), format(Sys.Date()))
writeLines(c("# Benchmark results", "", paste("Machine:", machine), "",
             "## Tree evaluation (median times, ms)", "", fmt(evalTable), "",
             sprintf("## Time against threads, n = %g, L = 16", nBig), "", fmt(sweepTable)),
           "bench/results.md")

grDevices::png("bench/evaluate.png", width = 800, height = 600)
sel <- evalTable[evalTable$L == 16 & evalTable$storage == "integer", ]
cols <- c(paste0("t", c(1L, allThreads), "_ms"), "baseR_ms", "floor1_fresh", "floorAll_fresh")
graphics::matplot(sel$n, sel[cols], log = "xy", type = "b", pch = 1:5, lty = c(1, 1, 1, 2, 2),
                  col = c("firebrick", "darkorange", "grey40", "steelblue", "navy"),
                  xlab = "cases (n)", ylab = "median time (ms)",
                  main = "Evaluation of a 16-cue tree, integer flags")
graphics::legend("topleft", c("zoroze, 1 thread", sprintf("zoroze, %d threads", allThreads),
                              "vectorised base R", "floor, 1 thread",
                              sprintf("floor, %d threads", allThreads)),
                 pch = 1:5, lty = c(1, 1, 1, 2, 2),
                 col = c("firebrick", "darkorange", "grey40", "steelblue", "navy"))
invisible(grDevices::dev.off())

grDevices::png("bench/threads.png", width = 800, height = 600)
palette <- c(logical = "firebrick", integer = "darkorange", double = "steelblue")
graphics::plot(NULL, xlim = range(sweep), ylim = range(sweepTable$ms), log = "y",
               xlab = "threads", ylab = "median time (ms)",
               main = sprintf("Evaluation of a 16-cue tree, n = %g", nBig))
for (storage in storages) {
  s <- sweepTable[sweepTable$storage == storage, ]
  graphics::lines(s$threads, s$ms, type = "b", pch = 19, col = palette[[storage]])
  f <- sweepTable[sweepTable$storage == paste(storage, "floor"), ]
  graphics::points(f$threads, f$ms, pch = 4, cex = 1.5, col = palette[[storage]])
}
graphics::legend("topright", c(paste(storages, "flags"), "floor (fresh outputs)"),
                 col = c(palette, "black"), pch = c(19, 19, 19, 4), lty = c(1, 1, 1, NA))
invisible(grDevices::dev.off())
cat("wrote bench/results.md, bench/evaluate.png and bench/threads.png\n")
