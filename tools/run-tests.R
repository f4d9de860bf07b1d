# Runs the test suite of zoroze: installs what DESCRIPTION declares when it
# is missing, installs this checkout (unless .Rlib holds a copy built from
# the same sources), runs tests/testthat and exits non-zero on failure.
source("tools/setup.R")
ensurePackages()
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
