# The app end to end in a real browser: headless chromium driven by
# shinytest2. Values and texts are compared, never pictures of the page.

test_that("in the browser: upload, grow, read, click a family tree, download its SQL, a bad file", {
  needBrowser()
  d <- MASS::Pima.tr
  names(d)[names(d) == "type"] <- "diabetes"
  d$diabetes <- ifelse(d$diabetes == "Yes", "yes", "no")
  csv <- tempfile(fileext = ".csv")
  utils::write.csv(d, csv, row.names = FALSE)
  cases <- utils::read.csv(csv, stringsAsFactors = TRUE)
  tree <- growTree(diabetes ~ ., cases, positive = "yes")
  fam <- growTrees(diabetes ~ ., cases, positive = "yes")

  app <- shinytest2::AppDriver$new(fftApp(), name = "fftApp", load_timeout = 60000,
                                   timeout = 20000, width = 1400, height = 1000)
  on.exit(app$stop(), add = TRUE)
  app$set_inputs(`data-source` = "upload")
  app$upload_file(`data-upload` = csv)
  app$wait_for_idle()
  # the criterion and its positive class, as a person chooses them
  app$set_inputs(`settings-response` = "diabetes", wait_ = FALSE)
  app$set_inputs(`settings-positive` = "yes", wait_ = FALSE)
  app$wait_for_idle()
  expect_identical(app$get_value(input = "settings-positive"), "yes")
  app$click("grow")
  app$wait_for_idle()
  expect_identical(app$get_text("#tree-sentence-list li"), describeTree(tree))
  expect_true(nzchar(app$get_value(output = "tree-plot")$src))

  # a click on the point of family tree 1 shows that tree
  app$set_inputs(tabs = "family")
  app$wait_for_idle()
  s <- fam$stats
  appClickPlot(app, "family-roc", 1 - s$spec[1], s$sens[1])
  app$wait_for_idle()
  expect_identical(app$get_value(input = "family-which"), "1")
  app$set_inputs(tabs = "tree")
  app$wait_for_idle()
  expect_identical(app$get_text("#tree-sentence-list li"), describeTree(fam[[1]]))

  # its SQL for SQLite gives the classes predict() gives
  app$set_inputs(tabs = "download")
  app$set_inputs(`download-engine` = "sqlite")
  sqlFile <- app$get_download("download-sql")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con), add = TRUE)
  DBI::dbWriteTable(con, "cases", cases)
  got <- DBI::dbGetQuery(con, paste(readLines(sqlFile), collapse = "\n"))
  expect_identical(got$prediction, as.character(predict(fam[[1]], cases)))

  # a column's type changed on the Cases tab keeps the criterion and predictors chosen
  app$set_inputs(tabs = "cases")
  app$set_inputs(`settings-predictors` = c("glu", "npreg", "age"))
  app$set_inputs(`data-typeColumn` = "npreg", wait_ = FALSE)
  app$set_inputs(`data-type` = "category", wait_ = FALSE)
  app$click("data-setType")
  app$wait_for_idle()
  expect_match(app$get_text("#data-columns"), "npreg\\s+category")
  expect_identical(app$get_value(input = "settings-response"), "diabetes")
  expect_identical(app$get_value(input = "settings-predictors"), c("glu", "npreg", "age"))

  # a file that is not a table: a message beside the upload, and the app goes on
  bad <- tempfile(fileext = ".csv")
  writeLines(c("just one column", "a", "b"), bad)
  app$upload_file(`data-upload` = bad)
  app$wait_for_idle()
  expect_match(app$get_text("#data-problem"), "has one column only", fixed = TRUE)
  expect_identical(app$get_text("#tree-sentence-list li"), describeTree(fam[[1]]))
})
