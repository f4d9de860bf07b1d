# Growing from a database table against growing from the same data frame.

# Cases with a column of each kind, missing values, awkward names (a space,
# a double quote, SQL keywords) and a rare positive class.
tableCases <- function(n = 400) {
  set.seed(11)
  x <- round(stats::rnorm(n, 50, 10))
  x[c(5, 50, 150)] <- NA
  d <- data.frame(
    `blood pressure` = x,
    select = round(stats::runif(n, 0, 3), 2),
    `say "hi"` = sample(c("o'clock", "noon", "dusk", NA), n, replace = TRUE),
    order = factor(sample(c("rd", "fd", "no"), n, replace = TRUE), levels = c("rd", "fd", "no")),
    stage = factor(sample(c("low", "mid", "high"), n, replace = TRUE),
                   levels = c("low", "mid", "high"), ordered = TRUE),
    flag = sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.45, 0.45, 0.1)),
    day = as.Date("2021-03-01") + sample(0:60, n, replace = TRUE),
    check.names = FALSE, stringsAsFactors = FALSE
  )
  score <- x / 20 + (d$order == "rd") * 1.5 + d$flag %in% TRUE * 1.5 + (d$stage == "high") * 1.5 +
    (d$day > as.Date("2021-04-10")) * 1.5 + (d$`say "hi"` %in% "noon") * 1.5 +
    d$select / 2 + stats::rnorm(n, sd = 0.5)
  d$`class label` <- factor(ifelse(!is.na(score) & score > 7.2, "it's rare", "common"),
                            levels = c("common", "it's rare"))
  d$`class label`[c(7, 70)] <- NA
  d
}

# The declarations a table needs to be read as the data frame is.
declaredCases <- function(tbl, d) {
  withColumnTypes(tbl, order = d$order[0], stage = d$stage[0], flag = logical(), day = d$day[0])
}

writeCases <- function(con, name, d) writeTable(con, name, d)

statSlots <- c("classcounter", "rest", "potential", "restCumulated", "resHi", "resFa", "resMi",
               "resCr", "endHi", "endFa", "endMi", "endCr", "restHi", "restFa", "restMi", "restCr")

# The same cues, exits and statistics; the table's tree has no per-case slots.
expectSameTree <- function(fromTable, fromFrame, info) {
  a <- fromTable@vostcues
  b <- fromFrame@vostcues
  expect_identical(length(a), length(b), info = info)
  for (i in seq_len(min(length(a), length(b)))) {
    for (s in c("name", "test", "split", "pred", "label", "kind", "proto")) {
      expect_identical(methods::slot(a[[i]], s), methods::slot(b[[i]], s),
                       info = sprintf("%s: cue %d, %s", info, i, s))
    }
  }
  for (s in statSlots) {
    expect_equal(as.numeric(methods::slot(fromTable, s)), as.numeric(methods::slot(fromFrame, s)),
                 info = paste(info, s))
  }
  expect_identical(fromTable@criterion@positive, fromFrame@criterion@positive, info = info)
  expect_identical(fromTable@criterion@negative, fromFrame@criterion@negative, info = info)
  expect_equal(summary(fromTable)$stats, summary(fromFrame)$stats, info = info)
}

test_that("a table grows the tree the same data frame grows, on every engine", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  d <- tableCases()
  pima <- MASS::Pima.tr2  # missing values in bp, skin and bmi
  # columns named as the queries name what they compute
  set.seed(5)
  pima$zc <- sample(0:1, nrow(pima), replace = TRUE)
  pima$z1 <- round(stats::runif(nrow(pima)), 1)
  pima$cls <- sample(c("a", "b"), nrow(pima), replace = TRUE)
  pima$lvl <- pima$glu
  settings <- list(
    list("defaults", list()),
    list("dynamic", list(algorithm = "dynamic")),
    list("static", list(algorithm = "static")),
    list("every threshold", list(maxThresholds = Inf, maxCues = 6)),
    list("few thresholds, spread", list(maxThresholds = 7)),
    list("accuracy, no level sets", list(goal = "acc", levelSets = FALSE, minExit = 3)),
    list("cue costs", list(goal = "cost", cueCosts = c(select = 0.01, order = 0.02))),
    list("positive class given", list(positive = "common", maxCues = 3)),
    list("d'", list(goal = "dprime", maxCues = 6)),
    list("categorical only", list(formula = `class label` ~ flag + `say "hi"` + stage + order,
                                  maxCues = 5)),
    list("categorical only, static", list(formula = `class label` ~ flag + `say "hi"` + stage,
                                          algorithm = "static", levelSets = FALSE))
  )
  engines <- growEngines()
  for (engine in names(engines)) {
    con <- engines[[engine]]()
    cases <- declaredCases(writeCases(con, "cases with spaces", d), d)
    pimaTable <- writeCases(con, "pima", pima)
    for (s in settings) {
      info <- paste(engine, s[[1]])
      args <- s[[2]]
      formula <- if (is.null(args$formula)) `class label` ~ . else args$formula
      args$formula <- NULL
      fromFrame <- do.call(growTree, c(list(formula, d), args))
      fromTable <- do.call(growTree, c(list(formula, cases), args))
      expectSameTree(fromTable, fromFrame, info)
    }
    expectSameTree(growTree(type ~ ., pimaTable), growTree(type ~ ., pima), paste(engine, "Pima"))
    # a lazy query is grown from as its rows
    expectSameTree(growTree(type ~ ., dplyr::filter(pimaTable, npreg < 8)),
                   growTree(type ~ ., pima[pima$npreg < 8, ]), paste(engine, "Pima, filtered"))
    expectSameTree(growTree(type ~ ., pimaTable, maxThresholds = 5),
                   growTree(type ~ ., pima, maxThresholds = 5), paste(engine, "Pima, spread"))
  }
})

test_that("a table of many distinct values is grown from bins, and its statistics are its own", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  withr::local_options(zoroze.exactValues = 20)
  set.seed(3)
  n <- 3000
  d <- data.frame(a = stats::rnorm(n), b = stats::runif(n), c = stats::rexp(n))
  d$y <- factor(ifelse(d$a + d$b * 2 + stats::rnorm(n) > 1.5, "yes", "no"))
  engines <- growEngines()
  for (engine in names(engines)) {
    con <- engines[[engine]]()
    tree <- growTree(y ~ ., writeCases(con, "binned", d), maxThresholds = 16)
    expect_gt(length(cues(tree)), 0)
    # the tree takes on the data frame exactly the counts the table gave it
    again <- scoreTree(tree, d)
    for (s in statSlots) {
      expect_equal(as.numeric(methods::slot(tree, s)), as.numeric(methods::slot(again, s)),
                   info = paste(engine, s))
    }
    # its thresholds lie between values of the column
    for (k in cues(tree)) expect_false(k@split %in% d[[k@name]], info = engine)
    expect_gt(summary(tree)$stats$bacc, 0.7)
  }
})

test_that("a table refuses what it cannot tell and names what is missing", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  d <- tableCases(200)
  cases <- writeCases(con, "cases", d)
  expect_error(growTree(`class label` ~ ., withColumnTypes(cases, stage = ordered(character()))),
               "the ordered factor 'stage' needs its levels in their order")
  expect_error(growTree(`class label` ~ glucose, cases), "glucose")
  expect_error(growTree(outcome ~ ., cases), "variable 'outcome' is not in 'data'")
  expect_error(withColumnTypes(cases, nothere = factor()), NA)
  expect_error(growTree(`class label` ~ ., withColumnTypes(cases, nothere = factor())),
               "not in the table: 'nothere'")
  expect_error(growTree(`class label` ~ ., cases, folds = 3), "'folds' needs the cases in memory")
  three <- d
  three$`class label` <- sample(c("a", "b", "c"), nrow(d), replace = TRUE)
  expect_error(growTree(`class label` ~ ., writeCases(con, "three", three)), "two classes")
  expect_error(withColumnTypes(d), "lazy database table")
})

test_that("an engine's error names the engine and what the query was for", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  src <- zoroze:::tableSource(writeCases(con, "cases", data.frame(x = 1:3)))
  expect_error(zoroze:::tableQuery(src, "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY x) FROM cases",
                                   "the quantiles of 'x'"),
               "SQLite could not compute the quantiles of 'x'")
})

test_that("growTrees() on a table grows the family the data frame grows", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  d <- tableCases()
  engines <- growEngines()
  for (engine in names(engines)) {
    con <- engines[[engine]]()
    cases <- declaredCases(writeCases(con, "family cases", d), d)
    for (args in list(list(maxCues = 3), list(maxCues = 4, goal = "acc", levelSets = FALSE))) {
      fromFrame <- do.call(growTrees, c(list(`class label` ~ ., d), args))
      fromTable <- do.call(growTrees, c(list(`class label` ~ ., cases), args))
      expect_identical(length(fromTable$trees), length(fromFrame$trees), info = engine)
      expect_equal(fromTable$stats, fromFrame$stats, info = engine)
      expect_identical(fromTable$best, fromFrame$best, info = engine)
      for (i in seq_along(fromFrame$trees)) {
        expectSameTree(fromTable[[i]], fromFrame[[i]], paste(engine, "family tree", i))
      }
    }
  }
})

test_that("grouping sets grow the tree the stacked counts grow", {
  skip_if_not_installed("dbplyr")
  con <- postgresConnection()
  d <- tableCases()
  cases <- declaredCases(writeCases(con, "grouped cases", d), d)
  withr::local_options(zoroze.groupingSetEngines = "PostgreSQL", zoroze.exactValues = 30)
  expectSameTree(growTree(`class label` ~ ., cases, maxCues = 5), growTree(`class label` ~ ., d, maxCues = 5),
                 "grouping sets")
  withr::local_options(zoroze.groupingSetEngines = character())
  binned <- growTree(`class label` ~ ., cases, maxCues = 5, maxThresholds = 8)
  withr::local_options(zoroze.groupingSetEngines = "PostgreSQL")
  expectSameTree(growTree(`class label` ~ ., cases, maxCues = 5, maxThresholds = 8), binned,
                 "grouping sets, bins")
})

test_that("what a candidate takes is read from the level's counts as the database counts it", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  d <- tableCases()
  cases <- declaredCases(writeCases(con, "cases", d), d)
  withr::local_options(zoroze.exactValues = 10)  # bins for the numbers
  for (maxThresholds in c(8, Inf)) {
    src <- zoroze:::tableSource(cases)
    types <- zoroze:::declaredTypes(src$proto, attr(cases, "zorozeColumnTypes"))
    crit <- criterion(d$`class label`, "it's rare", "class label")
    space <- zoroze:::sqlSpace(src, setdiff(names(d), "class label"), types, crit,
                               maxThresholds = maxThresholds)
    # a first cue taken, so that the counts are those of the rows left
    found <- zoroze:::collectCandidates(space, maxThresholds, TRUE)
    first <- zoroze:::candidateOf(found, which.max(found$cand$tp - found$cand$tn), 1, 0, space)
    zoroze:::takeCandidate(space, first, commit = TRUE)
    found <- zoroze:::collectCandidates(space, maxThresholds, TRUE)
    for (r in seq_along(found$cand$tp)) {
      k <- zoroze:::candidateOf(found, r, 1, 0, space)
      counted <- zoroze:::takeCandidate(space, k, commit = FALSE)
      test <- zoroze:::cueSQL(zoroze:::tableCue(k, space), src$quote, zoroze:::columnReader(src))
      expect_identical(counted, zoroze:::queriedTake(space, test),
                       info = paste(maxThresholds, r, test))
      expect_identical(unname(counted[1:2]), c(found$cand$tp[r], found$cand$tn[r]), info = test)
    }
  }
})
