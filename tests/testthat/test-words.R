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
  # fractions of a second finer than the microseconds format() writes
  stamps <- data.frame(t = as.POSIXct("2023-05-01 10:00:00", tz = "UTC") + c(168.0415263, 867.9194877,
                                                                               0.5, 1e-6, 2.1006738),
                       y = c(TRUE, FALSE, TRUE, FALSE, TRUE))
  stamps$day <- as.Date("2023-05-01") + c(0.25, 1, 2.5, 3, 4.75)
  list(
    numeric = list(growTree(type ~ ., MASS::Pima.tr), MASS::Pima.tr, "type"),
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
  # cue 3 takes case 3 (v) and 7 (w)
  expect_identical(as.data.frame(tree), data.frame(
    level = 1:3, variable = c("a", "b", "g"), test = c(">=", ">=", "=="),
    threshold = c(1, 1, NA), levels = c(NA, NA, "v, w"), exit = c("TRUE", "FALSE", "TRUE"),
    cases = c(3L, 3L, 2L), hi = c(2, 0, 1), fa = c(1, 0, 1), mi = c(0, 0, 0), cr = c(0, 2, 0),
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
