# What the app computes, called directly: reading files, column types, the
# checks of a choice, growing, choosing and the downloads.

writeCases <- function(lines, ext = ".csv") {
  path <- tempfile(fileext = ext)
  writeLines(lines, path)
  path
}

test_that("appReadTable reads CSV, TSV and semicolon files and keeps the names as written", {
  cases <- list(
    list(ext = ".csv", lines = c("a b,y", "1,no", "2,yes", "3,no")),
    list(ext = ".tsv", lines = c("a b\ty", "1\tno", "2\tyes", "3\tno")),
    list(ext = ".txt", lines = c("a b;y", "1;no", "2;yes", "3;no"))
  )
  noNewline <- tempfile(fileext = ".csv")
  writeChar("a b,y\r\n1,no\r\n2,yes\r\n3,no", noNewline, eos = NULL)
  expect_identical(zoroze:::appReadTable(noNewline)$y, factor(c("no", "yes", "no")))
  for (k in cases) {
    d <- zoroze:::appReadTable(writeCases(k$lines, k$ext))
    expect_identical(names(d), c("a b", "y"), info = k$ext)
    expect_identical(d[["a b"]], c(1L, 2L, 3L), info = k$ext)
    expect_identical(levels(d$y), c("no", "yes"), info = k$ext)
  }
})

test_that("appReadTable refuses what is not a table of cases, saying why", {
  binary <- tempfile(fileext = ".csv")
  writeBin(as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x00, 0x01, 0x02)), binary)
  big <- writeCases(c("x,y", rep("1,2", 200)))
  cases <- list(
    list(path = binary, max = 1e6, message = "not a table of text"),
    list(path = writeCases(character()), max = 1e6, message = "is empty"),
    list(path = writeCases(c("x", "1", "2")), max = 1e6, message = "one column only"),
    list(path = writeCases(c("x,y", "1,2,3", "4,5")), max = 1e6, message = "is not a table"),
    list(path = writeCases(c("x,y", "1,\"open", "4,5", "6,7")), max = 1e6, message = "is not a table"),
    list(path = writeCases(c("x,y", "1,2")), max = 1e6, message = "fewer than two cases"),
    list(path = writeCases(c("x,x", "1,2", "3,4")), max = 1e6, message = "two columns named 'x'"),
    list(path = big, max = 100, message = "more than the limit of 100 bytes")
  )
  for (k in cases) {
    expect_error(zoroze:::appReadTable(k$path, "cases.csv", k$max), k$message, fixed = TRUE,
                 info = k$message)
  }
  withr::local_options(zoroze.app.maxUpload = 10)
  expect_error(zoroze:::appReadTable(big), "limit of 10 bytes")
  expect_error(zoroze:::appMaxUpload(-1), "positive number of bytes")
})

test_that("appSetType changes a column's type, and refuses values that are not of it", {
  d <- data.frame(n = c("1", "2.5", NA, ""), f = c(1, 2, 1, 2), l = c("yes", "No", "1", "false"),
                  dt = c("2024-01-31", "31.01.2024", NA, "2024/02/01"), bad = c("1", "x", "2", "3"),
                  stringsAsFactors = FALSE)
  expect_identical(zoroze:::appSetType(d, "n", "number")$n, c(1, 2.5, NA, NA))
  expect_identical(levels(zoroze:::appSetType(d, "f", "category")$f), c("1", "2"))
  expect_identical(zoroze:::appSetType(d, "l", "yes/no")$l, c(TRUE, FALSE, TRUE, FALSE))
  expect_identical(zoroze:::appSetType(d, "dt", "date")$dt,
                   as.Date(c("2024-01-31", "2024-01-31", NA, "2024-02-01")))
  expect_error(zoroze:::appSetType(d, "bad", "number"), "'bad' cannot be read as numbers: 1 of its values are not, such as 'x'", fixed = TRUE)
  expect_error(zoroze:::appSetType(d, "bad", "yes/no"), "such as 'x'")
  expect_error(zoroze:::appSetType(d, "nope", "number"), "choose a column")
  expect_error(zoroze:::appSetType(d, "n", "text"), "one of number, category")
  cols <- zoroze:::appColumns(zoroze:::appSetType(d, "n", "number"))
  expect_identical(cols$type, c("number", "number", "category", "category", "category"))
  expect_identical(cols$missing[1:2], c(2L, 0L))
})

test_that("appCheckChoice stops on a choice that cannot grow, and leaves out useless predictors", {
  n <- 40
  d <- data.frame(y = rep(c("a", "b"), n / 2), x = seq_len(n), one = 1, id = paste0("p", seq_len(n)),
                  nums = seq_len(n) %% 5, stringsAsFactors = TRUE)
  ok <- zoroze:::appCheckChoice(d, "y", "b", c("x", "one", "id"))
  expect_identical(ok$predictors, "x")
  expect_match(ok$notes[1], "'one' is left out: it has one value only", fixed = TRUE)
  expect_match(ok$notes[2], "'id' is left out: it has 40 labels among 40 cases", fixed = TRUE)
  bad <- list(
    list(response = "nope", positive = "b", predictors = "x", message = "choose the criterion"),
    list(response = "one", positive = "1", predictors = "x", message = "holds one class only, '1'"),
    list(response = "nums", positive = "1", predictors = "x", message = "is a number of 5 values"),
    list(response = "y", positive = "c", predictors = "x", message = "choose the positive class of 'y': one of a, b"),
    list(response = "y", positive = "b", predictors = c("one", "id"), message = "choose at least one predictor")
  )
  for (k in bad) {
    expect_error(zoroze:::appCheckChoice(d, k$response, k$positive, k$predictors), k$message,
                 fixed = TRUE, info = k$message)
  }
})

test_that("a criterion of more than two classes is its positive class against the others", {
  d <- zoroze:::appCriterionData(iris, "Species", "setosa")
  expect_identical(levels(d$Species), c("not setosa", "setosa"))
  expect_identical(as.vector(table(d$Species)), c(100L, 50L))
  d <- zoroze:::appCriterionData(MASS::Pima.tr, "type", "No")
  expect_identical(levels(d$type), c("Yes", "No"))
})

test_that("appFormula makes the formula of column names without parsing them", {
  f <- zoroze:::appFormula("y", c("a b", "x); stop('no')", "c"))
  expect_identical(all.vars(f), c("y", "a b", "x); stop('no')", "c"))
  d <- data.frame(`a b` = 1:8, `x); stop('no')` = c(1, 1, 2, 2, 1, 2, 1, 2), c = 8:1,
                  y = factor(rep(c("n", "p"), each = 4)), check.names = FALSE)
  tree <- growTree(f, d, positive = "p", minExit = 1)
  expect_s4_class(tree, "fftree")
})

test_that("appCueCosts reads name = number pairs and nothing else", {
  expect_identical(zoroze:::appCueCosts("glu = 0.2, age=1", c("glu", "age")), c(glu = 0.2, age = 1))
  expect_null(zoroze:::appCueCosts("  ", "glu"))
  expect_error(zoroze:::appCueCosts("glu = system('x')", "glu"), "name = number")
  expect_error(zoroze:::appCueCosts("bmi = 1", "glu"), "'bmi' is not one of the chosen predictors")
  expect_error(zoroze:::appCueCosts("glu = -1", "glu"), "at least 0")
})

test_that("appSettings checks the settings and passes them on", {
  s <- zoroze:::appSettings(goal = "cost", cost = c(hi = 0, fa = 2, mi = 5, cr = 0), minExit = NA)
  expect_identical(s$cost, c(hi = 0, fa = 2, mi = 5, cr = 0))
  expect_null(s$minExit)
  expect_error(zoroze:::appSettings(sens.w = 2), "weight of sensitivity")
  expect_error(zoroze:::appSettings(maxCues = 0), "largest number of cues")
  expect_error(zoroze:::appSettings(cost = c(hi = 0, fa = -1, mi = 1, cr = 0)), "cost of a false alarm")
})

test_that("appGrow grows the tree and the family growTree() and growTrees() grow", {
  d <- MASS::Pima.tr
  choice <- zoroze:::appCheckChoice(d, "type", "Yes", setdiff(names(d), "type"))
  settings <- list(
    zoroze:::appSettings(),
    zoroze:::appSettings(goal = "cost", cost = c(hi = 0, fa = 1, mi = 4, cr = 0),
                         cueCosts = c(glu = 0.1), maxCues = 3, algorithm = "dynamic", minExit = 10),
    zoroze:::appSettings(goal = "wacc", sens.w = 0.7, algorithm = "static")
  )
  for (s in settings) {
    g <- zoroze:::appGrow(d, choice, s)
    direct <- growTree(type ~ ., d, positive = "Yes", goal = s$goal, sens.w = s$sens.w, cost = s$cost,
                       cueCosts = s$cueCosts, maxCues = s$maxCues, algorithm = s$algorithm,
                       minExit = s$minExit)
    expect_identical(describeTree(g$tree), describeTree(direct), info = s$goal)
    fam <- growTrees(type ~ ., d, positive = "Yes", goal = s$goal, sens.w = s$sens.w, cost = s$cost,
                     cueCosts = s$cueCosts, maxCues = s$maxCues, minExit = s$minExit)
    expect_equal(g$family$stats, fam$stats, info = s$goal)
  }
  # the package's warnings become the page's notes
  d$id <- factor(paste0("p", seq_len(nrow(d))))
  choice <- list(response = "type", positive = "Yes", predictors = c("glu", "id"), notes = character())
  g <- zoroze:::appGrow(d, choice, zoroze:::appSettings())
  expect_match(g$notes, "like an identifier", all = FALSE)
})

test_that("choosing a family tree by list or by a click near its point", {
  d <- MASS::Pima.tr
  choice <- zoroze:::appCheckChoice(d, "type", "Yes", setdiff(names(d), "type"))
  g <- zoroze:::appGrow(d, choice, zoroze:::appSettings())
  s <- g$family$stats
  choices <- zoroze:::appTreeChoices(g$family)
  expect_identical(unname(choices), c("grown", as.character(s$tree)))
  expect_match(names(choices)[g$family$best + 1], "best of the family")
  expect_identical(zoroze:::appChosenTree(g, "grown"), g$tree)
  expect_identical(zoroze:::appChosenTree(g, "2"), g$family[[2]])
  for (i in s$tree) {
    expect_identical(zoroze:::appNearestTree(g$family, 1 - s$spec[i] + 0.01, s$sens[i] - 0.01), i)
  }
  expect_null(zoroze:::appNearestTree(g$family, 0.9, 0.1))
  expect_identical(zoroze:::appFamilyIndex(g$family, g$family[[4]]), 4L)
})

test_that("appSplit holds out a share of each class, leaving the session's random numbers alone", {
  d <- MASS::Pima.tr
  set.seed(3)
  before <- .Random.seed
  parts <- zoroze:::appSplit(d, "type", 0.25)
  expect_identical(.Random.seed, before)
  expect_identical(nrow(parts$train) + nrow(parts$test), nrow(d))
  expect_identical(as.vector(table(parts$test$type)), as.integer(round(0.25 * table(d$type))))
  expect_identical(parts, zoroze:::appSplit(d, "type", 0.25))
  expect_error(zoroze:::appSplit(d, "type", 0.95), "below 0.9")
})

test_that("test cases take the training cases' types, and their figures are scoreTree()'s", {
  d <- MASS::Pima.tr
  choice <- zoroze:::appCheckChoice(d, "type", "Yes", setdiff(names(d), "type"))
  g <- zoroze:::appGrow(d, choice, zoroze:::appSettings())
  te <- MASS::Pima.te
  te$glu <- as.character(te$glu)
  te <- zoroze:::appMatchTypes(te, g$cases, "type", "Yes", choice$predictors)
  expect_identical(te$glu, as.numeric(MASS::Pima.te$glu))
  figures <- zoroze:::appStatsTable(g$tree, te)
  expect_identical(figures$cases, c("training", "test"))
  expect_equal(figures$bacc[2], summary(scoreTree(g$tree, MASS::Pima.te))$stats$bacc)
  expect_error(zoroze:::appMatchTypes(te[, -2], g$cases, "type", "Yes", choice$predictors),
               "the test cases lack the column 'glu'")
})

test_that("the SQL query gives in SQLite the classes predict() gives, for every engine's quoting", {
  skip_if_not_installed("RSQLite")
  d <- MASS::Pima.tr
  d$smoker <- rep(c(TRUE, FALSE, FALSE, TRUE, FALSE), 40)
  names(d)[names(d) == "bmi"] <- "body mass"
  tree <- growTree(type ~ ., d, positive = "Yes")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "my cases", d)
  for (engine in c("standard", "sqlite")) {
    sql <- zoroze:::appTreeQuery(tree, engine, "my cases")
    got <- DBI::dbGetQuery(con, sql)
    expect_identical(got$prediction, as.character(predict(tree, d)), info = engine)
  }
  pg <- zoroze:::appTreeQuery(tree, "postgres", "my cases")
  expect_match(pg, "SELECT \"my cases\".*", fixed = TRUE)
  logical <- fftree(criterion(d$type, "Yes", "type"), list(cue("smoker", "==", TRUE, 1, d)))
  expect_match(zoroze:::appTreeQuery(logical, "postgres"), "\"cases\".\"smoker\" = TRUE", fixed = TRUE)
  expect_match(zoroze:::appTreeQuery(logical, "standard"), "\"cases\".\"smoker\" = 1", fixed = TRUE)
  expect_error(zoroze:::appTreeQuery(tree, "standard", ""), "name of the table")
  expect_identical(zoroze:::appTreeText(tree), paste(describeTree(tree), collapse = "\n"))
})

test_that("fftApp() says how to install shiny when it is missing, and checks its data", {
  skip_if_not_installed("shiny")
  expect_error(fftApp(list(1)), "must be a data frame, the path of a CSV or TSV file")
  expect_error(fftApp(maxUpload = 0), "positive number of bytes")
  expect_s3_class(fftApp(MASS::Pima.tr), "shiny.appobj")
  local_mocked_bindings(hasPackage = function(p) p != "shiny")
  expect_error(fftApp(), "install.packages(\"shiny\")", fixed = TRUE)
})

test_that("the app starts with a data frame, a file or a database table", {
  csv <- tempfile(fileext = ".csv")
  utils::write.csv(MASS::Pima.tr, csv, row.names = FALSE)
  fromFile <- zoroze:::appStartData(csv, 1e6)
  expect_equal(fromFile$cases, MASS::Pima.tr, ignore_attr = TRUE)
  expect_identical(fromFile$name, basename(csv))
  expect_error(zoroze:::appStartData(csv, 100), "more than the limit")
  expect_identical(zoroze:::appStartData(MASS::Pima.tr, 1e6)$cases, MASS::Pima.tr)
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "pima", MASS::Pima.tr)
  fromTable <- zoroze:::appStartData(dplyr::tbl(con, "pima"), 1e6)
  expect_identical(fromTable$cases$glu, MASS::Pima.tr$glu)
  expect_identical(nrow(fromTable$cases), 200L)
})

test_that("every data set the app offers has two classes to grow on", {
  for (name in names(zoroze:::appDatasets())) {
    d <- zoroze:::appDataset(name)
    expect_true(is.data.frame(d) && ncol(d) >= 2L, info = name)
    expect_true(any(vapply(d, function(x) length(zoroze:::appClasses(x)) == 2L, logical(1))),
                info = name)
  }
  expect_error(zoroze:::appDataset("nope"), "no data set of that name")
})
