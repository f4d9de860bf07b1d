cueSlots <- c("name", "test", "split", "pred", "label", "kind", "proto", "predicts")

expectSameCues <- function(actual, expected, info) {
  a <- cues(actual)
  e <- cues(expected)
  expect_identical(length(a), length(e), info = info)
  for (i in seq_along(e)) {
    for (s in cueSlots) {
      expect_identical(methods::slot(a[[i]], s), methods::slot(e[[i]], s),
                       info = sprintf("%s, cue %d, slot %s", info, i, s))
    }
  }
  expect_identical(actual@criterion, expected@criterion, info = info)
}

# Trees on every kind of variable, with the data they were made on.
roundTripCases <- function() {
  d <- mixedData()
  p <- MASS::Pima.tr
  p$when <- as.Date("2020-01-01") + round(p$glu)
  p$stage <- cut(p$age, c(0, 25, 35, 50, 100), labels = c("young", "mid", "older", "old"),
                 ordered_result = TRUE)
  p$band <- factor(as.character(cut(p$glu, 6, labels = letters[1:6])))
  p$many <- p$npreg > 3
  p$`age group` <- p$age %/% 10
  fall <- data.frame(t = as.POSIXct("2021-10-31 00:00:00", tz = "Europe/Berlin") + (0:11) * 1800,
                     y = rep(c(TRUE, FALSE), 6))
  flat <- data.frame(x = rep(1, 20), y = rep(c(TRUE, FALSE, FALSE, FALSE), 5))
  numbers <- data.frame(x = c(0.1, 0.2, 0.30000000000000004, -1e-300, 5e20, 7), y = c(TRUE, FALSE))
  # levels and classes as files hold them: with spaces at an end, empty,
  # with commas or "or", in braces; a name that starts with a space
  lv <- c("a, b", "a", "b", " c", "c ", "", "{d}", "e or f", "e")
  odd <- data.frame(g = factor(rep(lv, 4), levels = lv), h = rep(lv, 4), ` n` = 1:36,
                    y = factor(rep(c(" >50K", "<=50K "), 18)), check.names = FALSE)
  labelCues <- c(lapply(lv, function(l) cue("g", "==", l, 1, odd)),
                 list(cue("h", "==", c("a, b", "a"), 0, odd), cue("h", "==", c("", " c", "e or f"), 1, odd),
                      cue(" n", ">=", 30, 1, odd)))
  # classes that hold what ends a sentence
  said <- odd
  said$y <- factor(rep(c("yes, if asked", "no. Otherwise"), 18))
  foretold <- odd
  foretold$y <- factor(rep(c("we predict rain", "dry"), 18))
  # fractions of a second finer than the microseconds format() writes
  stamps <- data.frame(t = as.POSIXct("2023-05-01 10:00:00", tz = "UTC") + c(168.0415263, 867.9194877,
                                                                               0.5, 1e-6, 2.1006738),
                       y = c(TRUE, FALSE, TRUE, FALSE, TRUE))
  stamps$day <- as.Date("2023-05-01") + c(0.25, 1, 2.5, 3, 4.75)
  # levels that a bare word would let run into the next sentence or level,
  # and the text "NA" beside the missing level
  misread <- c("a. If b", "c; Otherwise d", "p or", "a", "or q", "NA", NA, "x\nIf y")
  worded <- data.frame(g = factor(rep(misread, 3), levels = misread, exclude = NULL),
                       y = rep(c(TRUE, FALSE, TRUE), 8))
  worded$`p. If q` <- seq_len(nrow(worded))
  # the repeated hour of a clock change, whose zone abbreviation CET is
  # also a zone's name
  repeated <- data.frame(t = as.POSIXct("2021-10-31 01:00:00", tz = "Europe/Berlin") + 0:12 * 900,
                         y = c(rep(TRUE, 10), rep(FALSE, 3)))
  list(
    numeric = list(growTree(type ~ ., MASS::Pima.tr), MASS::Pima.tr, "type"),
    `levels a bare word would misread` = list(fftree(criterion(worded$y), list(
      cue("g", "==", c("p or", "a"), 1, worded), cue("g", "==", "a. If b", 0, worded),
      cue("g", "==", NA, 1, worded), cue("g", "==", "NA", 0, worded),
      cue("g", "==", c("c; Otherwise d", "or q"), 1, worded), cue("g", "==", "x\nIf y", 0, worded),
      cue("p. If q", ">=", 20, 1, worded))),
      worded, "y"),
    `the repeated hour, in CET` = list(fftree(criterion(repeated$y), list(
      cue("t", "<=", repeated$t[10], 1, repeated), cue("t", ">=", repeated$t[6], 0, repeated))),
      repeated, "y"),
    `thresholds one double past a short number` = list(fftree(criterion(numbers$y), list(
      cue("x", ">=", 30.000000000000004, 1, numbers), cue("x", "<=", 4.999999999999999, 0, numbers),
      cue("x", ">=", 0.30000000000000004, 1, numbers))), numbers, "y"),
    `numeric, awkward numbers` = list(fftree(criterion(numbers$y), list(
      cue("x", "<=", 0.1 + 0.2, 1, numbers), cue("x", ">=", 5e20, 0, numbers),
      cue("x", "<=", -1e-300, 1, numbers))), numbers, "y"),
    date = list(growTree(type ~ when, p), p, "type"),
    ordered = list(growTree(type ~ stage + bmi, p, maxCues = 3), p, "type"),
    `factor with level sets` = list(growTree(type ~ band, p, maxCues = 3), p, "type"),
    logical = list(growTree(type ~ many + glu, p), p, "type"),
    `a name that starts another` = list(growTree(type ~ `age group` + age, p), p, "type"),
    `every kind, by hand` = list(mixedTree(d), d, "outcome"),
    `ordered and NA levels by hand` = list(fftree(criterion(d$outcome, "it's bad", "outcome"), list(
      cue("stage", "==", "mid", 1, d), cue("stage", "==", c("low", "high"), 0, d),
      cue("stage", ">=", "high", 1, d), cue("thal", "==", NA, 1, d))), d, "outcome"),
    `the second hour of a clock change` = list(fftree(criterion(fall$y), list(
      cue("t", ">=", fall$t[6], 1, fall))), fall, "y"),
    `always the positive class` = list(growTree(y ~ x, flat, positive = "FALSE"), flat, "y"),
    `always the negative class` = list(growTree(y ~ x, flat), flat, "y"),
    `awkward labels and names` = list(fftree(criterion(odd$y, " >50K", "y"), labelCues), odd, "y"),
    `a class with a space at an end` = list(fftree(criterion(odd$y, "<=50K ", "y")), odd, "y"),
    `classes that hold the end of a sentence` = list(fftree(criterion(said$y, "yes, if asked", "y"), list(
      cue(" n", ">=", 30, 1, said), cue(" n", "<=", 5, 0, said))), said, "y"),
    `a class that holds "predict"` = list(fftree(criterion(foretold$y, "we predict rain", "y"), list(
      cue(" n", ">=", 30, 1, foretold), cue("g", "==", "a", 0, foretold))), foretold, "y"),
    `fractions of a second` = list(fftree(criterion(stamps$y), lapply(seq_len(nrow(stamps)), function(i) {
      cue("t", if (i %% 2) "<=" else ">=", stamps$t[i], i %% 2, stamps)
    })), stamps, "y"),
    `fractions of a day` = list(fftree(criterion(stamps$y), list(
      cue("day", "<=", stamps$day[1], 1, stamps), cue("day", ">=", stamps$day[5], 0, stamps),
      cue("day", "<=", stamps$day[3], 1, stamps))), stamps, "y")
  )
}

test_that("readTree reads describeTree's words back to the same cues", {
  cases <- roundTripCases()
  expect_identical(describeTree(cases[["always the positive class"]][[1]]),
                   "Always predict FALSE.")
  # the same words: the positive class differs
  expect_identical(describeTree(cases[["always the negative class"]][[1]]), "Always predict FALSE.")
  expect_identical(cues(cases[["always the negative class"]][[1]])[[1]]@kind, "constant")
  expect_true(any(vapply(cues(cases[["factor with level sets"]][[1]]),
                         function(k) length(k@label) > 1L, logical(1))))
  for (name in names(cases)) {
    tree <- cases[[name]][[1]]
    words <- describeTree(tree)
    back <- readTree(words, cases[[name]][[2]], cases[[name]][[3]], positive = tree@criterion@positive)
    expectSameCues(back, tree, name)
    # the same from one string
    expectSameCues(readTree(paste(words, collapse = " "), cases[[name]][[2]], cases[[name]][[3]],
                            positive = tree@criterion@positive), tree, paste(name, "(one string)"))
  }
})

test_that("describeTree writes what would be misread so that it reads back", {
  cases <- roundTripCases()
  words <- function(name) describeTree(cases[[name]][[1]])
  expect_identical(words("levels a bare word would misread"), c(
    "If g is \"p or\" or a, predict TRUE.", "If g == \"a. If b\", predict FALSE.",
    "If g == NA, predict TRUE.", "If g == \"NA\", predict FALSE.",
    "If g is \"c; Otherwise d\" or \"or q\", predict TRUE.", "If g == \"x\nIf y\", predict FALSE.",
    "If `p. If q` >= 20, predict TRUE.", "Otherwise, predict FALSE."))
  # the second 02:15 is CET, one hour after the first (CEST): ten cases
  expect_identical(words("the repeated hour, in CET"), c(
    "If t <= 2021-10-31 02:15:00 CET +0100, predict TRUE.",
    "If t >= 2021-10-31 02:15:00 CEST +0200, predict FALSE.", "Otherwise, predict TRUE."))
  expect_identical(sum(takes(cues(cases[["the repeated hour, in CET"]][[1]])[[1]])), 10L)
  # the strict test on the shorter number takes the same cases, for any value
  expect_identical(words("thresholds one double past a short number"), c(
    "If x > 30, predict TRUE.", "If x < 5, predict FALSE.", "If x > 0.3, predict TRUE.",
    "Otherwise, predict FALSE."))
  expect_identical(describeTree(readTree("If age > 30, predict Yes. Otherwise, predict No.",
                                         MASS::Pima.tr, "type"))[1], "If age > 30, predict Yes.")
})

test_that("date-times read back at the instant their offset or abbreviation says", {
  d <- data.frame(t = as.POSIXct("2021-10-31 01:00:00", tz = "Europe/Berlin") + 0:12 * 900,
                  y = rep(c(TRUE, FALSE), length.out = 13))
  cet <- as.numeric(as.POSIXct("2021-10-31 01:15:00", tz = "UTC"))
  cest <- cet - 3600
  read <- function(text) {
    tree <- readTree(sprintf("If t <= %s, predict TRUE. Otherwise, predict FALSE.", text), d, "y")
    as.numeric(cueSplit(cues(tree)[[1]]))
  }
  cases <- list(
    list("2021-10-31 02:15:00 CET +0100", cet), list("2021-10-31 02:15:00 CEST +0200", cest),
    list("2021-10-31 02:15:00 +01:00", cet), list("2021-10-31 02:15:00+0100", cet),
    list("2021-10-31 02:15:00 +01", cet), list("2021-10-31 01:15:00Z", cet),
    list("2021-10-31T00:15:00Z", cest), list("2021-10-31 01:15:00 UTC", cet),
    list("2021-10-31 02:15:00 CET", cet), list("2021-10-31 02:15:00 CEST", cest),
    list("2021-10-31 02:15:00 Europe/London", cet + 3600), list("2021-10-31 02:15:00.5 CET +0100", cet + 0.5)
  )
  for (k in cases) expect_identical(read(k[[1]]), k[[2]], info = k[[1]])
  # a zone beside an offset must agree with it
  expect_identical(read("2021-10-31 01:15:00 UTC +0000"), cet)
  expect_identical(read("2021-10-31 02:15:00 Etc/GMT-1 +0100"), cet)
  for (k in list(c("2021-10-31 02:15:00 CEST +0100", "CET"), c("2021-10-31 02:15:00 UTC +0100", "CET"))) {
    zone <- sub("^\\S+ \\S+ (\\S+).*", "\\1", k[1])
    expect_error(read(k[1]), sprintf("'%s' is not the time zone of the column (Europe/Berlin) at %s: it is %s there",
                                     zone, k[1], k[2]), fixed = TRUE, info = k[1])
  }
})

test_that("date-times in zones that abbreviate by their offset, with fractions or offsets of seconds, read back exactly", {
  # zone, clock time, the words of the threshold
  cases <- list(
    list("Asia/Dubai", "2021-06-01 17:00:00", "2021-06-01 17:00:00 +0400"),
    list("Australia/Lord_Howe", "2021-06-01 17:00:00", "2021-06-01 17:00:00 +1030"),
    list("Australia/Lord_Howe", "2021-12-01 17:00:00", "2021-12-01 17:00:00 +1100"),
    list("America/Sao_Paulo", "2021-06-01 17:00:00", "2021-06-01 17:00:00 -0300"),
    list("Pacific/Chatham", "2021-06-01 17:00:00", "2021-06-01 17:00:00 +1245"),
    list("Asia/Dubai", "2021-06-01 00:00:03.123", "2021-06-01 00:00:03.123 +0400"),
    list("Europe/Berlin", "2021-06-01 00:00:03.123", "2021-06-01 00:00:03.123 CEST +0200"),
    list("UTC", "2021-06-01 00:00:03.123", "2021-06-01 00:00:03.123 UTC"),
    # local mean time, whose offset has seconds that %z leaves out
    list("Europe/Amsterdam", "1890-06-01 12:00:00", "1890-06-01 12:00:00 AMT +00:19:32"),
    list("Asia/Kolkata", "1890-06-01 12:00:00", "1890-06-01 12:00:00 MMT +05:21:10")
  )
  for (k in cases) {
    at <- as.POSIXct(k[[2]], tz = k[[1]], format = "%Y-%m-%d %H:%M:%OS")
    d <- data.frame(t = at + c(-2, -1, 0, 1, 2), y = c(TRUE, TRUE, TRUE, FALSE, FALSE))
    for (test in c("<=", ">=")) {
      tree <- fftree(criterion(d$y), list(cue("t", test, d$t[3], 1, d)))
      words <- describeTree(tree)
      expect_identical(words[1], sprintf("If t %s %s, predict TRUE.", test, k[[3]]), info = k[[1]])
      back <- readTree(words, d, "y")
      expect_identical(cueSplit(cues(back)[[1]]), cueSplit(cues(tree)[[1]]), info = words[1])
      # one step of the double later is another threshold, written otherwise
      later <- fftree(criterion(d$y), list(cue("t", test, nextDouble(as.numeric(d$t[3]), TRUE), 1, d)))
      expect_false(identical(describeTree(later), words), info = words[1])
    }
  }
  # the words of earlier versions, the abbreviation beside the offset, read too
  d <- data.frame(t = as.POSIXct("2021-06-01 17:00:00", tz = "Asia/Dubai") + 0:3, y = c(TRUE, FALSE))
  tree <- readTree("If t >= 2021-06-01 17:00:01 +04 +0400, predict TRUE. Otherwise, predict FALSE.", d, "y")
  expect_identical(as.numeric(cueSplit(cues(tree)[[1]])), as.numeric(d$t[2]))
  expect_error(readTree("If t >= 2021-06-01 17:00:01 +05 +0400, predict TRUE. Otherwise, predict FALSE.",
                        d, "y"), "'+05' is not the time zone of the column (Asia/Dubai)", fixed = TRUE)
})

test_that("readTree says what is wrong and gives a fix that reads", {
  d <- MASS::Pima.tr
  cases <- list(
    c("if glu >= 123.5, then predict Yes. Otherwise, predict No.", "if glu >= 123.5, then predict Yes.",
      "\"then\" is not read before \"predict\": write ", "if glu >= 123.5, predict Yes."),
    c("If glu >= 123.5 then predict Yes. Otherwise, predict No.", "If glu >= 123.5 then predict Yes.",
      "\"then\" is not read before \"predict\": write ", "If glu >= 123.5, predict Yes."),
    c("If glu >= 123.5 predict Yes otherwise predict No", "If glu >= 123.5 predict Yes otherwise predict No",
      "it holds more than one sentence; end each with a period: ",
      "If glu >= 123.5, predict Yes. Otherwise, predict No."),
    c("If glu >= 123.5, predict Yes if age >= 30 predict Yes otherwise predict No.",
      "If glu >= 123.5, predict Yes if age >= 30 predict Yes otherwise predict No.",
      "it holds more than one sentence; end each with a period: ",
      "If glu >= 123.5, predict Yes. If age >= 30, predict Yes. Otherwise, predict No.")
  )
  for (k in cases) {
    expect_error(readTree(k[1], d, "type"),
                 sprintf("cannot read \"%s\": %s\"%s\"", k[2], k[3], k[4]), fixed = TRUE, info = k[1])
    fixed <- sub(k[2], k[4], k[1], fixed = TRUE)
    expect_s4_class(readTree(fixed, d, "type"), "fftree")
  }
  # a class that merely holds a keyword is no run-on sentence
  said <- data.frame(x = 1:4, y = c("yes if asked", "no"))
  expect_s4_class(readTree("If x >= 3, predict yes if asked. Otherwise, predict no.", said, "y",
                           positive = "yes if asked"), "fftree")
})

test_that("print and summary cut a long set of levels, describeTree writes it whole", {
  d <- data.frame(id = sprintf("id%04d", 1:1000), y = rep(c(TRUE, FALSE), 500))
  tree <- fftree(criterion(d$y), list(cue("id", "==", d$id[d$y], 1, d)))
  expect_snapshot({
    tree
    cues(tree)[[1]]
    summary(tree)$levels$cue
  })
  words <- describeTree(tree)
  expect_identical(words[1], sprintf("If id is %s, predict TRUE.", paste(d$id[d$y], collapse = " or ")))
  expectSameCues(readTree(words, d, "y"), tree, "a long set")
  # a level not there is told with the first levels only
  expect_error(readTree("If id == zz, predict TRUE. Otherwise, predict FALSE.", d, "y"),
               "'zz' is not a level of 'id' (levels: id0001, id0002, id0003, id0004, id0005, id0006, id0007, id0008, id0009, id0010, id0011, id0012, id0013, id0014, id0015, id0016, id0017, id0018, id0019, id0020, ... (+980 more))",
               fixed = TRUE)
})

test_that("describeTree says what show() prints, with periods", {
  tree <- mixedTree()
  words <- describeTree(tree)
  expect_true(all(endsWith(words, ".")))
  out <- capture.output(show(tree))
  for (w in words) expect_true(any(grepl(sub("\\.$", "", w), out, fixed = TRUE)), info = w)
  expect_snapshot({
    writeLines(describeTree(growTree(type ~ ., MASS::Pima.tr, algorithm = "dynamic")))
    writeLines(describeTree(tree))
    writeLines(describeTree(fftree(criterion(MASS::Pima.tr$type, "Yes", "type"))))
  })
  expect_error(describeTree(cues(tree)[[1]]), "'tree' must be an fftree")
})

test_that("readTree takes the forms people write", {
  d <- mixedData()
  crit <- criterion(d$outcome, "it's bad", "outcome")
  want <- fftree(crit, list(cue("thal", "==", c("rd", "fd"), 1, d),
                            cue("blood pressure", ">=", 61.5, 0, d)))
  forms <- c(
    "If thal is rd or fd, predict it's bad. If blood pressure >= 61.5, predict fine. Otherwise, predict it's bad.",
    "if thal = {rd,fd} predict IT'S BAD; IF `blood pressure`   >=61.5 ,  PREDICT fine; otherwise predict it's bad",
    "If thal == {fd, rd}, predict it's bad\nIf blood pressure >= 6.15e1, predict fine\nOtherwise predict it's bad.",
    "If thal is 'rd' or \"fd\", predict \"it's bad\".  If blood pressure >= 61.50, predict fine. Otherwise, predict it's bad",
    "If thal is rd or fd, predict it's bad, if blood pressure >= 61.5, predict fine, otherwise predict it's bad"
  )
  for (f in forms) expectSameCues(readTree(f, d, "outcome", "it's bad"), want, f)
  # names and levels in another case name the one variable or level meant
  shouted <- "IF THAL IS RD OR FD, PREDICT IT'S BAD. IF BLOOD PRESSURE >= 61.5, PREDICT FINE. OTHERWISE, PREDICT IT'S BAD."
  expectSameCues(readTree(shouted, d, "outcome", "it's bad"), want, shouted)
  expectSameCues(readTree("If `Blood Pressure` >= 61.5, predict fine. Otherwise, predict it's bad.",
                          d, "outcome", "it's bad"),
                 fftree(crit, list(cue("blood pressure", ">=", 61.5, 0, d))), "backticks")
  lower <- readTree("If stage >= MID, predict fine. If flag == true, predict fine. If say \"hi\" is NOON, predict fine. Otherwise, predict it's bad.",
                    d, "outcome", "it's bad")
  expectSameCues(lower, fftree(crit, list(cue("stage", ">=", "mid", 0, d), cue("flag", "==", TRUE, 0, d),
                                          cue("say \"hi\"", "==", "noon", 0, d))), "levels")
  # the one written as it stands comes first; two that differ only in case
  # from what is written are refused
  twins <- data.frame(gg = 1:6, GG = 6:1, g = c("ab", "AB", "b", "ab", "AB", "b"), y = c(TRUE, FALSE))
  exact <- readTree("If GG >= 5, predict TRUE. If g == AB, predict FALSE. Otherwise, predict TRUE.", twins, "y")
  expect_identical(vapply(cues(exact), cueName, ""), c("GG", "g"))
  expect_identical(cueSplit(cues(exact)[[2]]), "AB")
  expect_identical(cueName(cues(readTree("If G == B, predict FALSE. Otherwise, predict TRUE.", twins, "y"))[[1]]), "g")
  expect_error(readTree("If Gg >= 5, predict TRUE. Otherwise, predict FALSE.", twins, "y"),
               "cannot read \"If Gg >= 5, predict TRUE.\": variable 'Gg' is not in 'data' (ignoring case it could be 'gg' or 'GG')",
               fixed = TRUE)
  expect_error(readTree("If `gG` >= 5, predict TRUE. Otherwise, predict FALSE.", twins, "y"),
               "variable 'gG' is not in 'data' (ignoring case it could be 'gg' or 'GG')", fixed = TRUE)
  expect_error(readTree("If g == Ab, predict FALSE. Otherwise, predict TRUE.", twins, "y"),
               "'Ab' names several levels of 'g'", fixed = TRUE)
  expectSameCues(readTree(c("If thal is rd or fd, predict it's bad", "",
                            "If blood pressure >= 61.5, predict fine.",
                            "Otherwise, predict it's bad."), d, "outcome", "it's bad"), want, "vector")
})

test_that("strict tests take exactly the cases the sentence says", {
  d <- data.frame(x = c(4.999999999999999, 5, 5.000000000000001, 6, NA),
                  day = as.Date("2020-01-01") + c(0, 1, 2, 3, NA),
                  stage = factor(c("a", "b", "c", "b", NA), ordered = TRUE),
                  y = c(TRUE, FALSE, TRUE, FALSE, TRUE))
  cases <- list(
    list("x > 5", d$x > 5), list("x < 5", d$x < 5), list("x > -Inf", d$x > -Inf),
    list("day > 2020-01-02", d$day > as.Date("2020-01-02")),
    list("day < 2020-01-02", d$day < as.Date("2020-01-02")),
    list("stage > a", d$stage > "a"), list("stage < c", d$stage < "c")
  )
  for (k in cases) {
    tree <- readTree(sprintf("If %s, predict TRUE. Otherwise, predict FALSE.", k[[1]]), d, "y")
    expect_identical(takes(cues(tree)[[1]]), k[[2]] %in% TRUE, info = k[[1]])
    expect_true(cueTest(cues(tree)[[1]]) %in% c("<=", ">="), info = k[[1]])
  }
  # on new data too, for numbers
  tree <- readTree("If x > 5, predict TRUE. Otherwise, predict FALSE.", d, "y")
  new <- data.frame(x = c(5, 5 + 1e-15, 5.5, 5.000000000000001))
  expect_identical(predict(tree, new, type = "level"), c(0L, 1L, 1L, 1L))
  expect_identical(cueSplit(cues(readTree("If day > 2020-01-02, predict TRUE. Otherwise, predict FALSE.",
                                          d, "y"))[[1]]), as.Date("2020-01-03"))
})

test_that("readTree refuses what it cannot read, quoting the sentence", {
  d <- mixedData()
  d$fraction <- d$day + 0.5
  refuse <- function(text, sentence, reason) {
    expect_error(readTree(text, d, "outcome"), sprintf("cannot read \"%s\": %s", sentence, reason),
                 fixed = TRUE)
  }
  ok <- "Otherwise, predict fine."
  cases <- list(
    c("If blood pressure, predict fine.", "no variable and test"),
    c("When blood pressure >= 5, predict fine.", "a sentence must be \"If <variable>"),
    c("If glucose >= 5, predict fine.", "variable 'glucose' is not in 'data'"),
    c("If `blood` pressure >= 5, predict fine.", "no test (>=, >, <=, <, =, == or is) after 'blood'"),
    c("If blood pressure >= high, predict fine.", "'high' is not a number"),
    c("If blood pressure != 5, predict fine.", "'!=' is not a test a cue makes"),
    c("If blood >= 5 and blood <= 7, predict fine.", "'5 and blood <= 7' is not a number"),
    c("If blood pressure is 1 or 2, predict fine.", "'blood pressure' is a numeric variable: it takes one value, not a set"),
    c("If thal = xx, predict fine.", "'xx' is not a level of 'thal' (levels: rd, fd, no, NA)"),
    c("If thal is rd or xx, predict fine.", "'xx' is not a level of 'thal'"),
    c("If say \"hi\" == NA, predict fine.", "'NA' is not a level of 'say \"hi\"'"),
    c("If thal <= rd, predict fine.", "the test '<=' is not allowed on the factor variable 'thal'"),
    c("If flag > FALSE, predict fine.", "the test '>' is not allowed on the logical variable 'flag'"),
    c("If say \"hi\" >= noon, predict fine.", "the test '>=' is not allowed on the character variable 'say \"hi\"'"),
    c("If stage < low, predict fine.", "no level of 'stage' is below 'low'"),
    c("If stage >= {low, mid}, predict fine.", "the test '>=' on 'stage' takes one level, not a set"),
    c("If day >= 2021-13-45, predict fine.", "'2021-13-45' is not a date"),
    c("If day >= soon, predict fine.", "'soon' is not a date such as 2020-01-31"),
    c("If at >= 2021-03-28 03:00:00 PST, predict fine.", "'PST' is not the time zone of the column"),
    c("If fraction > 2021-03-05, predict fine.", "'fraction' holds fractions of a day"),
    c("If blood > Inf, predict fine.", "'blood > Inf' takes no case"),
    c("If blood >= 5, predict maybe.", "'maybe' is not a class of 'outcome' (it's bad or fine)")
  )
  for (k in cases) refuse(paste(k[1], ok), k[1], k[2])
  refuse("If blood >= 5, predict fine.", "If blood >= 5, predict fine.",
         "the last sentence must be \"Otherwise, predict it's bad\"")
  refuse("If blood >= 5, predict fine. Otherwise, predict fine.", "Otherwise, predict fine.",
         "the last cue predicts fine, so the cases no cue takes are predicted it's bad")
  refuse("Otherwise, predict fine. If blood >= 5, predict fine.", "Otherwise, predict fine.",
         "\"Otherwise\" must be the last sentence")
  refuse("Always predict fine. Otherwise, predict fine.", "Always predict fine.",
         "\"Always predict ...\" must be the only sentence of a tree")
  refuse("Otherwise, predict fine.", "Otherwise, predict fine.",
         "a tree without cues predicts it's bad; write \"Always predict fine\"")
  expect_error(readTree("Always predict fine", d, "result"), "the response 'result' is not in 'data'")
  expect_error(readTree(" ", d, "outcome"), "'text' holds no sentence")
})

test_that("as.data.frame gives one row per cue with its counts", {
  # y:  T T T F F F F NA ; cue 1 takes cases 1, 2, 4 (exit 1); cue 2 takes 5, 6, 8 (exit 0)
  d <- data.frame(a = c(1, 1, 0, 1, 0, 0, 0, 0), b = c(0, 0, 0, 0, 1, 1, 0, 1),
                  g = factor(c("u", "u", "v", "v", "w", "w", "w", "w")),
                  y = c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, NA))
  tree <- fftree(criterion(d$y), list(cue("a", ">=", 1, 1, d), cue("b", ">=", 1, 0, d),
                                      cue("g", "==", c("w", "v"), 1, d)))
  # cue 3 takes case 3 (v) and 7 (w); case 8, of unknown class, is in no count
  expect_identical(as.data.frame(tree), data.frame(
    level = 1:3, variable = c("a", "b", "g"), test = c(">=", ">=", "=="),
    threshold = c(1, 1, NA), levels = c(NA, NA, "v, w"), exit = c("TRUE", "FALSE", "TRUE"),
    cases = c(3L, 2L, 2L), hi = c(2, 0, 1), fa = c(1, 0, 1), mi = c(0, 0, 0), cr = c(0, 2, 0),
    stringsAsFactors = FALSE
  ))
  m <- as.data.frame(mixedTree())
  expect_identical(m$levels[m$variable %in% c("thal", "stage")], c("rd, NA", "low"))
  expect_identical(m$threshold[m$variable == "day"], as.numeric(as.Date("2021-04-20")))
  expect_identical(sum(m$cases), sum(exitLevel(mixedTree()) > 0))
  for (name in c("always the positive class", "always the negative class")) {
    empty <- as.data.frame(roundTripCases()[[name]][[1]])
    expect_identical(nrow(empty), 0L, info = name)
    expect_identical(names(empty), names(m), info = name)
  }
})
