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
    for (s in c("name", "test", "split", "pred", "label", "kind", "proto", "missing")) {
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
  withr::local_options(zoroze.groupingSetEngines = "PostgreSQL", zoroze.exactValues = 30,
                       zoroze.codedCounts = FALSE)
  expectSameTree(growTree(`class label` ~ ., cases, maxCues = 5), growTree(`class label` ~ ., d, maxCues = 5),
                 "grouping sets")
  withr::local_options(zoroze.groupingSetEngines = character())
  binned <- growTree(`class label` ~ ., cases, maxCues = 5, maxThresholds = 8)
  withr::local_options(zoroze.groupingSetEngines = "PostgreSQL")
  expectSameTree(growTree(`class label` ~ ., cases, maxCues = 5, maxThresholds = 8), binned,
                 "grouping sets, bins")
})

test_that("PostgreSQL's packed numbers count what the stacked counts count", {
  skip_if_not_installed("dbplyr")
  con <- postgresConnection()
  d <- tableCases()
  d$w <- rep(c(1, 2, 0, 3), length.out = nrow(d))
  cases <- declaredCases(writeCases(con, "coded cases", d), d)
  withr::local_options(zoroze.exactValues = 30)  # bins for some columns, values for others
  for (args in list(list(maxCues = 5), list(maxCues = 5, maxThresholds = 8),
                    list(maxCues = 4, weights = quote(w), formula = `class label` ~ . - w))) {
    formula <- if (is.null(args$formula)) `class label` ~ . else args$formula
    args$formula <- NULL
    withr::local_options(zoroze.codedCounts = FALSE, zoroze.groupingSetEngines = character())
    stacked <- do.call(growTree, c(list(formula, cases), args))
    withr::local_options(zoroze.codedCounts = TRUE)
    expectSameTree(do.call(growTree, c(list(formula, cases), args)), stacked,
                   paste("packed numbers", deparse(args)))
    # each column in a pack of its own, and several in a pack
    for (most in c(1, 64)) {
      withr::local_options(zoroze.codedPackGroups = most)
      expectSameTree(do.call(growTree, c(list(formula, cases), args)), stacked,
                     paste("packs of at most", most, "groups,", deparse(args)))
    }
  }
})

test_that("columns are packed within the bound, each once, at most one counted by bins a pack", {
  cases <- list(
    list(sizes = c(258, 258, 101, 41, 258, 8, 5, 4), bins = c(TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE),
         limit = 4096),
    list(sizes = c(3, 3, 3, 3), bins = c(FALSE, FALSE, FALSE, FALSE), limit = 9),
    list(sizes = c(5000, 2, 2), bins = c(FALSE, TRUE, TRUE), limit = 4096),
    list(sizes = c(7, 9), bins = c(TRUE, FALSE), limit = 1))
  for (case in cases) {
    packs <- zoroze:::packColumns(case$sizes, case$bins, case$limit)
    members <- unlist(lapply(packs, `[[`, "members"))
    expect_setequal(members, seq_along(case$sizes))
    expect_identical(anyDuplicated(members), 0L)
    for (m in packs) {
      product <- prod(case$sizes[m$members])
      if (length(m$members) > 1L) expect_lte(product, case$limit)
      expect_lte(sum(case$bins[m$members]), 1L)
      # each member's groups step by the product of those before it
      expect_identical(m$stride, cumprod(c(1, case$sizes[m$members]))[seq_along(m$members)])
    }
  }
  # 8 columns of the benchmark's table in 5 numbers a row, not 8
  expect_length(zoroze:::packColumns(cases[[1L]]$sizes, cases[[1L]]$bins, 4096), 5L)
})

test_that("the tree's exits are counted from what its cues took, without another read", {
  skip_if_not_installed("dbplyr")
  d <- tableCases()
  log <- zoroze:::queryLog
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    cases <- declaredCases(writeCases(con, "exit cases", d), d)
    for (algorithm in c("fan", "dynamic", "static")) {
      for (maxThresholds in c(8, 256)) {
        info <- paste(engine, algorithm, maxThresholds)
        log$times <- NULL
        tree <- growTree(`class label` ~ ., cases, algorithm = algorithm, maxThresholds = maxThresholds)
        # the dynamic and static trees' cues are each committed where they were chosen
        if (algorithm != "fan") expect_false("the counts at each exit" %in% log$times$what, info = info)
        withr::with_options(list(zoroze.knownExits = FALSE), {
          queried <- growTree(`class label` ~ ., cases, algorithm = algorithm, maxThresholds = maxThresholds)
        })
        expectSameTree(tree, queried, info)
        expectSameTree(tree, growTree(`class label` ~ ., d, algorithm = algorithm, maxThresholds = maxThresholds),
                       paste(info, "frame"))
      }
    }
  }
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

test_that("weights, subset and na.action grow on a table the tree they grow on the data frame", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  d <- tableCases(300)
  set.seed(8)
  # whole weights, whose sums are exact in any order (the engine adds them
  # in its own, and a tie between two cues would be broken by the rounding)
  d$w <- round(stats::runif(nrow(d), 0, 4))^2
  d$w[c(3, 9)] <- 0
  limit <- 0.8
  # each case: the arguments as growTree() gets them, for the frame and the table alike
  cases <- list(
    list("weights", quote(growTree(`class label` ~ . - w, DATA, weights = w))),
    list("weights, static", quote(growTree(`class label` ~ . - w, DATA, weights = w, algorithm = "static"))),
    list("subset", quote(growTree(`class label` ~ ., DATA, subset = select > limit))),
    list("subset on two columns", quote(growTree(`class label` ~ ., DATA, subset = select < 2 & order != "no"))),
    list("na.omit", quote(growTree(`class label` ~ ., DATA, na.action = na.omit))),
    list("na.exclude, dynamic", quote(growTree(`class label` ~ ., DATA, na.action = na.exclude,
                                               algorithm = "dynamic"))),
    list("all three", quote(growTree(`class label` ~ . - w, DATA, weights = w, subset = select > 0.5,
                                     na.action = na.omit))),
    list("family, weights", quote(growTrees(`class label` ~ . - w, DATA, weights = w, maxCues = 3)))
  )
  engines <- growEngines()
  for (engine in names(engines)) {
    con <- engines[[engine]]()
    cases_tbl <- declaredCases(writeCases(con, "weighed cases", d), d)
    for (k in cases) {
      info <- paste(engine, k[[1]])
      fromFrame <- eval(do.call(substitute, list(k[[2]], list(DATA = quote(d)))))
      fromTable <- eval(do.call(substitute, list(k[[2]], list(DATA = quote(cases_tbl)))))
      pairs <- if (inherits(fromFrame, "fftree")) list(list(fromTable, fromFrame)) else {
        expect_identical(length(fromTable$trees), length(fromFrame$trees), info = info)
        lapply(seq_along(fromFrame$trees), function(i) list(fromTable[[i]], fromFrame[[i]]))
      }
      for (p in pairs) {
        a <- p[[1]]@vostcues
        b <- p[[2]]@vostcues
        expect_identical(length(a), length(b), info = info)
        for (i in seq_len(min(length(a), length(b)))) {
          for (s in c("name", "test", "split", "pred", "label")) {
            expect_identical(methods::slot(a[[i]], s), methods::slot(b[[i]], s),
                             info = sprintf("%s: cue %d, %s", info, i, s))
          }
        }
        # the counts of cases at each exit (unweighted in both)
        for (s in statSlots) {
          expect_equal(as.numeric(methods::slot(p[[1]], s)), as.numeric(methods::slot(p[[2]], s)),
                       info = paste(info, s))
        }
        # the statistics as summary() gives them: weighted in both where grown with weights
        expect_equal(summary(p[[1]])$stats, summary(p[[2]])$stats, info = paste(info, "summary"))
        expect_equal(summary(p[[1]])$levels, summary(p[[2]])$levels, info = paste(info, "levels"))
      }
    }
    # the weights matter: the weighed tree is not the unweighted one here
    expect_false(identical(cues(growTree(`class label` ~ . - w, cases_tbl, weights = w)),
                           cues(growTree(`class label` ~ . - w, cases_tbl))), info = engine)
  }
})

test_that("a row of weight 0 moves no threshold on a table, as a case of weight 0 does in memory", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  # the row of weight 0 lies between the two values the threshold separates
  d <- data.frame(x = c(1:20, 10.4), w = c(rep(1, 20), 0))
  d$y <- factor(ifelse(d$x > 10, "b", "a"))
  frame <- growTree(y ~ x, d, weights = w)
  expect_identical(cues(frame)[[1]]@split, 10.5)
  engines <- growEngines()
  for (engine in names(engines)) {
    cases <- writeCases(engines[[engine]](), "weight zero", d)
    expectSameTree(growTree(y ~ x, cases, weights = w), frame, engine)
  }
})

test_that("a table refuses the rows arguments it cannot run, with what to give instead", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  d <- tableCases(200)
  d$w <- 1
  bad <- d
  bad$w[4] <- -1
  missingW <- d
  missingW$w[5] <- NA
  cases <- writeCases(con, "cases", d)
  rows <- 1:50
  weightVector <- rep(1, nrow(d))
  errors <- list(
    list(quote(growTree(`class label` ~ ., cases, subset = 1:50)), "must be a condition on its columns"),
    list(quote(growTree(`class label` ~ ., cases, subset = rows)), "rows have no positions"),
    list(quote(growTree(`class label` ~ ., cases, weights = weightVector)), "must be a column of the table"),
    list(quote(growTree(`class label` ~ ., cases, weights = order)), "'weights' must be a numeric column"),
    list(quote(growTree(`class label` ~ ., writeCases(con, "bad", bad), weights = w)),
         "'weights' must be finite and at least 0"),
    list(quote(growTree(`class label` ~ ., writeCases(con, "missingw", missingW), weights = w)),
         "'weights' must not be missing \\(1 rows"),
    list(quote(growTree(`class label` ~ ., cases, na.action = na.fail)), "missing values in object"),
    list(quote(growTree(`class label` ~ ., cases, na.action = function(x) x)),
         "'na.action' must be na.pass, na.omit, na.exclude or na.fail"),
    list(quote(growTrees(`class label` ~ ., cases, subset = 1:50)), "must be a condition on its columns")
  )
  for (e in errors) expect_error(eval(e[[1]]), e[[2]], info = deparse(e[[1]]))
  # na.fail grows where nothing is missing
  complete <- d[stats::complete.cases(d), ]
  expectSameTree(growTree(`class label` ~ ., declaredCases(writeCases(con, "complete", complete), d),
                          na.action = na.fail),
                 growTree(`class label` ~ ., complete, na.action = na.fail), "na.fail, complete")
})

test_that("an extreme value takes a bin of its own and leaves the column's other bins as they were", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  withr::local_options(zoroze.exactValues = 40)
  set.seed(21)
  n <- 3000
  d <- data.frame(x = stats::rnorm(n), z = stats::rnorm(n))
  d$y <- factor(ifelse(d$x + 0.3 * d$z + stats::rnorm(n, sd = 0.4) > 0.8, "yes", "no"))
  far <- d
  far$x[17] <- 1e9
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    plain <- growTree(y ~ ., writeCases(con, "plain", d), maxThresholds = 16)
    outlier <- growTree(y ~ ., writeCases(con, "outlier", far), maxThresholds = 16)
    frame <- growTree(y ~ ., far, maxThresholds = 16)
    expect_identical(cues(outlier)[[1]]@name, "x", info = engine)
    expect_identical(cues(outlier)[[1]]@name, cues(frame)[[1]]@name, info = engine)
    # the threshold on x is where it was without the extreme value
    expect_equal(cues(outlier)[[1]]@split, cues(plain)[[1]]@split, tolerance = 0.05, info = engine)
    expect_gt(summary(outlier)$stats$bacc, summary(frame)$stats$bacc - 0.02)
  }
  # the bins: about equal counts, the extreme value alone in the last
  con <- tableEngines$SQLite()
  src <- zoroze:::tableSource(writeCases(con, "outlier", far))
  b <- zoroze:::columnBuckets(src, "x", zoroze:::columnReader(src),
                              list(n = n, lo = c(x = min(far$x)), hi = c(x = 1e9)), 16)$x
  expect_identical(b$type, "bins")
  counts <- table(cut(far$x, c(-Inf, b$cuts, Inf)))
  expect_lt(max(counts), 2 * n / 17)
  expect_identical(sum(far$x > max(b$cuts)) <= 2 * n / 17, TRUE)
})

test_that("a table with infinite values grows the frame's tree, and predicts as it does, on every engine", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  set.seed(3)
  n <- 500
  d <- data.frame(x = round(stats::rnorm(n), 3), z = round(stats::runif(n), 2))
  d$y <- factor(ifelse(d$x + 0.3 * d$z + stats::rnorm(n, sd = 0.4) > 0.1, "b", "a"))
  # (with -Inf in x, an equal-width histogram of its range put the rounded
  # threshold -0.008 off at -0.0075)
  d$x[c(3, 9)] <- c(-Inf, Inf)
  d$z[7] <- Inf
  d$id <- seq_len(n)
  # a tree whose thresholds are infinite: one that takes only x = Inf, one
  # no finite z
  edge <- growTree(y ~ x + z, d)
  k <- edge@vostcues[[1]]
  k@name <- "x"
  k@test <- ">="
  k@split <- Inf
  k@pred <- 1
  l <- k
  l@name <- "z"
  l@test <- "<="
  l@split <- -Inf
  l@pred <- 0
  edge@vostcues <- list(k, l)
  edge <- scoreTree(edge, d)
  engines <- growEngines()
  for (engine in names(engines)) {
    con <- engines[[engine]]()
    tbl <- writeCases(con, "infinities", d)
    for (mt in c(256, Inf)) {
      fromFrame <- growTree(y ~ x + z, d, maxThresholds = mt)
      fromTable <- growTree(y ~ x + z, tbl, maxThresholds = mt)
      info <- paste(engine, "maxThresholds", mt)
      expectSameTree(fromTable, fromFrame, info)
    }
    for (tree in list(fromFrame, edge)) {
      info <- paste(engine, treeSQL(tree))
      want <- as.character(predict(tree, d))
      got <- dplyr::collect(predict(tree, tbl))
      expect_identical(as.character(got$.pred_class[order(got$id)]), want, info = info)
      got <- DBI::dbGetQuery(con, sprintf("SELECT id, %s AS cls FROM %s", treeSQL(tree, con),
                                          DBI::dbQuoteIdentifier(con, "infinities")))
      expect_identical(got$cls[order(got$id)], want, info = info)
      expect_equal(summary(scoreTree(tree, tbl))$stats, summary(tree)$stats, info = info)
    }
  }
  # a column of many values and infinities is counted in bins, each
  # infinity in the first or last: the tree takes on the data frame the
  # counts the table gave it
  withr::local_options(zoroze.exactValues = 20)
  for (engine in names(engines)) {
    tree <- growTree(y ~ x + z, writeCases(engines[[engine]](), "infinities", d), maxThresholds = 16)
    expect_true(all(is.finite(vapply(cues(tree), function(k) k@split, 0))), info = engine)
    again <- scoreTree(tree, d)
    for (s in statSlots) {
      expect_equal(as.numeric(methods::slot(tree, s)), as.numeric(methods::slot(again, s)), info = paste(engine, s))
    }
    expect_gt(summary(tree)$stats$bacc, 0.7)
  }
  # each engine writes infinity as it reads it
  expect_match(as.character(treeSQL(edge, dbplyr::simulate_postgres())), "CAST('Infinity' AS DOUBLE PRECISION)",
               fixed = TRUE)
  expect_match(as.character(treeSQL(edge)), "\"x\" >= 9e999")
})

test_that("maxThresholds = Inf counts every value on a table up to a bound, and says how many there are", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  withr::local_options(zoroze.maxDistinctValues = 150)
  set.seed(4)
  d <- data.frame(few = round(stats::rnorm(500), 1), many = round(stats::runif(500), 3))
  d$y <- factor(ifelse(d$few + d$many + stats::rnorm(500, sd = 0.3) > 0.6, "b", "a"))
  few <- length(unique(d$few))
  expect_lt(few, 150)
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    tbl <- writeCases(con, "values", d)
    expectSameTree(growTree(y ~ few, tbl, maxThresholds = Inf), growTree(y ~ few, d, maxThresholds = Inf),
                   paste(engine, "few values"))
    expect_error(growTree(y ~ ., tbl, maxThresholds = Inf),
                 sprintf("the column 'many' has %d of them, more than the 150", length(unique(d$many))),
                 info = engine)
  }
})

test_that("each level is counted by one query that reads the rows once", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  d <- tableCases()
  cases <- declaredCases(writeCases(con, "cases", d), d)
  log <- zoroze:::queryLog
  grown <- function(algorithm) {
    log$times <- NULL
    tree <- growTree(`class label` ~ ., cases, algorithm = algorithm, maxCues = 4)
    list(tree = tree, what = log$times$what)
  }
  levelQueries <- c("the counts of the candidate cues", "the counts of the rows the last cue took")
  # the fan's three paths each count their levels after the first, which
  # all of them take from the counts of all rows
  local({
    local_mocked_bindings(fanLookahead = 1L)
    one <- grown("fan")
    expect_lte(sum(one$what %in% levelQueries), length(cues(one$tree)) + 1L)
  })
  expect_lte(sum(grown("fan")$what %in% levelQueries), 1L + 3L * (4L - 1L))
  for (algorithm in c("fan", "dynamic")) {
    g <- grown(algorithm)
    tree <- g$tree
    what <- g$what
    counted <- sum(what %in% levelQueries)
    if (algorithm == "dynamic") expect_lte(counted, length(cues(tree)) + 1L)
    # nothing else reads the table per level or per column
    expect_identical(setdiff(what, c("the table's columns", "the classes of 'class label'",
                                     "a histogram of each numeric column",
                                     "the counts of the candidate cues", "the rows a cue takes",
                                     "the counts of the rows the last cue took",
                                     "the rows by the cues of the family that take them",
                                     "the counts at each exit", "the levels of the categorical columns")),
                     character(), info = algorithm)
    expect_lte(sum(what == "a histogram of each numeric column"), 2)
  }
})

test_that("on PostgreSQL the histogram's read counts the first level as a query of its own counts it", {
  skip_if_not_installed("dbplyr")
  con <- postgresConnection()
  d <- tableCases()
  set.seed(5)
  d$w <- round(stats::runif(nrow(d), 0, 3))
  cases <- declaredCases(writeCases(con, "first level", d), d)
  sorted <- function(x) {
    x <- x[order(x$col, x$num, x$txt, x$cls, na.last = TRUE), ]
    rownames(x) <- NULL
    x
  }
  # columns counted by their values, then by bins; unweighted and weighted
  for (exactValues in c(4096, 20)) {
    for (weights in list(NULL, quote(w))) {
      withr::local_options(zoroze.exactValues = exactValues)
      info <- paste(exactValues, deparse(weights))
      got <- zoroze:::tableSetup(`class label` ~ . - w, cases, 4, "bacc", 0.5, zoroze:::defaultCost, NULL,
                                 if (exactValues == 20) 8 else 256, NULL, TRUE, NULL, NULL, NULL,
                                 list(subset = NULL, weights = weights, naAction = stats::na.pass,
                                      env = environment()))
      space <- got$space
      first <- space$state$first
      expect_false(is.null(first), info = info)
      types <- vapply(space$columns, `[[`, "", "type")
      expect_true(any(types == if (exactValues == 20) "bins" else "values"), info = info)
      expect_equal(sorted(first), sorted(zoroze:::countLevel(space)), info = info)
    }
  }
})

test_that("a level counted as the one before less what its cue took grows the same tree on every engine", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  d <- tableCases()
  log <- zoroze:::queryLog
  engines <- growEngines()
  for (engine in names(engines)) {
    cases <- declaredCases(writeCases(engines[[engine]](), "cases", d), d)
    for (algorithm in c("fan", "dynamic")) {
      info <- paste(engine, algorithm)
      log$times <- NULL
      less <- growTree(`class label` ~ ., cases, algorithm = algorithm, maxCues = 4)
      expect_true(any(log$times$what == "the counts of the rows the last cue took"), info = info)
      whole <- withr::with_options(list(zoroze.lessTaken = FALSE),
                                   growTree(`class label` ~ ., cases, algorithm = algorithm, maxCues = 4))
      expectSameTree(less, whole, info)
      expectSameTree(less, growTree(`class label` ~ ., d, algorithm = algorithm, maxCues = 4), paste(info, "frame"))
    }
  }
})

test_that("on PostgreSQL the family's groups and the path's next level are counted by one read", {
  skip_if_not_installed("dbplyr")
  con <- postgresConnection()
  d <- tableCases()
  cases <- declaredCases(writeCases(con, "cases", d), d)
  log <- zoroze:::queryLog
  merged <- "the rows by the cues of the family that take them and the counts of the rows the path's first cue takes"
  for (args in list(list(), list(maxThresholds = 8), list(goal = "acc", levelSets = FALSE))) {
    info <- deparse(args)
    log$times <- NULL
    together <- do.call(growTree, c(list(`class label` ~ ., cases), args))
    what <- log$times$what
    expect_true(merged %in% what, info = info)
    expect_false("the rows by the cues of the family that take them" %in% what, info = info)
    log$times <- NULL
    apart <- withr::with_options(list(zoroze.aheadLevel = FALSE),
                                 do.call(growTree, c(list(`class label` ~ ., cases), args)))
    expect_equal(nrow(log$times), length(what) + 1, info = info)
    expectSameTree(together, apart, info)
    expectSameTree(together, do.call(growTree, c(list(`class label` ~ ., d), args)), paste(info, "frame"))
  }
  # a level counted ahead for other rows than the path's next level is not used
  ahead <- zoroze:::aheadLevel
  local_mocked_bindings(aheadLevel = function(space, setup) {
    got <- ahead(space, setup)
    if (!is.null(got)) got$key <- "other rows"
    got
  })
  log$times <- NULL
  expectSameTree(growTree(`class label` ~ ., cases), growTree(`class label` ~ ., d), "counted ahead, not used")
  expect_true(merged %in% log$times$what)
  expect_true("the counts of the rows the last cue took" %in% log$times$what)
})

test_that("growing from a table reports each level when asked, and is silent otherwise", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  cases <- writeCases(con, "pima", MASS::Pima.tr)
  expect_silent(growTree(type ~ ., cases))
  withr::local_options(zoroze.progress = TRUE)
  said <- testthat::capture_messages(tree <- growTree(type ~ ., cases, algorithm = "dynamic"))
  expect_length(said, length(cues(tree)) + 1L)
  expect_match(said[[1]], "^growing on SQLite: level 1 counted, [0-9]+ queries, [0-9.]+ s")
  expect_match(said[[2]], "level 2 counted")
  expect_silent(suppressMessages(growTree(type ~ ., cases)))
})

test_that("a column whose values crowd a few buckets is cut again to every value on every engine", {
  skip_if_not_installed("dbplyr")
  set.seed(9)
  # values spread over six orders of magnitude: the first histogram puts
  # most of them in its lowest buckets, which are cut again (in any order
  # the engine returns them)
  d <- data.frame(x = signif(exp(stats::rnorm(800, sd = 3)), 4), z = round(stats::runif(800), 2))
  d$y <- factor(ifelse(log(d$x) + stats::rnorm(800) > 1, "b", "a"))
  engines <- growEngines()
  for (engine in names(engines)) {
    con <- engines[[engine]]()
    tbl <- writeCases(con, "crowded", d)
    src <- zoroze:::tableSource(tbl)
    b <- zoroze:::columnBuckets(src, "x", zoroze:::columnReader(src),
                                list(n = nrow(d), lo = c(x = min(d$x)), hi = c(x = max(d$x))), 256)$x
    expect_identical(b$type, "values", info = engine)
    expect_identical(b$buckets$lo, sort(unique(d$x)), info = engine)
    for (mt in c(256, Inf)) {
      expectSameTree(growTree(y ~ ., tbl, maxThresholds = mt), growTree(y ~ ., d, maxThresholds = mt),
                     paste(engine, mt))
    }
  }
})

test_that("on a large PostgreSQL table the groups found on a sample are checked on all rows", {
  skip_if_not_installed("dbplyr")
  con <- postgresConnection()
  # tables of about 190 pages, of which a sample of 1,000 rows takes about
  # 10; a column of more than 200 values in it is counted by bins
  withr::local_options(zoroze.sampleRows = 1000, zoroze.exactValues = 200)
  set.seed(8)
  n <- 20000
  d <- data.frame(few = floor(stats::runif(n) * 30), tenths = round(stats::runif(n) * 10, 1),
                  colour = sample(c("red", "green", "blue"), n, replace = TRUE),
                  many = stats::rnorm(n), stringsAsFactors = FALSE)
  d$y <- factor(ifelse(d$few / 30 + d$tenths / 10 + (d$colour == "red") * 0.5 + d$many / 3 +
                         stats::rnorm(n, sd = 0.3) > 1.3, "yes", "no"))
  d$w <- round(stats::runif(n, 0, 3))
  log <- zoroze:::queryLog
  whole <- "a histogram of each numeric column"
  sampled <- paste(whole, "in a sample of the rows")
  grow <- function(f, data, weights) if (is.null(weights)) growTree(f, data) else growTree(f, data, weights = w)
  grown <- function(tbl, weights) {
    log$times <- NULL
    tree <- grow(y ~ . - w, tbl, weights)
    list(tree = tree, what = log$times$what)
  }
  # a value and a level that one row has, which the sample misses: the
  # check finds them, and the groups are then found on all rows
  rare <- d
  rare$few[n / 2] <- 1000
  rare$colour[n / 2 + 1] <- "violet"
  # infinite values, which the sample may miss (the first, in a column of
  # few values) or find (minus infinity in a column counted by bins)
  endless <- d
  endless$few[n / 2] <- Inf
  endless$many[seq(1, n, by = 50)] <- -Inf
  cases <- list(sampled = d, `rare value` = rare[-(n / 2 + 1), ], `rare level` = rare[-(n / 2), ],
                infinite = endless)
  for (name in names(cases)) {
    x <- cases[[name]]
    tbl <- writeCases(con, "sampled", x)
    for (weights in list(NULL, quote(w))) {
      info <- paste(name, deparse(weights))
      got <- grown(tbl, weights)
      expect_true(sampled %in% got$what, info = info)
      expect_false(whole %in% got$what, info = info)
      expect_identical("the values a sample missed" %in% got$what, name != "sampled", info = info)
      # the columns of few values are counted by them, as in memory; the
      # one of many values in bins, whose thresholds are the table's own
      expectSameTree(grow(y ~ few + tenths + colour, tbl, weights), grow(y ~ few + tenths + colour, x, weights),
                     paste(info, "few values"))
      scored <- if (is.null(weights)) scoreTree(got$tree, tbl) else scoreTree(got$tree, tbl, weights = w)
      expect_equal(summary(got$tree)$stats, summary(scored)$stats, info = info)
    }
  }
  # a column of more values than it may be counted by (257: the bins of
  # maxThresholds = 256), though not in the sample: its groups are found on
  # all rows
  many <- d
  many$few[seq_len(250) * 80] <- 1000 + seq_len(250)
  expect_true(whole %in% grown(writeCases(con, "sampled", many), NULL)$what)
  # an analyzed table, whose size the engine's statistics tell: its classes
  # too are read from the sample and counted by the first level; a label
  # the sample did not show sends growing back to the classes of all rows
  tbl <- writeCases(con, "sampled", d)
  DBI::dbExecute(con, "ANALYZE sampled")
  got <- grown(tbl, NULL)
  expect_true("the classes of 'y' in a sample of the rows" %in% got$what)
  expect_false("the classes of 'y'" %in% got$what)
  # (without a numeric column no groups are sampled: the classes of all rows)
  log$times <- NULL
  expectSameTree(growTree(y ~ colour, tbl), growTree(y ~ colour, d), "analyzed, a text column")
  expect_true("the classes of 'y'" %in% log$times$what)
  expect_false(sampled %in% log$times$what)
  expectSameTree(got$tree, grown(writeCases(con, "sampled", d), NULL)$tree, "analyzed")
  third <- d
  third$y <- as.character(third$y)
  third$y[n / 2] <- "maybe"
  DBI::dbWriteTable(con, "third", third, temporary = TRUE)
  DBI::dbExecute(con, "ANALYZE third")
  log$times <- NULL
  expect_error(growTree(y ~ . - w, dplyr::tbl(con, "third")),
               tryCatch(growTree(y ~ . - w, third), error = conditionMessage), fixed = TRUE)
  expect_true("the classes of 'y'" %in% log$times$what)
  # the first level's counts are those the query of a level counts
  got <- zoroze:::tableSetup(y ~ . - w, writeCases(con, "sampled", d), 4, "bacc", 0.5, zoroze:::defaultCost, NULL,
                             256, NULL, TRUE, NULL, NULL, NULL, NULL)
  space <- got$space
  expect_identical(vapply(space$columns, `[[`, "", "type"), c("values", "values", "levels", "bins"))
  sorted <- function(x) {
    x <- x[order(x$col, x$num, x$txt, x$cls, na.last = TRUE), ]
    rownames(x) <- NULL
    x
  }
  expect_equal(sorted(space$state$first), sorted(zoroze:::countLevel(space)))
  # the bins' bounds are those of all rows
  bins <- space$columns[[4]]$buckets
  expect_equal(c(min(bins$lo), max(bins$hi)), range(d$many))
  expect_equal(sum(bins$n), n)
})
