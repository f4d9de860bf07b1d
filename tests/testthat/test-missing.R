# Cues that also take the cases whose value is missing: every reader and
# writer of a cue agrees on which cases such a cue takes.

# One column of each kind with missing values at cases 3 and 5.
missingData <- function() {
  data.frame(
    num = c(30, 35, NA, 40, NA, 20),
    int = c(3L, 8L, NA, 9L, NA, 1L),
    fac = factor(c("a", "b", NA, "a", "c", NA), levels = c("a", "b", "c")),
    chr = c("a", "b", NA, "a", NA, "c"),
    lgl = c(TRUE, FALSE, NA, TRUE, NA, FALSE),
    ord = factor(c("lo", "mid", NA, "hi", NA, "lo"), levels = c("lo", "mid", "hi"), ordered = TRUE),
    day = as.Date("2021-01-01") + c(0, 10, NA, 20, NA, 5),
    y = c(FALSE, TRUE, TRUE, TRUE, TRUE, FALSE),
    stringsAsFactors = FALSE
  )
}

# name, test, split, and the cases the cue takes without missing values
missingCues <- list(
  list("num", ">=", 33.25, c(2, 4)),
  list("int", "<=", 3, c(1, 6)),
  list("fac", "==", c("a", "c"), c(1, 4, 5)),
  list("chr", "==", "b", 2),
  list("lgl", "==", TRUE, c(1, 4)),
  list("ord", ">=", "mid", c(2, 4)),
  list("ord", "==", c("lo", "hi"), c(1, 4, 6)),
  list("day", ">=", as.Date("2021-01-08"), c(2, 4))
)

test_that("a cue takes the missing values of its variable only when it says so", {
  d <- missingData()
  for (m in missingCues) {
    info <- paste(m[[1]], m[[2]], paste(m[[3]], collapse = ","))
    plain <- cue(m[[1]], m[[2]], m[[3]], 1, d)
    both <- cue(m[[1]], m[[2]], m[[3]], 1, d, missing = TRUE)
    expect_identical(which(takes(plain)), as.integer(m[[4]]), info = info)
    expect_false(takesMissing(plain), info = info)
    expect_true(takesMissing(both), info = info)
    expected <- sort(unique(c(m[[4]], which(is.na(d[[m[[1]]]])))))
    expect_identical(which(takes(both)), as.integer(expected), info = info)
    # the native prediction pass takes the same cases
    tree <- fftree(criterion(d$y), list(both))
    expect_identical(predict(tree, d, type = "level"), as.integer(takes(both)), info = info)
  }
  for (bad in list(NA, "yes", c(TRUE, FALSE), 1)) {
    expect_error(cue("num", ">=", 1, 1, d, missing = bad), "'missing' must be TRUE or FALSE",
                 fixed = TRUE)
  }
})

test_that("a cue stored before cues could take missing values takes none", {
  d <- missingData()
  k <- cue("num", ">=", 33.25, 1, d)
  attr(k, "missing") <- NULL  # as an object saved by an older version holds it
  expect_false(takesMissing(k))
  tree <- fftree(criterion(d$y), list(k))
  expect_identical(describeTree(tree), c("If num >= 33.25, predict TRUE.", "Otherwise, predict FALSE."))
  expect_identical(predict(tree, d, type = "level"), c(0L, 1L, 0L, 1L, 0L, 0L))
  expect_identical(as.character(treeSQL(tree)), "CASE WHEN \"num\" >= 33.25 THEN 'TRUE' ELSE 'FALSE' END")
  expect_false("missing" %in% names(as.data.frame(tree)))
})

test_that("words, readTree() and SQL say what a cue takes with the missing values", {
  d <- missingData()
  cases <- list(
    list(cue("num", ">=", 33.25, 1, d, missing = TRUE), "num >= 33.25 or num is missing",
         "(\"num\" >= 33.25 OR \"num\" IS NULL)"),
    list(cue("num", ">=", zoroze:::nextDouble(30, TRUE), 1, d, missing = TRUE), "num > 30 or num is missing", NULL),
    list(cue("fac", "==", c("a", "c"), 1, d, missing = TRUE), "fac is a or c or fac is missing",
         "(\"fac\" IN ('a', 'c') OR \"fac\" IS NULL)"),
    list(cue("chr", "==", "b", 1, d, missing = TRUE), "chr == b or chr is missing",
         "(\"chr\" = 'b' OR \"chr\" IS NULL)"),
    list(cue("ord", ">=", "mid", 1, d, missing = TRUE), "ord >= mid or ord is missing",
         "(\"ord\" IN ('mid', 'hi') OR \"ord\" IS NULL)")
  )
  for (case in cases) {
    tree <- fftree(criterion(d$y), list(case[[1]]))
    words <- describeTree(tree)
    expect_identical(words[1], sprintf("If %s, predict TRUE.", case[[2]]))
    back <- readTree(words, d, "y")
    expect_identical(describeTree(back), words, info = case[[2]])
    expect_true(takesMissing(cues(back)[[1]]), info = case[[2]])
    expect_identical(takes(cues(back)[[1]]), takes(case[[1]]), info = case[[2]])
    if (!is.null(case[[3]])) {
      expect_identical(as.character(treeSQL(tree)),
                       sprintf("CASE WHEN %s THEN 'TRUE' ELSE 'FALSE' END", case[[3]]))
    }
  }
  # read as written in another case, and in backticks
  back <- readTree("If `num` >= 33.25 OR NUM IS MISSING, predict TRUE. Otherwise, predict FALSE",
                   d, "y")
  expect_true(takesMissing(cues(back)[[1]]))
  expect_error(readTree("If num >= or num is missing, predict TRUE. Otherwise, predict FALSE", d, "y"),
               "cannot read")
  expect_error(readTree("If num >= 3 or int is missing, predict TRUE. Otherwise, predict FALSE", d, "y"),
               "a cue takes the missing values of its own variable only: 'num', not 'int'", fixed = TRUE)
})

test_that("a database takes the missing values with the cue as predict() does", {
  skip_if_not_installed("DBI")
  skip_if_not_installed("RSQLite")
  skip_if_not_installed("dbplyr")
  d <- missingData()
  d$day <- NULL  # SQLite holds a date as a number, which treeSQL() documents
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "d", d)
  tree <- fftree(criterion(d$y), list(cue("fac", "==", "b", 0, d, missing = TRUE),
                                      cue("num", ">=", 33.25, 1, d, missing = TRUE),
                                      cue("lgl", "==", TRUE, 1, d)))
  rows <- dplyr::collect(predict(tree, dplyr::tbl(con, "d"), type = "level"))
  expect_identical(as.integer(rows$.pred_level), predict(tree, d, type = "level"))
  scored <- scoreTree(tree, dplyr::tbl(con, "d"))
  expect_identical(scored@resHi, scoreTree(tree, d)@resHi)
})

test_that("as.party() and as.data.frame() send the missing values to the cue's exit", {
  skip_if_not_installed("partykit")
  d <- missingData()
  tree <- fftree(criterion(d$y), list(cue("num", ">=", 33.25, 1, d, missing = TRUE),
                                      cue("int", "<=", 3, 0, d)))
  party <- partykit::as.party(tree, data = d)
  expect_identical(as.character(predict(party, d)), as.character(predict(tree, d)))
  expect_identical(as.data.frame(tree)$missing, c(TRUE, FALSE))
  expect_identical(names(as.data.frame(tree))[5:7], c("levels", "missing", "exit"))
})

test_that("the plot of a tree names the missing values its cues take", {
  skip_if_not_installed("vdiffr")
  d <- MASS::Pima.tr2  # missing values in bp, skin and bmi
  tree <- fftree(criterion(d$type, "Yes", "type"),
                 list(cue("glu", ">=", 150, 1, d), cue("bmi", ">=", 33.25, 1, d, missing = TRUE),
                      cue("age", "<=", 25, 0, d)))
  vdiffr::expect_doppelganger("missing values taken", function() plot(tree))
})

# 300 cases: the positives are those with x above 0.7, those with x between
# 0.3 and 0.7 and z above 0.5, and those whose x is missing (a measurement
# not taken because the case was plain). A tree that leaves the missing
# values to a later cue gets the half of them with z below 0.5 wrong.
missingGrowData <- function() {
  set.seed(4)
  n <- 300
  x <- stats::runif(n)
  z <- stats::runif(n)
  y <- x > 0.7 | (x > 0.3 & z > 0.5)
  gone <- sample(n, 40)
  y[gone] <- TRUE
  x[gone] <- NA
  data.frame(x = x, z = z, y = factor(ifelse(y, "yes", "no")))
}

test_that("the fan takes missing values with the cue of the exit they belong to", {
  d <- missingGrowData()
  tree <- growTree(y ~ ., d)
  k <- cues(tree)[[1]]
  expect_identical(c(cueName(k), cueTest(k), cuePred(k), takesMissing(k)), c("x", ">=", "1", "TRUE"))
  expect_identical(takes(k), is.na(d$x) | d$x >= cueSplit(k))
  expect_match(describeTree(tree)[1], "^If x >= [0-9.]+ or x is missing, predict yes\\.$")
  expect_identical(describeTree(readTree(describeTree(tree), d, "y")), describeTree(tree))
  expect_match(as.character(treeSQL(tree)), "(\"x\" >= [0-9.]+ OR \"x\" IS NULL)")
  expect_identical(predict(tree, d), d$y)
  # "dynamic" and "static" grow as they always have: no cue takes missing values
  for (algorithm in c("dynamic", "static")) {
    other <- growTree(y ~ ., d, algorithm = algorithm)
    expect_false(any(vapply(cues(other), takesMissing, logical(1))), info = algorithm)
  }
  # missing values of both classes alike are left to the later cues
  d$y[is.na(d$x)] <- ifelse(d$z[is.na(d$x)] > 0.5, "yes", "no")
  mixed <- growTree(y ~ ., d)
  expect_false(any(vapply(cues(mixed), takesMissing, logical(1))))
})

test_that("a table grows the fan's cue that takes missing values as the data frame does", {
  skip_if_not_installed("dbplyr")
  skip_if_not_installed("RSQLite")
  d <- missingGrowData()
  d$w <- cut(d$x, c(0, 0.3, 0.7, 1), labels = c("lo", "mid", "hi"))
  for (engine in names(tableEngines)) {
    con <- tableEngines[[engine]]()
    DBI::dbWriteTable(con, "gone", d, overwrite = TRUE, temporary = TRUE)
    table <- withColumnTypes(dplyr::tbl(con, "gone"), w = d$w[0])
    for (f in list(y ~ x + z, y ~ w + z)) {
      info <- paste(engine, deparse(f))
      fromFrame <- growTree(f, d)
      fromTable <- growTree(f, table)
      expect_identical(describeTree(fromTable), describeTree(fromFrame), info = info)
      expect_true(takesMissing(cues(fromTable)[[1]]), info = info)
      expect_identical(fromTable@resHi, fromFrame@resHi, info = info)
      expect_identical(fromTable@resCr, fromFrame@resCr, info = info)
    }
  }
})

test_that("a value no training level matches is not a missing value", {
  # new data: a new level beside a missing value, as text and as a factor;
  # only the missing value goes with the cue, as the cue's SQL takes it
  d <- missingData()
  tree <- fftree(criterion(d$y), list(cue("chr", "==", "b", 1, d, missing = TRUE),
                                      cue("fac", "==", "a", 1, d, missing = TRUE)))
  new <- data.frame(chr = c("new", NA, "b", "a"), fac = c("a", "a", "new", NA),
                    stringsAsFactors = FALSE)
  for (nd in list(new, transform(new, fac = factor(fac)))) {
    level <- suppressWarnings(predict(tree, nd, type = "level"))
    expect_identical(level, c(2L, 1L, 1L, 2L))
  }
  skip_if_not_installed("RSQLite")
  skip_if_not_installed("dbplyr")
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "new", new)
  rows <- dplyr::collect(predict(tree, dplyr::tbl(con, "new"), type = "level"))
  expect_identical(as.integer(rows$.pred_level), c(2L, 1L, 1L, 2L))
})
