# What each engine holds in its own way: dates, long text, computed columns,
# and the ClickHouse cluster the tests run.

test_that("treeSQL() compares a DATE column as dates on the engines that hold dates", {
  skip_if_not_installed("dbplyr")
  set.seed(2)
  d <- data.frame(day = as.Date("2020-05-01") + sample(0:90, 200, replace = TRUE),
                  x = round(stats::rnorm(200), 1))
  d$y <- factor(ifelse(d$day > as.Date("2020-06-10") | d$x > 1, "late", "early"))
  tree <- growTree(y ~ ., d)
  expect_identical(cues(tree)[[1]]@name, "day")
  # each engine's own tree and the data frame's take the same rows
  engines <- tableEngines[intersect(c("PostgreSQL", "DuckDB"), names(tableEngines))]
  for (engine in names(engines)) {
    con <- engines[[engine]]()
    DBI::dbWriteTable(con, "days", d, overwrite = TRUE, temporary = TRUE)
    got <- DBI::dbGetQuery(con, sprintf("SELECT %s AS cls FROM days", treeSQL(tree, con)))
    want <- as.character(predict(tree, dplyr::collect(dplyr::tbl(con, "days"))))
    expect_identical(got$cls, want, info = engine)
    expect_match(as.character(treeSQL(tree, con)), "\"day\" [<>]= DATE '2020-0", info = engine)
    # and growing reads the column as the days R counts
    expect_identical(cues(growTree(y ~ ., dplyr::tbl(con, "days")))[[1]]@split, cues(tree)[[1]]@split,
                     info = engine)
  }
  # where dates are numbers (SQLite as RSQLite writes them), the number
  expect_match(as.character(treeSQL(tree, DBI::ANSI())), "\"day\" [<>]= 18[0-9]+")
})

test_that("a level longer than any fixed text type is counted whole", {
  skip_if_not_installed("dbplyr")
  set.seed(6)
  long <- strrep("a", 300)
  longer <- paste0(long, "b")
  d <- data.frame(kind = sample(c(long, longer, "short"), 300, replace = TRUE),
                  x = round(stats::runif(300), 2), stringsAsFactors = TRUE)
  d$y <- factor(ifelse((d$kind == longer) + d$x + stats::rnorm(300, sd = 0.3) > 1, "b", "a"))
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    tbl <- writeTable(con, "long levels", d)
    fromTable <- growTree(y ~ ., tbl)
    fromFrame <- growTree(y ~ ., d)
    expect_identical(lapply(cues(fromTable), function(k) k@label), lapply(cues(fromFrame), function(k) k@label),
                     info = engine)
    expect_equal(summary(fromTable)$stats, summary(fromFrame)$stats, info = engine)
  }
})

test_that("a computed column of a lazy query is typed from its values", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  pima <- MASS::Pima.tr
  DBI::dbWriteTable(con, "pima", pima)
  computed <- dplyr::mutate(dplyr::tbl(con, "pima"), gb = glu * bmi)
  frame <- pima
  frame$gb <- frame$glu * frame$bmi
  fromTable <- growTree(type ~ gb + age, computed)
  fromFrame <- growTree(type ~ gb + age, frame)
  expect_identical(lapply(cues(fromTable), function(k) c(k@name, k@test, k@split)),
                   lapply(cues(fromFrame), function(k) c(k@name, k@test, k@split)))
  expect_identical(cues(fromTable)[[1]]@kind, "numeric")
})

test_that("an engine this package does not know is told what SQL it was sent", {
  skip_if_not_installed("RSQLite")
  con <- tableEngines$SQLite()
  src <- list(con = con, engine = "SomeEngine")
  expect_error(zoroze:::tableQuery(src, "SELECT nothing FROM nowhere", "the classes of 'y'"),
               "SomeEngine could not compute the classes of 'y': .*not one of the engines .*standard SQL")
  known <- tryCatch(zoroze:::tableQuery(list(con = con, engine = "SQLite"), "SELECT nothing FROM nowhere", "x"),
                    error = conditionMessage)
  expect_false(grepl("standard SQL", known))
})

test_that("the ClickHouse cluster starts two shards on 127.0.0.1, grows from its Distributed table and stops", {
  skip_if_not_installed("dbplyr")
  clickhouseCluster()  # fails loudly in CI, skips elsewhere, where no cluster can be had
  # a cluster of its own, so that the run's shared one keeps running
  cluster <- startClickhouse()
  on.exit(cluster$stop(), add = TRUE)
  expect_true(dir.exists(cluster$dir))
  for (shard in 1:2) {
    expect_identical(DBI::dbGetQuery(cluster$cons[[shard]], "SELECT 1 AS one")$one, 1L)
  }
  pima <- MASS::Pima.tr2
  tbl <- clickhouseTable(cluster, "pima", pima)
  # the rows are spread over both shards
  local <- vapply(cluster$cons, function(con) {
    as.numeric(DBI::dbGetQuery(con, "SELECT COUNT(*) AS n FROM pima_local")$n)
  }, 0)
  expect_true(all(local > 0))
  expect_identical(sum(local), as.numeric(nrow(pima)))
  fromTable <- growTree(type ~ ., tbl)
  fromFrame <- growTree(type ~ ., pima)
  expect_identical(lapply(cues(fromTable), function(k) c(k@name, k@test, k@split)),
                   lapply(cues(fromFrame), function(k) c(k@name, k@test, k@split)))
  expect_equal(summary(fromTable)$stats, summary(fromFrame)$stats)
  scored <- scoreTree(fromFrame, tbl)
  expect_equal(summary(scored)$stats, summary(scoreTree(fromFrame, pima))$stats)
  pids <- cluster$pids
  cluster$stop()
  expect_false(dir.exists(cluster$dir))
  expect_false(any(vapply(pids, function(p) isTRUE(tools::pskill(p, 0L)), logical(1))))
})
