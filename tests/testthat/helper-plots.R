# Fixtures for the plot tests: trees of every shape a plot must handle.

# A name of exactly 60 characters, made from a stem and a number.
longName <- function(i) {
  stem <- sprintf("measurement_%d_of_the_patient_taken_in_the_morning_clinic", i)
  substr(paste0(stem, strrep("x", 60)), 1, 60)
}

# 8 numeric columns with 60-character names, with thresholds of many digits;
# half the cases of each level's remainder are taken, with alternating
# exit classes.
longTreeData <- function(n = 240) {
  set.seed(7)
  d <- as.data.frame(stats::setNames(lapply(1:8, function(i) stats::runif(n)),
                                     vapply(1:8, longName, "")))
  d[[longName(1)]] <- 1700000849.5 + round(stats::rnorm(n) * 1e3, 1)
  d[[longName(2)]] <- 0.15000000000000002 + stats::rnorm(n) / 10
  d$outcome <- stats::rbinom(n, 1, 0.4)
  d
}

longTree <- function(d = longTreeData(), cues = 8) {
  splits <- c(1700000849.5, 0.15000000000000002, 0.123456789012345, 0.5, 0.3333333333333333,
              0.75, 0.2, 0.9)
  tests <- c(">=", "<=", "<=", "<=", "<=", ">=", "<=", ">=")
  ks <- lapply(seq_len(cues), function(i) {
    cue(longName(i), tests[i], splits[i], i %% 2, d)
  })
  fftree(criterion(d$outcome, name = "outcome"), ks)
}

pimaTree <- function(maxCues = 3) growTree(type ~ ., MASS::Pima.tr, algorithm = "dynamic", maxCues = maxCues)

# A small family of trees on the Pima data.
pimaFamily <- function(maxCues = 3, goal = "bacc") {
  growTrees(type ~ ., MASS::Pima.tr, maxCues = maxCues, goal = goal)
}

# Draws on a throwaway png device until the calling test ends.
scratchDevice <- function(env = parent.frame()) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  close <- substitute({
    grDevices::dev.off()
    unlink(file)
  }, list(file = file))
  do.call(on.exit, list(close, add = TRUE), envir = env)
}

# A family of n trees along the trade-off, as many as a plot must handle:
# trees grown for weighted accuracy from the most specific to the most
# sensitive weight, some of them alike.
tradeoffFamily <- function(n = 40) {
  trees <- lapply(seq(0.02, 0.98, length.out = n), function(w) {
    growTree(type ~ ., MASS::Pima.tr, goal = "wacc", sens.w = w, maxCues = 4)
  })
  stats <- do.call(rbind, lapply(trees, function(t) summary(t)$stats))
  order <- order(-stats$spec, stats$sens)
  stats <- stats[order, ]
  rownames(stats) <- NULL
  zoroze:::familyObject(trees[order], stats = stats, best = which.max(stats$bacc), goal = "bacc")
}
