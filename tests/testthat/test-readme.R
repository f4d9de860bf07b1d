# The outputs the README shows are the package's outputs for its own code
# (run from a checkout, where the README is beside the tests).
readmeLines <- function() {
  file <- testthat::test_path("..", "..", "README.md")
  skip_if_not(file.exists(file), "no README.md beside the tests")
  readLines(file, encoding = "UTF-8")
}

# The "#> " lines that follow the first line of code `code` (a comment aside).
shownAfter <- function(lines, code) {
  at <- which(trimws(sub("#.*$", "", lines)) == code)[1L]
  expect_false(is.na(at), info = code)
  rest <- lines[-seq_len(at)]
  sub("^#> ", "", rest[seq_len(match(FALSE, startsWith(rest, "#> "), length(rest) + 1L) - 1L)])
}

test_that("the README prints the tree it grows and writes that tree's SQL", {
  lines <- readmeLines()
  tree <- growTree(type ~ ., MASS::Pima.tr, positive = "Yes")
  expect_identical(shownAfter(lines, "tree"), capture.output(print(tree)))
  withr::local_options(width = 80)
  expect_identical(shownAfter(lines, "describeTree(tree)"), trimws(capture.output(print(describeTree(tree))), "right"))
  expect_identical(shownAfter(lines, "treeSQL(tree)"), capture.output(print(treeSQL(tree))))
})
