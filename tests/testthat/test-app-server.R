# The app's server logic through shiny::testServer(): inputs to outputs,
# compared with the same calls made directly in R.

# Sets the inputs the page sends once the cases are in: the criterion, its
# positive class and all other columns as predictors, with default settings.
chooseIn <- function(session, cases, response, positive, ...) {
  session$setInputs(`settings-response` = response, `settings-positive` = positive,
                    `settings-predictors` = setdiff(names(cases), response),
                    `settings-goal` = "bacc", `settings-maxCues` = 4, `settings-minExit` = NA,
                    `settings-algorithm` = "fan", `test-mode` = "none", ...)
}

# The same tree, grown by the app or by a call in R: all but the call and
# the environment of the formula.
expectSameTree <- function(a, b) {
  a@call <- b@call <- quote(growTree())
  expect_equal(a, b, ignore_formula_env = TRUE)
}

test_that("growing, choosing a family tree and downloading it give what the same calls give in R", {
  skip_if_not_installed("shiny")
  skip_if_not_installed("RSQLite")
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d, positive = "Yes")
  fam <- growTrees(type ~ ., d, positive = "Yes")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "cases", d)
  shiny::testServer(fftApp(d), {
    session$setInputs(`data-source` = "start")
    chooseIn(session, d, "type", "Yes")
    session$setInputs(grow = 1)
    expect_identical(describeTree(tree()), describeTree(!!tree))
    expect_match(output$`tree-sentences`$html, "If glu &lt;= 123.5, predict No.", fixed = TRUE)
    expect_equal(grown()$family$stats, (!!fam)$stats)
    # a family tree chosen from the list is shown everywhere
    session$setInputs(`family-which` = "2")
    expectSameTree(tree(), (!!fam)[[2]])
    # and one chosen by a click near its point
    s <- (!!fam)$stats
    session$setInputs(`family-click` = list(x = 1 - s$spec[5], y = s$sens[5] + 0.01))
    expectSameTree(tree(), (!!fam)[[5]])
    expect_identical(readLines(output$`download-text`), describeTree((!!fam)[[5]]))
    expectSameTree(readRDS(output$`download-rds`), (!!fam)[[5]])
    # growing again with the same choices shows the grown tree again
    session$setInputs(grow = 2)
    expect_identical(describeTree(tree()), describeTree(!!tree))
    session$setInputs(`family-which` = "5")
    session$setInputs(`download-engine` = "sqlite", `download-table` = "cases")
    sql <- paste(readLines(output$`download-sql`), collapse = "\n")
    expect_identical(DBI::dbGetQuery(!!con, sql)$prediction, as.character(predict((!!fam)[[5]], !!d)))
    session$setInputs(`download-plot` = "tree")
    expect_true(file.size(output$`download-png`) > 1000)
    expect_identical(readBin(output$`download-pdf`, "raw", 4L), charToRaw("%PDF"))
  })
})

test_that("a second file scores the chosen tree on its cases, as scoreTree() does", {
  skip_if_not_installed("shiny")
  # (named unlike the server's own `test`, which testServer() would find first)
  trainFile <- tempfile(fileext = ".csv")
  testFile <- tempfile(fileext = ".tsv")
  utils::write.csv(MASS::Pima.tr, trainFile, row.names = FALSE)
  utils::write.table(MASS::Pima.te, testFile, sep = "\t", row.names = FALSE, quote = FALSE)
  tree <- growTree(type ~ ., MASS::Pima.tr, positive = "Yes")
  shiny::testServer(fftApp(), {
    session$setInputs(`data-source` = "upload",
                      `data-upload` = list(datapath = trainFile, name = "pima.csv"))
    chooseIn(session, MASS::Pima.tr, "type", "Yes")
    session$setInputs(`test-mode` = "file", `test-file` = list(datapath = testFile, name = "te.tsv"))
    session$setInputs(grow = 1)
    expect_identical(describeTree(tree()), describeTree(!!tree))
    figures <- zoroze:::appStatsTable(tree(), testCases())
    expect_equal(figures[2, "bacc"], summary(scoreTree(!!tree, MASS::Pima.te))$stats$bacc)
    expect_match(output$`tree-title`, "scored on 332 test cases")
    # a held-out share grows on the rest
    session$setInputs(`test-mode` = "share", `test-share` = 0.3, grow = 2)
    expect_identical(nrow(testCases()), 60L)
    expect_identical(length(tree()@criterion@result), 140L)
  })
})

test_that("bad input gives a message in the page and the app goes on", {
  skip_if_not_installed("shiny")
  notTable <- tempfile(fileext = ".csv")
  writeBin(as.raw(c(1, 0, 2, 0, 255)), notTable)
  d <- data.frame(y = rep(c("a", "b"), 15), x = c(1:29, 40), one = 1)
  shiny::testServer(fftApp(d), {
    session$setInputs(`data-source` = "upload",
                      `data-upload` = list(datapath = notTable, name = "picture.csv"))
    expect_match(output$`data-problem`$html, "the file 'picture.csv' is not a table of text", fixed = TRUE)
    session$setInputs(`data-source` = "start")
    expect_null(output$`data-problem`$html)
    chooseIn(session, d, "y", "b")
    session$setInputs(`settings-response` = "one", `settings-positive` = "1", grow = 1)
    expect_match(output$messages$html, "the criterion 'one' holds one class only")
    expect_error(output$`tree-sentences`, "holds one class only")
    session$setInputs(`settings-response` = "y", `settings-positive` = "b",
                      `settings-predictors` = c("x", "one"), grow = 2)
    expect_match(output$messages$html, "'one' is left out: it has one value only")
    expect_length(describeTree(tree()), length(describeTree(growTree(y ~ x, !!d, positive = "b"))))
    session$setInputs(`data-typeColumn` = "x", `data-type` = "date", `data-setType` = 1)
    expect_match(output$`data-problem`$html, "cannot be read as dates")
  })
  # a file over the limit, as an upload and as a second file
  big <- tempfile(fileext = ".csv")
  utils::write.csv(d, big, row.names = FALSE)
  shiny::testServer(fftApp(d, maxUpload = 100), {
    session$setInputs(`data-source` = "upload", `data-upload` = list(datapath = big, name = "big.csv"))
    expect_match(output$`data-problem`$html, "more than the limit of 100 bytes")
    session$setInputs(`data-source` = "start")
    chooseIn(session, d, "y", "b")
    session$setInputs(`test-mode` = "file", `test-file` = list(datapath = big, name = "big.csv"),
                      grow = 1)
    expect_match(output$messages$html, "the file 'big.csv' has .* more than the limit")
    expect_length(describeTree(tree()), 2L)
  })
})

test_that("large cases grow in a background process into the tree grown at once", {
  skip_if_not_installed("shiny")
  skip_if_not_installed("future")
  skip_if_not_installed("promises")
  withr::local_options(zoroze.app.backgroundRows = 0)
  # under a sequential plan the app starts background processes of its own
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  d <- MASS::Pima.tr
  tree <- growTree(type ~ ., d, positive = "Yes")
  shiny::testServer(fftApp(d), {
    session$setInputs(`data-source` = "start")
    chooseIn(session, d, "type", "Yes")
    session$setInputs(`test-mode` = "share", `test-share` = 0.3, grow = 1)
    # the result arrives through the event loop once the background process is done
    for (i in 1:600) {
      if (!is.null(grownVal())) break
      later::run_now(0.1)
      session$flushReact()
    }
    expect_null(grownVal()$error)
    direct <- zoroze:::appSplit(!!d, "type", 0.3)
    expect_identical(describeTree(tree()),
                     describeTree(growTree(type ~ ., direct$train, positive = "Yes")))
    expect_identical(nrow(testCases()), 60L)
  })
  expect_s3_class(future::plan(), "multisession")
  # and ends them when it stops, putting the plan back
  zoroze:::appRestorePlan()
  expect_s3_class(future::plan(), "sequential")
})
