# Random mixed data for checking the native fan against the R fan: every
# kind of predictor, missing values, ties, a level NA of an ordered factor,
# responses of unknown class, and a signal in a few columns.
fanData <- function(n, seed) {
  set.seed(seed)
  # the level NA amid the ordered levels: a threshold next to it moves past it
  lv <- c("lo", NA, "mid", "hi")
  d <- data.frame(
    x = stats::rnorm(n),
    ties = round(stats::runif(n) * 6),
    int = sample(-3:20, n, replace = TRUE),
    f = factor(sample(c(letters[1:6], NA), n, replace = TRUE)),
    ch = sample(c("u", "v", "w", NA), n, replace = TRUE),
    lg = sample(c(TRUE, FALSE, NA), n, replace = TRUE),
    ord = factor(sample(lv, n, replace = TRUE), levels = lv, ordered = TRUE, exclude = NULL),
    day = as.Date("2020-01-01") + sample(0:40, n, replace = TRUE),
    stringsAsFactors = FALSE
  )
  d$x[sample(n, n %/% 10)] <- NA
  signal <- 0.9 * d$x + (d$f %in% c("a", "b")) - 0.6 * (d$ord %in% "hi") + 0.15 * d$ties +
    0.4 * (d$lg %in% TRUE)
  signal[is.na(signal)] <- 0
  d$y <- signal + stats::rnorm(n) > 0.7
  d$y[sample(n, n %/% 25)] <- NA
  d
}

# The tree grown by the native fan and by the R fan, the reference, from the
# same call of growTree() and the same random numbers (for folds); `weights`
# names a column of the data.
fanBoth <- function(formula, data, weights = NULL, ...) {
  args <- list(...)
  if (!is.null(weights)) args$weights <- as.name(weights)
  call <- as.call(c(quote(growTree), formula, quote(data), args))
  set.seed(5)
  native <- eval(call)
  old <- options(zoroze.fan = "R")
  on.exit(options(old))
  set.seed(5)
  list(native = native, reference = eval(call))
}

# Two cues of equal goal: "a >= 5" takes 6 positives and no negative, "b >= 5"
# 8 positives and 2 negatives, of 20 each; the smaller exit wins the tie.
tiedExits <- function() {
  y <- rep(c(TRUE, FALSE), each = 20)
  data.frame(
    b = c(rep(10, 8), rep(0, 12), rep(10, 2), rep(0, 18)),
    a = c(rep(10, 6), rep(0, 14), rep(0, 20)),
    z = rep_len(c(3, 1, 4, 1, 5, 9, 2, 6), 40),
    y = y
  )
}

# The family grown by growTrees() natively and by its R path, the reference,
# from the same call and the same random numbers (for folds); `weights`
# names a column of the data.
familyBoth <- function(formula, data, weights = NULL, ...) {
  args <- list(...)
  if (!is.null(weights)) args$weights <- as.name(weights)
  call <- as.call(c(quote(growTrees), formula, quote(data), args))
  set.seed(5)
  native <- eval(call)
  old <- options(zoroze.family = "R")
  on.exit(options(old))
  set.seed(5)
  list(native = native, reference = eval(call))
}
