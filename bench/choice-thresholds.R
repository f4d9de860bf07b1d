# Thresholds that a bootstrap agrees on, tried for the fan's choice (see
# bench/README.md, "The fan's choice"): on the splits of bench/paper.R and
# bench/accuracy.R, each numeric cue of the default tree gets as its
# threshold the median (or mean) over B bootstrap samples of the training
# cases of the cut point that maximizes the whole tree's training balanced
# accuracy, the other cues fixed (of tied cut points the middle one), moved
# to the nearest cut point of the data; the held-out balanced accuracy of
# the default tree and of the moved ones per data set. Only the held-out
# figures look at the test cases; the bootstrap is seeded per split.
#
#   Rscript bench/choice-thresholds.R      # B = 25; BAGB=50 for 50
source("tools/setup.R"); choiceMain <- FALSE; choiceInstall <- FALSE
source("bench/choice.R")
B <- as.integer(Sys.getenv("BAGB", "25"))
bacc4 <- function(x) (x[1] / (x[1] + x[3]) + x[4] / (x[2] + x[4])) / 2
treeClasses <- function(cues, data) {
  level <- zoroze:::cueExits(cues, data)
  preds <- vapply(cues, function(k) k@pred, numeric(1))
  c(1 - preds[length(preds)], preds)[level + 1L]
}
refit <- function(cues, data, y, minExit = 6, B = 25, stat = median) {
  L <- length(cues)
  level <- zoroze:::cueExits(cues, data)
  cls <- treeClasses(cues, data)
  out <- cues
  for (i in seq_len(L)) {
    k <- cues[[i]]
    if (k@kind != "numeric" || k@test == "==") next
    reach <- level == 0L | level >= i
    later <- if (i < L) treeClasses(cues[(i + 1L):L], data) else rep(1 - k@pred, nrow(data))
    x <- data[[k@name]]
    known <- reach & !is.na(x)
    if (sum(known) < 2 * minExit) next
    ord <- which(known)[order(x[known], decreasing = k@test == ">=")]
    xs <- x[ord]
    # candidate cuts after position j (xs[j] != xs[j+1])
    j <- which(diff(xs) != 0)
    if (!length(j)) next
    j <- j[j >= minExit & j <= length(xs) - minExit]
    if (!length(j)) next
    cut <- (xs[j] + xs[j + 1L]) / 2
    yo <- y[ord]; lo <- later[ord]
    p <- k@pred
    draw <- function(w) {
      wy <- w * y; wn <- w * (1 - y)
      P <- sum(wy); N <- sum(wn)
      # fixed: cases outside `ord` classified by the tree as is
      outside <- setdiff(seq_along(y), ord)
      tp0 <- sum(wy[outside] * (cls[outside] == 1)) + sum(wy[ord] * (lo == 1))
      tn0 <- sum(wn[outside] * (cls[outside] == 0)) + sum(wn[ord] * (lo == 0))
      dtp <- cumsum(wy[ord] * ((p == 1) - (lo == 1)))
      dtn <- cumsum(wn[ord] * ((p == 0) - (lo == 0)))
      b <- ((tp0 + dtp[j]) / P + (tn0 + dtn[j]) / N) / 2
      best <- which(b >= max(b) - 1e-12)
      cut[best[ceiling(length(best) / 2)]]
    }
    n <- length(y)
    th <- vapply(seq_len(B), function(b) draw(tabulate(sample.int(n, n, TRUE), n)), 0)
    s <- stat(th)
    # the nearest cut point of the data
    out[[i]]@split <- cut[which.min(abs(cut - s))]
  }
  out
}
run <- function(benchmark, reps) {
  sets <- if (benchmark == "paper") paperSets() else c(dataSets(), largeDataSets())
  trainShare <- 200 / 532
  jobs <- expand.grid(split = seq_len(reps), set = names(sets), stringsAsFactors = FALSE)
  res <- parallel::mclapply(seq_len(nrow(jobs)), function(jj) {
    zoroze::setThreads(1)
    set <- sets[[jobs$set[jj]]]
    i <- jobs$split[jj]
    data <- set$data[!is.na(set$data[[set$response]]), ]
    if (benchmark == "paper") { set.seed(i); rows <- sample.int(nrow(data), floor(nrow(data) / 2)) } else {
      isPositive <- data[[set$response]] == set$positive
      set.seed(1000 + i)
      rows <- c(sample(which(isPositive), round(trainShare * sum(isPositive))),
                sample(which(!isPositive), round(trainShare * sum(!isPositive))))
    }
    f <- stats::as.formula(paste(set$response, "~ ."))
    tr <- data[rows, ]; te <- data[-rows, ]
    tree <- zoroze::growTree(f, tr, positive = set$positive)
    cues <- tree@vostcues
    ytr <- tr[[set$response]] == set$positive
    yte <- te[[set$response]] == set$positive
    sc <- function(cs) { if (!length(cs)) return(0.5); cl <- treeClasses(cs, te); ok <- !is.na(yte)
      bacc4(c(sum(yte[ok] & cl[ok] == 1), sum(!yte[ok] & cl[ok] == 1), sum(yte[ok] & cl[ok] == 0), sum(!yte[ok] & cl[ok] == 0))) }
    set.seed(7 + i)
    okY <- !is.na(ytr)
    bag <- if (length(cues)) refit(cues, tr[okY, ], as.numeric(ytr[okY]), B = B) else cues
    set.seed(7 + i)
    bagMean <- if (length(cues)) refit(cues, tr[okY, ], as.numeric(ytr[okY]), B = B, stat = mean) else cues
    data.frame(set = jobs$set[jj], split = i, base = sc(cues), bag = sc(bag), bagMean = sc(bagMean),
               moved = sum(mapply(function(a, b) a@split != b@split, cues, bag)))
  }, mc.cores = setting("benchCores", 3L), mc.preschedule = FALSE)
  bad <- vapply(res, inherits, NA, "try-error"); if (any(bad)) stop(res[[which(bad)[1]]])
  do.call(rbind, res)
}
for (b in c("paper", "accuracy")) {
  r <- run(b, if (b == "paper") 100 else 30)
  m <- aggregate(cbind(base, bag, bagMean, moved) ~ set, r, mean)
  print(m, digits = 4)
  print(colMeans(m[, -1]), digits = 5)
}
