# Runs the test suite of zoroze: installs Rcpp and testthat when missing,
# installs this checkout, runs tests/testthat and exits non-zero on failure.
source("tools/setup.R")
ensurePackages(c("Rcpp", "testthat", "MASS", "rpart", "vdiffr", "DBI", "RSQLite"))
installZoroze()
Sys.setenv(NOT_CRAN = "true")  # run the snapshot tests too

results <- as.data.frame(testthat::test_dir(
  "tests/testthat", package = "zoroze", load_package = "installed",
  stop_on_failure = FALSE
))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("tests: %d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1L else 0L)
