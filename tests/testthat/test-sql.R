test_that("treeSQL quotes every name and label and keeps the digits", {
  d <- data.frame(`a "b"` = c(0.1, 0.2, 0.3), g = factor(c("x'y", "z", NA), exclude = NULL),
                  y = factor(c("it's", "no", "no")), check.names = FALSE)
  tree <- fftree(criterion(d$y, "it's", "y"), list(
    cue("a \"b\"", "<=", 0.1 + 0.2, 0, d), cue("g", "==", c("x'y", NA), 1, d),
    cue("g", "==", NA, 1, d), cue("a \"b\"", ">=", -Inf, 0, d)))
  expect_identical(treeSQL(tree), DBI::SQL(paste(
    "CASE WHEN \"a \"\"b\"\"\" <= 0.30000000000000004 THEN 'no'",
    "WHEN (\"g\" IS NULL OR \"g\" = 'x''y') THEN 'it''s'",
    "WHEN \"g\" IS NULL THEN 'it''s'",
    "WHEN \"a \"\"b\"\"\" IS NOT NULL THEN 'no' ELSE 'it''s' END")))
  expect_identical(treeSQL(fftree(criterion(d$y, "it's", "y"))), DBI::SQL("'it''s'"))
  expect_error(treeSQL(d), "'tree' must be an fftree")
})

# The class SQLite gives each row of `table`, in the order it was written.
sqlClasses <- function(con, tree, table, quoteWith = con) {
  sql <- sprintf("SELECT %s AS class FROM %s ORDER BY rowid", treeSQL(tree, quoteWith),
                 DBI::dbQuoteIdentifier(con, table))
  DBI::dbGetQuery(con, sql)$class
}

test_that("treeSQL refuses a con that is not a DBI connection", {
  skip_if_not_installed("DBI")
  tree <- growTree(type ~ ., MASS::Pima.tr)
  for (bad in list(NA, "sqlite", list(), tree@criterion)) {
    expect_error(treeSQL(tree, con = bad), "'con' must be NULL or a DBI connection", fixed = TRUE)
  }
  expect_identical(treeSQL(tree, con = DBI::ANSI()), treeSQL(tree))
})

test_that("treeSQL quotes through an object DBI has methods for that is not a DBIConnection", {
  skip_if_not_installed("DBI")
  # as a pool of connections is: an R6 object with DBI's quoting methods
  where <- new.env()
  methods::setOldClass(c("quotingPool", "R6"), where = where)
  generics <- list(DBI::dbQuoteIdentifier, DBI::dbQuoteString, DBI::dbQuoteLiteral)
  on.exit(for (f in generics) methods::removeMethod(f, "quotingPool", where = where))
  for (f in generics) {
    methods::setMethod(f, "quotingPool", local({
      quote <- f
      function(conn, x, ...) quote(DBI::ANSI(), x, ...)
    }), where = where)
  }
  pool <- structure(list(), class = c("quotingPool", "R6"))
  d <- data.frame(x = c(1, 2, 3, 4), l = c(TRUE, FALSE, TRUE, FALSE), y = c(TRUE, TRUE, FALSE, FALSE))
  tree <- fftree(criterion(d$y), list(cue("l", "==", TRUE, 1, d), cue("x", "<=", 2, 1, d)))
  expect_identical(treeSQL(tree, con = pool), treeSQL(tree, con = DBI::ANSI()))
})

test_that("SQLite gives every row the class predict() gives", {
  skip_if_not_installed("DBI")
  skip_if_not_installed("RSQLite")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  mixed <- mixedData()
  p2 <- MASS::Pima.tr2  # missing values in bp, skin and bmi
  DBI::dbWriteTable(con, "pima", MASS::Pima.te)
  DBI::dbWriteTable(con, "pima2", MASS::Pima.tr2)
  DBI::dbWriteTable(con, "mixed", mixed)
  flat <- data.frame(x = rep(1, 20), y = rep(c(TRUE, FALSE, FALSE, FALSE), 5))
  DBI::dbWriteTable(con, "flat", flat)
  grown <- growTree(type ~ ., MASS::Pima.tr, maxCues = 5)
  cases <- list(
    list("Pima.te", grown, "pima", MASS::Pima.te),
    list("NA values", fftree(criterion(p2$type, "Yes", "type"), list(
      cue("skin", ">=", 30, 1, p2), cue("bp", "<=", 64, 0, p2), cue("bmi", ">=", 35, 1, p2))),
      "pima2", p2),
    list("NA values, grown", growTree(type ~ bmi + skin + bp, p2), "pima2", p2),
    list("every kind of cue", mixedTree(mixed), "mixed", mixed),
    list("grown on every kind", growTree(outcome ~ ., mixed, maxCues = 6), "mixed", mixed),
    list("always positive", growTree(y ~ x, flat, positive = "FALSE"), "flat", flat),
    list("always negative", growTree(y ~ x, flat), "flat", flat)
  )
  expect_identical(cues(cases[[7]][[2]])[[1]]@kind, "constant")
  for (k in cases) {
    want <- as.character(predict(k[[2]], k[[4]]))
    expect_identical(sqlClasses(con, k[[2]], k[[3]]), want, info = k[[1]])
    # standard quoting works in SQLite as well
    expect_identical(sqlClasses(con, k[[2]], k[[3]], quoteWith = NULL), want, info = k[[1]])
  }
  expect_true(grepl("`blood pressure`", treeSQL(cases[[4]][[2]], con), fixed = TRUE))
})

test_that("a number is written so that the engine reads the threshold itself", {
  # threshold, its literal: short where reading it is exact, else 17 digits
  cases <- list(
    list(123.5, "123.5"), list(-0.25, "-0.25"), list(0.1, "0.1"), list(0.1 + 0.7, "0.79999999999999993"),
    list(1e-5, "1e-05"), list(2.5e20, "2.5e+20"), list(1e22, "1e+22"),
    list(1e23, "9.9999999999999992e+22"), list(4.399999999999998e-297, "4.3999999999999977e-297"),
    list(-4.960915e+81, "-4.9609150000000004e+81"), list(0.1 + 0.2, "0.30000000000000004"),
    list(4503599627370497, "4503599627370497"), list(Inf, "9e999"), list(0, "0")
  )
  for (k in cases) expect_identical(sqlNumber(k[[1]]), k[[2]], info = format(k[[1]], digits = 17))
  expect_identical(sqlNumber(vapply(cases, `[[`, 0, 1L)), vapply(cases, `[[`, "", 2L))
  skip_if_not_installed("RSQLite")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  # cases at the threshold and at the doubles next to it, which SQLite's
  # reader gave for shorter forms of these numbers
  at <- c(4.399999999999998e-297, -4.960915e+81, 0.1, 1e23, 12345.678901234567)
  for (x in at) {
    d <- data.frame(x = c(nextDouble(x, FALSE), x, nextDouble(x, TRUE)), y = c(TRUE, TRUE, FALSE))
    DBI::dbWriteTable(con, "cases", d, overwrite = TRUE)
    for (test in c("<=", ">=")) {
      tree <- fftree(criterion(d$y), list(cue("x", test, x, if (test == "<=") 1 else 0, d)))
      expect_identical(sqlClasses(con, tree, "cases"), as.character(predict(tree, d)),
                       info = paste(test, format(x, digits = 17)))
    }
  }
})

test_that("treeSQL quotes for dbplyr's simulated connections as for the engine", {
  skip_if_not_installed("dbplyr")
  d <- data.frame(`a "b"` = c(1, 2, 3, 4), `select` = c(TRUE, FALSE, TRUE, FALSE),
                  y = factor(c("it's", "no", "no", "it's")), check.names = FALSE)
  tree <- fftree(criterion(d$y, "it's", "y"),
                 list(cue("select", "==", TRUE, 1, d), cue("a \"b\"", "<=", 2, 0, d)))
  cases <- list(
    list(dbplyr::simulate_postgres(), "\"a \"\"b\"\"\"", "\"select\" = TRUE"),
    list(dbplyr::simulate_mssql(), "[a \"b\"]", "[select] = 1"),
    list(dbplyr::simulate_mysql(), "`a \"b\"`", "`select` = TRUE")
  )
  # dbplyr quotes for each engine as the engine does from version 2.6.0 on;
  # before, its simulated connections all quote names in backticks
  engineQuoting <- utils::packageVersion("dbplyr") >= "2.6.0"
  for (k in cases) {
    sql <- treeSQL(tree, k[[1]])
    expect_s4_class(sql, "SQL")
    name <- as.character(dbplyr::escape(dbplyr::ident("a \"b\""), con = k[[1]]))
    expect_true(grepl(name, sql, fixed = TRUE), info = class(k[[1]])[1])
    if (engineQuoting) {
      expect_true(grepl(k[[2]], sql, fixed = TRUE), info = class(k[[1]])[1])
      expect_true(grepl(k[[3]], sql, fixed = TRUE), info = class(k[[1]])[1])
    }
    expect_true(grepl("'it''s'", sql, fixed = TRUE), info = class(k[[1]])[1])
  }
})

test_that("a column the table lacks is an error on SQLite, not a string", {
  skip_if_not_installed("RSQLite")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  d <- MASS::Pima.tr
  tree <- fftree(criterion(d$type, "Yes", "type"), list(cue("glu", ">=", 120, 1, d)))
  renamed <- d
  names(renamed)[names(renamed) == "glu"] <- "glucose"
  DBI::dbWriteTable(con, "renamed", renamed)
  run <- function(sql) DBI::dbGetQuery(con, paste("SELECT", sql, "AS class FROM renamed"))
  expect_error(run(treeSQL(tree, con)), "no such column")
  expect_error(run(treeSQL(tree, table = "renamed")), "no such column")
  expect_error(run(treeSQL(tree, con, table = "renamed")), "no such column")
  # with the column there, the qualified form gives every row its class
  DBI::dbWriteTable(con, "cases", d)
  want <- as.character(predict(tree, d))
  got <- DBI::dbGetQuery(con, paste("SELECT", treeSQL(tree, table = "cases"),
                                    "AS class FROM cases ORDER BY rowid"))$class
  expect_identical(got, want)
  expect_error(treeSQL(tree, table = c("a", "b")), "'table' must be NULL or the name of a table")
})

test_that("a cue on an expression of the formula is not written as a column", {
  d <- MASS::Pima.tr
  tree <- growTree(type ~ log(glu) + bmi, d, algorithm = "static")
  expect_true("log(glu)" %in% vapply(cues(tree), cueName, ""))
  expect_error(treeSQL(tree), "treeSQL() cannot write the cue on 'log(glu)'", fixed = TRUE)
  # a formula of plain columns writes as before
  expect_s4_class(treeSQL(growTree(type ~ glu + bmi, d)), "SQL")
})
