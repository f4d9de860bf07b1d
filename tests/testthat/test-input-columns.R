# Columns as users' data bring them: 64-bit integers from databases and
# fread(), dates and date-times written as text, levels the tree never saw,
# and identifiers picked up by `.`.

# ---- 64-bit integers --------------------------------------------------------

# An integer64 vector made from its two 32-bit halves, without bit64.
int64FromHalves <- function(low, high) {
  bits <- writeBin(as.vector(rbind(as.integer(low), as.integer(high))), raw(), size = 4L,
                   endian = "little")
  structure(readBin(bits, "double", n = length(low), size = 8L, endian = "little"),
            class = "integer64")
}

test_that("integer64 values are read exactly, from their bits, up to 2^53 in size", {
  # low half, high half, value; NA_integer_ is the low pattern 0x80000000
  cases <- list(
    list(0L, 0L, 0), list(1L, 0L, 1), list(-1L, -1L, -1),
    list(NA_integer_, 0L, 2^31), list(-1L, 0L, 2^32 - 1), list(0L, 1L, 2^32),
    list(NA_integer_, -1L, -2^31), list(1L, -2L, -2^33 + 1),
    list(-1L, 2097151L, 2^53 - 1), list(0L, 2097152L, 2^53),
    list(0L, -2097152L, -2^53), list(1L, -2097152L, -2^53 + 1),
    list(0L, NA_integer_, NA_real_)  # INT64_MIN: bit64's NA
  )
  low <- vapply(cases, `[[`, 1L, 1)
  high <- vapply(cases, `[[`, 1L, 2)
  want <- vapply(cases, `[[`, 0, 3)
  expect_identical(zoroze:::integer64Values(int64FromHalves(low, high)), want)
  beyond <- list(c(1L, 2097152L), c(-1L, -2097153L), c(-1L, 2147483647L), c(1L, NA_integer_))
  for (b in beyond) {
    expect_error(zoroze:::integer64Values(int64FromHalves(c(0L, b[1]), c(0L, b[2])), "id"),
                 "variable 'id' is a 64-bit integer (integer64) with values beyond 2^53",
                 fixed = TRUE, info = paste(b, collapse = " "))
  }
})

test_that("an integer64 column grows, predicts, scores, reads and writes SQL as its numbers do", {
  skip_if_not_installed("bit64")
  d <- MASS::Pima.tr
  d$g <- bit64::as.integer64(d$glu)
  d$a <- bit64::as.integer64(d$age)
  ref <- transform(d, g = as.numeric(glu), a = as.numeric(age))
  tree <- growTree(type ~ g + a, d)
  want <- growTree(type ~ g + a, ref)
  expect_identical(describeTree(tree), describeTree(want))
  expect_identical(lapply(cues(tree), cueSplit), lapply(cues(want), cueSplit))
  expect_identical(treeSQL(tree), treeSQL(want))
  expect_match(describeTree(tree)[1], "If g >= 1[0-9][0-9]\\.5")
  te <- MASS::Pima.te
  te64 <- transform(te, g = bit64::as.integer64(glu), a = bit64::as.integer64(age))
  te <- transform(te, g = as.numeric(glu), a = as.numeric(age))
  expect_identical(predict(tree, te64), predict(want, te))
  expect_identical(predict(want, te64), predict(want, te))
  expect_identical(summary(scoreTree(tree, te64))$stats, summary(scoreTree(want, te))$stats)
  # cue(), with a number or a 64-bit integer as the threshold, and readTree()
  k <- cue("g", ">=", 143.5, 1, d)
  expect_identical(takes(k), d$glu >= 143.5)
  expect_identical(takes(cue("g", "<=", bit64::as.integer64(120), 0, d)), d$glu <= 120)
  read <- readTree("If g > 143, predict Yes. Otherwise, predict No.", d, "type")
  expect_identical(takes(cues(read)[[1]]), d$glu > 143)
  # a 0/1 response held as integer64
  expect_identical(truth(criterion(bit64::as.integer64(c(1, 0, NA)))), c(TRUE, FALSE, NA))
})

test_that("integer64 values beyond 2^53 are refused by name on every path", {
  skip_if_not_installed("bit64")
  big <- bit64::as.integer64("9007199254740993")  # 2^53 + 1
  d <- data.frame(y = rep(c(TRUE, FALSE), 10))
  d$id <- bit64::as.integer64(1:20)
  tree <- growTree(y ~ id, d)
  bad <- d
  bad$id[3] <- big
  msg <- "variable 'id' is a 64-bit integer (integer64) with values beyond 2^53"
  calls <- list(
    grow = function() growTree(y ~ id, bad),
    predict = function() predict(tree, bad),
    score = function() scoreTree(tree, bad),
    cue = function() cue("id", ">=", 3, 1, bad),
    read = function() readTree("If id >= 3, predict TRUE. Otherwise, predict FALSE.", bad, "y")
  )
  for (nm in names(calls)) expect_error(calls[[nm]](), msg, fixed = TRUE, info = nm)
})
