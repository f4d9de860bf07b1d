# predict() and scoreTree() on a database table against the same data frame.

# The table of `d` with a row number to read the rows back in order.
numberedTable <- function(con, name, d) {
  d$row_id <- seq_len(nrow(d))
  DBI::dbWriteTable(con, name, d, overwrite = TRUE, temporary = TRUE)
  dplyr::tbl(con, name)
}

collectInOrder <- function(tbl) {
  out <- dplyr::collect(tbl)
  out[order(out$row_id), , drop = FALSE]
}

scoreSlots <- c("classcounter", "rest", "potential", "restCumulated", "resHi", "resFa", "resMi",
                "resCr", "endHi", "endFa", "endMi", "endCr", "restHi", "restFa", "restMi", "restCr")

test_that("predict() and scoreTree() on a table give what they give on the data frame", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  mixed <- mixedData()
  p2 <- MASS::Pima.tr2
  flat <- data.frame(x = rep(1, 20), y = rep(c(TRUE, FALSE, FALSE, FALSE), 5))
  cases <- list(
    list("every kind of cue", mixedTree(mixed), mixed),
    list("grown on every kind", growTree(outcome ~ ., mixed, maxCues = 6), mixed),
    list("NA values", growTree(type ~ bmi + skin + bp, p2), p2),
    list("Pima.te", growTree(type ~ ., MASS::Pima.tr, maxCues = 5), MASS::Pima.te),
    list("always positive", growTree(y ~ x, flat, positive = "FALSE"), flat),
    list("always negative", growTree(y ~ x, flat), flat)
  )
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    for (k in cases) {
      info <- paste(engine, k[[1]])
      tree <- k[[2]]
      d <- k[[3]]
      tbl <- numberedTable(con, "cases", d)
      lazy <- predict(tree, tbl)
      expect_s3_class(lazy, "tbl_sql")
      got <- collectInOrder(lazy)
      expect_identical(got$.pred_class, as.character(predict(tree, d)), info = info)
      expect_identical(setdiff(names(got), ".pred_class"), c(names(d), "row_id"), info = info)
      prob <- collectInOrder(predict(tree, tbl, type = "prob", laplace = 1))
      want <- predict(tree, d, type = "prob", laplace = 1)
      crit <- tree@criterion
      expect_equal(prob[[paste0(".pred_", crit@positive)]], unname(want[, crit@positive]), info = info)
      expect_equal(prob[[paste0(".pred_", crit@negative)]], unname(want[, crit@negative]), info = info)
      level <- collectInOrder(predict(tree, tbl, type = "level"))
      expect_equal(as.integer(level$.pred_level), predict(tree, d, type = "level"), info = info)
      scored <- scoreTree(tree, tbl)
      again <- scoreTree(tree, d)
      for (s in scoreSlots) {
        expect_equal(as.numeric(methods::slot(scored, s)), as.numeric(methods::slot(again, s)),
                     info = paste(info, s))
      }
      expect_equal(summary(scored)$stats, summary(again)$stats, info = info)
    }
  }
})

test_that("a table without a column of the tree is refused with the column's name", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    d <- MASS::Pima.te
    tree <- growTree(type ~ ., MASS::Pima.tr)
    renamed <- d
    names(renamed)[names(renamed) == "glu"] <- "glucose"
    tbl <- numberedTable(con, "renamed", renamed)
    expect_error(predict(tree, tbl), "variable 'glu' is not in 'newdata'", info = engine)
    expect_error(scoreTree(tree, tbl), "variable 'glu' is not in 'newdata'", info = engine)
    noResponse <- numberedTable(con, "noresponse", d[names(d) != "type"])
    expect_error(scoreTree(tree, noResponse), "variable 'type' is not in 'newdata'", info = engine)
    other <- d
    other$type <- as.character(other$type)
    other$type[3] <- "Maybe"
    expect_error(scoreTree(tree, numberedTable(con, "other", other)),
                 "1 row whose label is not one of the tree's classes", info = engine)
  }
})

test_that("the predictions stay in the database until the caller brings them", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    tree <- growTree(type ~ ., MASS::Pima.tr)
    tbl <- numberedTable(con, "pima", MASS::Pima.te)
    stored <- dplyr::compute(predict(tree, tbl), name = "pima_predicted", temporary = TRUE)
    expect_true("pima_predicted" %in% DBI::dbListTables(con) ||
                  DBI::dbExistsTable(con, "pima_predicted"), info = engine)
    got <- DBI::dbGetQuery(con, "SELECT row_id, \".pred_class\" AS cls FROM pima_predicted")
    got <- got[order(got$row_id), ]
    expect_identical(got$cls, as.character(predict(tree, MASS::Pima.te)), info = engine)
  }
})
