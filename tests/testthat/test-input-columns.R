# Columns as users' data bring them: 64-bit integers from databases and
# fread(), dates and date-times written as text, levels the tree never saw,
# and identifiers picked up by `.`.

# ---- 64-bit integers --------------------------------------------------------

# An integer64 vector made from its two 32-bit halves, without bit64.
int64FromHalves <- function(low, high) {
  bits <- writeBin(as.vector(rbind(as.integer(low), as.integer(high))), raw(), size = 4L,
                   endian = "little")
  structure(readBin(bits, "double", n = length(low), size = 8L, endian = "little"),
            class = "integer64")
}

test_that("integer64 values are read exactly, from their bits, up to 2^53 in size", {
  # low half, high half, value; NA_integer_ is the low pattern 0x80000000
  cases <- list(
    list(0L, 0L, 0), list(1L, 0L, 1), list(-1L, -1L, -1),
    list(NA_integer_, 0L, 2^31), list(-1L, 0L, 2^32 - 1), list(0L, 1L, 2^32),
    list(NA_integer_, -1L, -2^31), list(1L, -2L, -2^33 + 1),
    list(-1L, 2097151L, 2^53 - 1), list(0L, 2097152L, 2^53),
    list(0L, -2097152L, -2^53), list(1L, -2097152L, -2^53 + 1),
    list(0L, NA_integer_, NA_real_)  # INT64_MIN: bit64's NA
  )
  low <- vapply(cases, `[[`, 1L, 1)
  high <- vapply(cases, `[[`, 1L, 2)
  want <- vapply(cases, `[[`, 0, 3)
  expect_identical(zoroze:::integer64Values(int64FromHalves(low, high)), want)
  beyond <- list(c(1L, 2097152L), c(-1L, -2097153L), c(-1L, 2147483647L), c(1L, NA_integer_))
  for (b in beyond) {
    expect_error(zoroze:::integer64Values(int64FromHalves(c(0L, b[1]), c(0L, b[2])), "id"),
                 "variable 'id' is a 64-bit integer (integer64) with values beyond 2^53",
                 fixed = TRUE, info = paste(b, collapse = " "))
  }
})

test_that("an integer64 column grows, predicts, scores, reads and writes SQL as its numbers do", {
  skip_if_not_installed("bit64")
  d <- MASS::Pima.tr
  d$g <- bit64::as.integer64(d$glu)
  d$a <- bit64::as.integer64(d$age)
  ref <- transform(d, g = as.numeric(glu), a = as.numeric(age))
  tree <- growTree(type ~ g + a, d)
  want <- growTree(type ~ g + a, ref)
  expect_identical(describeTree(tree), describeTree(want))
  expect_identical(lapply(cues(tree), cueSplit), lapply(cues(want), cueSplit))
  expect_identical(treeSQL(tree), treeSQL(want))
  expect_match(describeTree(tree)[1], "If g >= 1[0-9][0-9]\\.5")
  te <- MASS::Pima.te
  te64 <- transform(te, g = bit64::as.integer64(glu), a = bit64::as.integer64(age))
  te <- transform(te, g = as.numeric(glu), a = as.numeric(age))
  expect_identical(predict(tree, te64), predict(want, te))
  expect_identical(predict(want, te64), predict(want, te))
  expect_identical(summary(scoreTree(tree, te64))$stats, summary(scoreTree(want, te))$stats)
  # cue(), with a number or a 64-bit integer as the threshold, and readTree()
  k <- cue("g", ">=", 143.5, 1, d)
  expect_identical(takes(k), d$glu >= 143.5)
  expect_identical(takes(cue("g", "<=", bit64::as.integer64(120), 0, d)), d$glu <= 120)
  read <- readTree("If g > 143, predict Yes. Otherwise, predict No.", d, "type")
  expect_identical(takes(cues(read)[[1]]), d$glu > 143)
  # a 0/1 response held as integer64
  expect_identical(truth(criterion(bit64::as.integer64(c(1, 0, NA)))), c(TRUE, FALSE, NA))
})

test_that("integer64 values beyond 2^53 are refused by name on every path", {
  skip_if_not_installed("bit64")
  big <- bit64::as.integer64("9007199254740993")  # 2^53 + 1
  d <- data.frame(y = rep(c(TRUE, FALSE), 10))
  d$id <- bit64::as.integer64(1:20)
  tree <- growTree(y ~ id, d)
  bad <- d
  bad$id[3] <- big
  msg <- "variable 'id' is a 64-bit integer (integer64) with values beyond 2^53"
  calls <- list(
    grow = function() growTree(y ~ id, bad),
    predict = function() predict(tree, bad),
    score = function() scoreTree(tree, bad),
    cue = function() cue("id", ">=", 3, 1, bad),
    read = function() readTree("If id >= 3, predict TRUE. Otherwise, predict FALSE.", bad, "y")
  )
  for (nm in names(calls)) expect_error(calls[[nm]](), msg, fixed = TRUE, info = nm)
})

# ---- dates and date-times as text -----------------------------------------

test_that("text for a date column is read as YYYY-MM-DD only, or refused naming the value", {
  day <- as.Date("2020-12-01") + 0:59
  d <- data.frame(dt = day, y = day >= as.Date("2021-01-01"))
  tree <- growTree(y ~ dt, d)
  expect_identical(cueSplit(cues(tree)[[1]]), as.Date("2021-01-01"))
  good <- c("2021-01-01", "2020-12-31", NA, " 2021-1-5 ")
  want <- as.Date(c("2021-01-01", "2020-12-31", NA, "2021-01-05"))
  expect_identical(predict(tree, data.frame(dt = good)), predict(tree, data.frame(dt = want)))
  expect_identical(predict(tree, data.frame(dt = factor(good))),
                   predict(tree, data.frame(dt = want)))
  # day and month swapped, other separators, a time, a day the calendar lacks
  for (bad in c("01/01/2021", "12/31/2020", "31.12.2020", "2021/01/01", "20210101",
                "2021-01-01 10:00", "2021-02-30", "", "yesterday", "0001-01-01x")) {
    msg <- sprintf("variable 'dt': cannot read '%s' as a date; write it as YYYY-MM-DD", bad)
    expect_error(predict(tree, data.frame(dt = c("2021-01-01", bad, "also bad"))), msg,
                 fixed = TRUE, info = bad)
    expect_error(cue("dt", ">=", bad, 1, d), msg, fixed = TRUE, info = bad)
  }
  expect_error(scoreTree(tree, data.frame(dt = "01/01/2021", y = TRUE)),
               "cannot read '01/01/2021' as a date", fixed = TRUE)
  expect_identical(takes(cue("dt", ">=", "2021-01-01", 1, d)), d$y)
})

test_that("text for a date-time column is read in ISO form, honouring a written zone", {
  tz <- "Europe/Berlin"
  at <- function(text, zone = tz) as.numeric(as.POSIXct(text, tz = zone))
  proto <- as.POSIXct(character(), tz = tz)
  # text, instant (seconds since 1970 UTC)
  cases <- list(
    list("2021-01-31", at("2021-01-31 00:00:00")),
    list("2021-01-31 08:00", at("2021-01-31 08:00:00")),
    list("2021-01-31T08:00:30", at("2021-01-31 08:00:30")),
    list("2021-01-31 08:00:30.25", at("2021-01-31 08:00:30") + 0.25),
    list("2021-01-31T08:00:00Z", at("2021-01-31 08:00:00", "UTC")),
    list("2021-01-31 08:00:00 UTC", at("2021-01-31 08:00:00", "UTC")),
    list("2021-01-31 08:00:00+01:00", at("2021-01-31 07:00:00", "UTC")),
    list("2021-01-31 08:00:00 +0530", at("2021-01-31 02:30:00", "UTC")),
    list("2021-01-31 08:00:00-03", at("2021-01-31 11:00:00", "UTC")),
    list("2021-01-31 08:00:00 America/New_York", at("2021-01-31 13:00:00", "UTC")),
    # the two 02:15 of the end of summer time: the offset, or the abbreviation alone, decides
    list("2021-10-31 02:15:00 CEST +0200", at("2021-10-31 00:15:00", "UTC")),
    list("2021-10-31 02:15:00 CET +0100", at("2021-10-31 01:15:00", "UTC")),
    list("2021-10-31 02:15:00 CEST", at("2021-10-31 00:15:00", "UTC")),
    list("2021-10-31 02:15:00 CET", at("2021-10-31 01:15:00", "UTC")),
    list("2021-10-31 02:15:00 XYZ +0100", at("2021-10-31 01:15:00", "UTC")),
    list(NA_character_, NA_real_)
  )
  texts <- vapply(cases, `[[`, "", 1)
  want <- vapply(cases, `[[`, 0, 2)
  expect_identical(zoroze:::parseTimeText(texts, proto, "t"), want)
  # a column in UTC reads text without a zone in UTC
  expect_identical(zoroze:::parseTimeText("2021-01-31 08:00", as.POSIXct(character(), tz = "UTC"), "t"),
                   at("2021-01-31 08:00:00", "UTC"))

  refusals <- list(
    list("01/31/2021 08:00", "as a date-time; write it as YYYY-MM-DD HH:MM:SS"),
    list("31.01.2021 08:00", "as a date-time"),
    list("2021-01-31 25:00", "as a date-time"),
    list("2021-01-31 08:61", "as a date-time"),
    list("2021-01-31 08:00:00 +25", "as a date-time"),
    list("2021-01-31 8h", "as a date-time"),
    list("2021-07-01 12:00 CET", "'CET' is not the abbreviation of the column's time zone (Europe/Berlin)"),
    list("2021-03-28 02:30:00", "the clocks of its time zone (Europe/Berlin) skip that time")
  )
  when <- as.POSIXct("2021-01-01 00:00:00", tz = tz) + 3600 * 24 * (0:199)
  d <- data.frame(t = when, y = when >= as.POSIXct("2021-04-01", tz = tz))
  tree <- growTree(y ~ t, d)
  for (r in refusals) {
    msg <- sprintf("variable 't': cannot read '%s'", r[[1]])
    for (f in list(function() predict(tree, data.frame(t = r[[1]])),
                   function() cue("t", ">=", r[[1]], 1, d))) {
      cond <- conditionOf(f())
      expect_s3_class(cond, "error")
      expect_true(startsWith(conditionMessage(cond), msg), info = r[[1]])
      expect_match(conditionMessage(cond), r[[2]], fixed = TRUE, info = r[[1]])
    }
  }
  # predictions from text agree with those from the instants
  texts <- format(when, "%Y-%m-%dT%H:%M:%S%z")
  expect_identical(predict(tree, data.frame(t = texts)), predict(tree))
  expect_identical(predict(tree, data.frame(t = format(when, tz = "UTC", usetz = TRUE))),
                   predict(tree))
  expect_identical(takes(cue("t", ">=", "2021-04-01 00:00:00+02:00", 1, d)), d$y)
})

# ---- levels the tree never saw -------------------------------------------

# The conditions of class "zoroze_new_levels" that `expr` signals, muffled,
# with its value.
newLevelWarnings <- function(expr) {
  seen <- list()
  value <- withCallingHandlers(expr, zoroze_new_levels = function(w) {
    seen[[length(seen) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = seen)
}

test_that("new levels at prediction warn once per column, naming them, and pass on", {
  d <- data.frame(f = factor(rep(c("a", "b", "c", "d"), each = 10)),
                  ch = rep(c("u", "v"), 20),
                  o = factor(rep(c("lo", "mid", "hi", "top"), 10), levels = c("lo", "mid", "hi", "top"),
                             ordered = TRUE))
  d$y <- rep(c(TRUE, FALSE), 20)
  tree <- fftree(criterion(d$y),
                 list(cue("f", "==", "a", 1, d), cue("ch", "==", "u", 0, d), cue("f", "==", "b", 1, d),
                      cue("o", ">=", "hi", 1, d), cue("o", "==", "lo", 0, d)))
  nd <- data.frame(f = factor(c("a", "z", "q", NA, "b"), levels = c("a", "b", "q", "z", "unused")),
                   ch = c("u", "new", "v", "u", NA),
                   o = factor(c("lo", "mid", "huge", NA, "top")))
  # new values as missing ones: the cases pass on to the next cue alike
  asMissing <- nd
  asMissing$f[nd$f %in% c("q", "z")] <- NA
  asMissing$ch[nd$ch == "new"] <- NA
  asMissing$o[nd$o == "huge"] <- NA
  for (run in list(function(x) predict(tree, x), function(x) predict(tree, x, type = "level"),
                   function(x) summary(scoreTree(tree, transform(x, y = TRUE)))$stats)) {
    got <- newLevelWarnings(run(nd))
    expect_identical(got$value, suppressWarnings(run(asMissing)))
    vars <- vapply(got$warnings, `[[`, "", "variable")
    expect_identical(vars, c("f", "ch", "o"))
    expect_identical(lapply(got$warnings, `[[`, "levels"), list(c("q", "z"), "new", "huge"))
    expect_identical(conditionMessage(got$warnings[[1]]), paste(
      "variable 'f' in 'newdata' has levels the tree never saw: 'q', 'z'; no cue on it takes",
      "these cases, which pass on to the next cue"))
    expect_true(all(vapply(got$warnings, inherits, NA, "warning")))
  }
  # known levels only, an unused new level, or missing values: no warning
  expect_no_warning(predict(tree, d))
  expect_no_warning(predict(tree, transform(d[1:3, ], f = factor(f, levels = c("a", "b", "zz")))))
  expect_no_warning(predict(tree, transform(d[1:3, ], f = NA, ch = NA_character_)))
  # many new levels are listed shortened
  many <- data.frame(f = sprintf("id%02d", 1:30), ch = "u", o = "lo")
  w <- newLevelWarnings(predict(tree, many))$warnings
  expect_length(w, 1L)
  expect_length(w[[1]]$levels, 30L)
  expect_match(conditionMessage(w[[1]]), "'id01', 'id02', 'id03', 'id04', 'id05' and 25 more;",
               fixed = TRUE)
  # a grown tree and a read one know their training levels too
  grown <- growTree(y ~ ch, transform(d, y = ch == "u"))
  read <- readTree(describeTree(grown), transform(d, y = ch == "u"), "y")
  for (t in list(grown, read)) {
    w <- newLevelWarnings(predict(t, data.frame(ch = c("u", "w"))))$warnings
    expect_identical(lapply(w, `[[`, "levels"), list("w"))
  }
  # other warnings are not caught along with them
  expect_warning(suppressWarnings(predict(tree, nd), classes = "zoroze_new_levels"), NA)
})

# ---- identifiers among the predictors -------------------------------------

test_that("a categorical predictor with nearly as many values as cases is warned about", {
  idOf <- function(n, k = n) sprintf("c%04d", rep_len(seq_len(k), n))
  y <- function(n) rep(c(TRUE, FALSE), length.out = n)
  # a column (with n cases), and whether it looks like an identifier
  cases <- list(
    "one per case" = list(idOf(200), TRUE),
    "a 1000-level factor" = list(factor(idOf(1000)), TRUE),
    "just over half" = list(idOf(40, 21), TRUE),
    "just half" = list(idOf(40, 20), FALSE),
    "fewer than 20 values" = list(idOf(19), FALSE),
    "many levels, few used" = list(factor(idOf(200, 5), levels = idOf(1000)), FALSE),
    "numbers" = list(seq_len(200), FALSE),
    "an ordered factor" = list(factor(idOf(200), ordered = TRUE), FALSE),
    "missing values do not count" = list(c(idOf(30), rep(NA, 70)), TRUE),
    # a factor's levels bound its distinct values: at the edge it is looked at
    "a factor just over half" = list(factor(idOf(40, 21)), TRUE),
    "a factor just half" = list(factor(idOf(40, 20)), FALSE),
    "a factor's missing values do not count" = list(factor(c(idOf(30), rep(NA, 70))), TRUE)
  )
  for (nm in names(cases)) {
    x <- cases[[nm]][[1]]
    d <- data.frame(id = x, z = seq_along(x) %% 7, y = y(length(x)))
    seen <- list()
    withCallingHandlers(growTree(y ~ ., d), zoroze_id_like = function(w) {
      seen[[length(seen) + 1L]] <<- w
      invokeRestart("muffleWarning")
    })
    expect_identical(length(seen), as.integer(cases[[nm]][[2]]), info = nm)
    if (length(seen)) expect_identical(seen[[1]]$variables, "id", info = nm)
  }
  # cases of unknown class do not count: 30 values among 30 known cases
  d <- data.frame(id = c(idOf(30), idOf(70, 5)), y = c(y(30), rep(NA, 70)))
  expect_warning(growTree(y ~ id, d), class = "zoroze_id_like")
  d <- data.frame(id = idOf(100), code = factor(idOf(100, 60)), `odd name` = idOf(100),
                  z = 1:100, y = y(100), check.names = FALSE)
  w <- expect_warning(growTree(y ~ ., d), class = "zoroze_id_like")
  expect_identical(w$variables, c("id", "code", "odd name"))
  expect_match(conditionMessage(w), paste0(
    "the predictors 'id' (100 values among 100 cases), 'code' (60 values among 100 cases), ",
    "'odd name' (100 values among 100 cases) have nearly as many distinct values as cases"),
    fixed = TRUE)
  expect_match(conditionMessage(w), "remove it from the formula (e.g. y ~ . - id - code - `odd name`)",
               fixed = TRUE)
  expect_warning(growTrees(y ~ id + z, d), class = "zoroze_id_like")
  expect_no_warning(growTree(y ~ z, d))
})

test_that("an integer64 column reads zero rows of new data as zero rows", {
  skip_if_not_installed("bit64")
  d <- data.frame(x = bit64::as.integer64(1:40), y = rep(c(TRUE, FALSE), each = 20))
  tree <- growTree(y ~ x, d, algorithm = "static")
  expect_identical(predict(tree, d[0, , drop = FALSE]), factor(character(), levels = c("FALSE", "TRUE")))
})
