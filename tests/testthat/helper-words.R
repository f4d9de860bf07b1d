# A small data set with a column of every kind a cue reads, awkward names
# (a space, a double quote, a name that starts another) and a class label
# with a single quote.
mixedData <- function(n = 90) {
  set.seed(7)
  x <- round(stats::rnorm(n, 50, 10), 1)
  x[c(3, 30, 60)] <- NA
  g <- sample(c("rd", "fd", "no", NA), n, replace = TRUE)
  d <- data.frame(
    `blood pressure` = x,
    blood = round(stats::runif(n, 0, 10)),
    `say "hi"` = sample(c("o'clock", "noon", "dusk"), n, replace = TRUE),
    thal = factor(g, levels = c("rd", "fd", "no", NA), exclude = NULL),
    stage = factor(sample(c("low", "mid", "high"), n, replace = TRUE),
                   levels = c("low", "mid", "high"), ordered = TRUE),
    flag = sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.45, 0.45, 0.1)),
    day = as.Date("2021-03-01") + sample(0:60, n, replace = TRUE),
    at = as.POSIXct("2021-03-28 00:00:00", tz = "Europe/Berlin") + sample(0:20, n, TRUE) * 1800,
    check.names = FALSE, stringsAsFactors = FALSE
  )
  score <- x / 10 + (g %in% c("rd", NA)) * 2 + d$flag %in% TRUE - (d$stage == "low") +
    stats::rnorm(n)
  d$outcome <- factor(ifelse(!is.na(score) & score > 6.5, "it's bad", "fine"),
                      levels = c("fine", "it's bad"))
  d
}

# A tree with a cue of every kind on mixedData().
mixedTree <- function(d = mixedData()) {
  fftree(criterion(d$outcome, "it's bad", "outcome"), list(
    cue("thal", "==", c("rd", NA), 1, d),
    cue("blood pressure", ">=", 61.5, 1, d),
    cue("stage", "<=", "low", 0, d),
    cue("flag", "==", TRUE, 1, d),
    cue("say \"hi\"", "==", c("o'clock", "dusk"), 0, d),
    cue("day", ">=", as.Date("2021-04-20"), 1, d),
    cue("at", "<=", as.POSIXct("2021-03-28 03:30:00", tz = "Europe/Berlin"), 0, d),
    cue("blood", "<=", Inf, 1, d)
  ))
}
