# Benchmark of the native candidate search and prediction pass. Run from the
# top of the checkout:
#   Rscript bench/grow-search.R          (1e5, 1e6, 1e7 cases; a few minutes)
#   Rscript bench/grow-search.R quick    (1e5 and 1e6 only)
# Each size and thread count runs in a fresh Rscript, so that its peak memory
# (VmHWM) is its own. The peak is taken twice: over the whole run, and from
# just before searchNew() on (the data already resident; the kernel's high-water
# mark is reset through /proc/self/clear_refs where Linux allows it).
args <- commandArgs(trailingOnly = TRUE)

vmKB <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^:]+:\\s*([0-9]+) kB$", "\\1", line))
}
resetPeak <- function() {
  tryCatch({ cat("5", file = "/proc/self/clear_refs"); TRUE }, error = function(e) FALSE)
}
seconds <- function(expr) unname(system.time(expr)[["elapsed"]])

makeData <- function(n, p = 8) {
  set.seed(1)
  columns <- lapply(seq_len(p), function(j) stats::rnorm(n))
  score <- columns[[1]] - 0.5 * columns[[2]] + columns[[3]] * columns[[4]]
  y <- score + stats::rnorm(n) > 0
  y[sample.int(n, n %/% 100)] <- NA
  list(columns = columns, y = y)
}

# The best "<=" or ">=" threshold by sensitivity minus false alarm rate: a
# stand-in for the real goal, enough to grow a realistic tree.
pickCue <- function(cand) {
  best <- list(value = -Inf)
  for (j in seq_along(cand$numeric)) {
    k <- cand$numeric[[j]]
    if (is.null(k) || !length(k$tp)) next
    le <- k$tp / cand$P - k$tn / cand$N
    ge <- (k$colP - k$tp) / cand$P - (k$colN - k$tn) / cand$N
    if (max(le) > best$value) best <- list(value = max(le), j = j, test = "<=", split = k$le[which.max(le)])
    if (max(ge) > best$value) best <- list(value = max(ge), j = j, test = ">=", split = k$ge[which.max(ge)])
  }
  best
}

worker <- function(n, threads) {
  .libPaths(c(".Rlib", .libPaths()))
  ns <- asNamespace("zoroze")
  d <- makeData(n)
  gc()
  dataMB <- sum(vapply(d$columns, function(x) as.numeric(utils::object.size(x)), 0)) / 2^20
  reset <- resetPeak()
  before <- vmKB("VmRSS")
  tNew <- seconds(state <- ns$searchNew(d$columns, rep(FALSE, 8), rep(0, 8), d$y, threads))
  tCand <- tTake <- numeric(4)
  cues <- list()
  for (level in 1:4) {
    tCand[level] <- seconds(cand <- ns$searchCandidates(state, 256))
    pick <- pickCue(cand)
    tTake[level] <- seconds(ns$searchTake(state, pick$j, pick$test, pick$split, commit = TRUE))
    cues[[level]] <- pick
  }
  searchPeak <- vmKB("VmHWM")
  ns$searchFree(state)

  # a 4-cue tree on the same cases: native pass against the evaluation of
  # precomputed flags
  exitCues <- ns$exitCues("compare", vapply(cues, `[[`, 1, "j"),
                          vapply(cues, `[[`, "", "test"), vapply(cues, `[[`, 1, "split"))
  tExits <- seconds(levels <- ns$predictExits(d$columns, exitCues, threads))
  tFlags <- seconds(flags <- lapply(cues, function(k) {
    ns$nativeFlags(d$columns[[k$j]], "compare", k$test, k$split)
  }))
  cueObjects <- lapply(seq_along(cues), function(i) {
    methods::new("cue", name = paste0("x", cues[[i]]$j), test = cues[[i]]$test,
                 split = cues[[i]]$split, pred = i %% 2, predicts = flags[[i]])
  })
  probe <- methods::new("fftree", criterion = methods::new("criterion", result = d$y))
  tDravo <- seconds(scored <- .Call(ns$zoroze_updateDravo2, probe, cueObjects))
  same <- identical(as.integer(scored@predictedBy), levels)

  cat(sprintf("RESULT n=%g threads=%d dataMB=%.0f new=%.3f cand=%s take=%s candTotal=%.3f takeTotal=%.3f rssBeforeMB=%.0f peakMB=%.0f peakReset=%s totalPeakMB=%.0f exits=%.3f flags4=%.3f dravo2=%.3f same=%s\n",
              n, threads, dataMB, tNew, paste(sprintf("%.3f", tCand), collapse = "/"),
              paste(sprintf("%.3f", tTake), collapse = "/"), sum(tCand), sum(tTake),
              before / 1024, searchPeak / 1024, reset, vmKB("VmHWM") / 1024, tExits, tFlags,
              tDravo, same))
}

if (length(args) >= 1 && args[1] == "worker") {
  worker(as.numeric(args[2]), as.integer(args[3]))
} else {
  source("tools/setup.R")
  installZoroze()
  sizes <- if (identical(args, "quick")) c(1e5, 1e6) else c(1e5, 1e6, 1e7)
  rscript <- file.path(R.home("bin"), "Rscript")
  for (n in sizes) {
    for (threads in c(1L, 4L)) {
      out <- system2(rscript, c("bench/grow-search.R", "worker", format(n, scientific = FALSE),
                                threads), stdout = TRUE)
      cat(grep("^RESULT", out, value = TRUE), sep = "\n")
    }
  }
}
